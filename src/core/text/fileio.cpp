#include "text/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "text/cp1252.h"

namespace ravelin {

EFileError::EFileError(std::string before, std::string path, std::string after)
    : std::runtime_error(before + W1252(path) + after),
      Before(std::move(before)),
      Path(std::move(path)),
      After(std::move(after)) {}

std::string EFileError::WithoutPath() const {
  std::string out = Before;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + After;
}

std::string SystemReasonFrom(std::string_view reason, std::string_view charset,
                             std::string_view untranslated) {
  bool ascii = true;
  for (char c : reason) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(reason);
  std::string upper;
  for (char c : charset)
    if (c != '-' && c != '_')
      upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  bool ok = false;
  std::string out;
  if (upper == "UTF8") {
    out = Utf8ToCp1252(reason, &ok);
  } else if (upper == "CP1252" || upper == "WINDOWS1252") {
    return std::string(reason);
  } else if (upper == "ISO88591" || upper == "LATIN1") {
    // Latin-1 is Windows-1252 but for 0x80-0x9F, controls no reason holds.
    out = std::string(reason);
    ok = true;
    for (char c : reason)
      ok = ok && (static_cast<unsigned char>(c) < 0x80 || static_cast<unsigned char>(c) >= 0xA0);
  }
  return ok ? out : std::string(untranslated);
}

std::string SystemReason(int err) {
  // strerror_l with the C locale: the untranslated reason, ASCII.
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string untranslated =
      cLocale ? ::strerror_l(err, cLocale) : ("error " + std::to_string(err));
  char buf[512];
  // The GNU strerror_r returns its text (not always in buf), and is safe
  // from several threads, which strerror is not.
  const char* reason = ::strerror_r(err, buf, sizeof buf);
  return SystemReasonFrom(reason, ::nl_langinfo(CODESET), untranslated);
}

void ThrowFileError(std::string_view whatUtf8, const std::string& path, int err) {
  throw EFileError(W1252(whatUtf8), path, ": " + SystemReason(err));
}

namespace {

[[noreturn]] void NotAFile(const std::string& path, mode_t mode) {
  throw EFileError(
      W1252("O caminho "), path,
      W1252(S_ISDIR(mode) ? " é uma pasta, não um arquivo." : " não é um arquivo comum."));
}

void WriteAll(int fd, std::string_view bytes, int& err) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  err = 0;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  // O_NONBLOCK: a FIFO given as a file must not hang the program waiting for a
  // writer; it is refused below like any other file that is not a plain file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowFileError("Não foi possível abrir o arquivo ", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    ThrowFileError("Não foi possível abrir o arquivo ", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    NotAFile(path, st.st_mode);
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ThrowFileError("Erro de leitura no arquivo ", path, err);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void RefuseIfNotPlainFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) NotAFile(path, st.st_mode);
}

namespace {
// The permissions a new file gets, as open(2) would give it: 0666 less the
// umask. Read once (the umask can only be read by setting it); main reads
// it before any thread starts.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}
}  // namespace

void GuardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd: those below it are open or were taken.
    ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
  }
  NewFileMode();
}

namespace {

// ---- Inputs no output may replace ----

std::mutex g_inputsLock;
std::vector<std::pair<dev_t, ino_t>> g_inputs;

bool IsInput(const struct stat& st) {
  const std::lock_guard<std::mutex> g(g_inputsLock);
  for (const auto& [dev, ino] : g_inputs)
    if (dev == st.st_dev && ino == st.st_ino) return true;
  return false;
}

// ---- Names of our own files ----

constexpr std::string_view kPrefix = ".ravelin-";

std::string Hex6(std::string_view text) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  char out[8];
  std::snprintf(out, sizeof out, "%06x", static_cast<unsigned>(h & 0xFFFFFFu));
  return out;
}

const std::string& HostTag() {
  static const std::string tag = [] {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return Hex6(name);
  }();
  return tag;
}

// Another boot means every writer of the last one is gone, whatever pid
// it had.
const std::string& BootTag() {
  static const std::string tag = [] {
    std::string id;
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char buf[64];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) id.assign(buf, static_cast<std::size_t>(n));
      ::close(fd);
    }
    return id.empty() ? std::string("000000") : Hex6(id);
  }();
  return tag;
}

std::string OwnTag() {
  return std::string(kPrefix) + HostTag() + "-" + BootTag() + "-" + std::to_string(::getpid()) +
         "-";
}

std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string InDir(const std::string& dir, std::string_view name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name of ours not yet taken in dir: `kind` is tmp, old or jnl. The
// target's name leads, hidden, where the whole fits in a name (255 bytes).
std::string NewName(const std::string& dir, const std::string& target, const char* kind) {
  static std::atomic<unsigned long> counter{0};
  std::string name = OwnTag() + std::to_string(counter.fetch_add(1)) + "." + kind;
  if (!target.empty() && 1 + target.size() + name.size() <= 255) name = "." + target + name;
  return InDir(dir, name);
}

struct TOurName {
  bool Ours = false;  // made by a writer of this host
  bool WriterGone = false;
  std::string Kind;
};

bool AllOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

TOurName ParseName(std::string_view name) {
  TOurName out;
  const auto tag = name.rfind(kPrefix);
  if (tag == std::string_view::npos || name[0] != '.') return out;
  name.remove_prefix(tag + kPrefix.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return out;
  out.Kind = std::string(name.substr(dot + 1));
  if (out.Kind != "tmp" && out.Kind != "old" && out.Kind != "jnl") return out;
  name = name.substr(0, dot);
  std::string_view parts[4];
  for (int i = 0; i < 4; ++i) {
    const auto dash = name.find('-');
    parts[i] = name.substr(0, dash);
    name = dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
    if (i < 3 && dash == std::string_view::npos) return out;
  }
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!name.empty() || parts[0].size() != 6 || parts[1].size() != 6 || !AllOf(parts[0], hex) ||
      !AllOf(parts[1], hex) || !AllOf(parts[2], digit) || !AllOf(parts[3], digit) ||
      parts[2].size() > 9)
    return out;
  if (parts[0] != HostTag()) return out;
  out.Ours = true;
  const long pid = std::stol(std::string(parts[2]));
  if (parts[1] != BootTag()) {
    out.WriterGone = true;
  } else if (pid != static_cast<long>(::getpid())) {
    // EPERM: the process is there, another user's.
    out.WriterGone = pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  }
  return out;
}

// ---- What a signal undoes ----

}  // namespace

// Kept for the life of the process and read by the signal handler: its
// texts never change once armed, and a cleanup is never freed.
struct TCleanup {
  enum : int { kOff = 0, kTemp = 1, kEntry = 2, kJournal = 3 };
  std::atomic<int> State{kOff};
  const char* Temp = nullptr;    // kTemp, kEntry; the journal for kJournal
  const char* Target = nullptr;  // kEntry
  const char* Backup = nullptr;  // kEntry: the old target's second name, or null
  TCleanup* Next = nullptr;
};

namespace {

std::mutex g_cleanupLock;
std::deque<TCleanup> g_cleanups;         // under the lock
std::deque<std::string> g_cleanupTexts;  // under the lock; never changed
std::atomic<TCleanup*> g_firstCleanup{nullptr};
struct sigaction g_oldActions[3];
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe. An entry of a set: its temporary gone means it was
// renamed over the target; the old target is put back from its second
// name, or a target that was new is removed. Repeatable: a second pass over
// an entry changes nothing. False when a step failed (the journal then
// stays for the next run).
bool UndoEntry(const char* temp, const char* target, const char* backup) {
  bool ok = true;
  bool renamed = false;
  if (::unlink(temp) != 0) {
    if (errno == ENOENT)
      renamed = true;
    else
      ok = false;
  }
  if (backup) {
    // A hard link of the target when it was not replaced: the rename does
    // nothing, and the second name goes.
    // When the old file cannot take its name back it lives on under its
    // second name alone: that stays, and so does the journal that names it,
    // for the next writer to try again.
    const bool back = ::rename(backup, target) == 0 || errno == ENOENT;
    if (!back || (::unlink(backup) != 0 && errno != ENOENT)) ok = false;
  } else if (renamed) {
    if (::unlink(target) != 0 && errno != ENOENT) ok = false;
  }
  return ok;
}

void RunCleanups() {
  for (int pass : {TCleanup::kEntry, TCleanup::kTemp, TCleanup::kJournal})
    for (TCleanup* c = g_firstCleanup.load(std::memory_order_acquire); c; c = c->Next) {
      if (c->State.load(std::memory_order_acquire) != pass) continue;
      if (pass == TCleanup::kEntry)
        UndoEntry(c->Temp, c->Target, c->Backup);
      else
        ::unlink(c->Temp);
    }
}

extern "C" void RemoveOursAndDie(int sig) {
  static std::atomic<bool> done{false};
  if (!done.exchange(true)) RunCleanups();
  // The signal's own action, as if we had never caught it: blocked while
  // here, it ends the process once the handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void CatchSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction ours {};
    ours.sa_handler = RemoveOursAndDie;
    ::sigemptyset(&ours.sa_mask);
    for (int sig : kSignals) ::sigaddset(&ours.sa_mask, sig);
    for (int i = 0; i < 3; ++i) {
      // A signal the program was started ignoring (nohup) stays ignored, and
      // a handler of the program's own is left alone.
      if (::sigaction(kSignals[i], nullptr, &g_oldActions[i]) != 0) continue;
      if ((g_oldActions[i].sa_flags & SA_SIGINFO) == 0 && g_oldActions[i].sa_handler == SIG_DFL)
        ::sigaction(kSignals[i], &ours, nullptr);
    }
  });
}

const char* KeepText(std::string text) {
  g_cleanupTexts.push_back(std::move(text));
  return g_cleanupTexts.back().c_str();
}

// Armed before the file it names is made: a signal in between finds nothing
// to remove, rather than missing a file.
TCleanup* Arm(int state, const std::string& temp, const std::string& target = {}) {
  CatchSignals();
  const std::lock_guard<std::mutex> g(g_cleanupLock);
  TCleanup& c = g_cleanups.emplace_back();
  c.Temp = KeepText(temp);
  if (!target.empty()) c.Target = KeepText(target);
  c.Next = g_firstCleanup.load(std::memory_order_relaxed);
  c.State.store(state, std::memory_order_release);
  g_firstCleanup.store(&c, std::memory_order_release);
  return &c;
}

void Disarm(TCleanup*& c) {
  if (c) c->State.store(TCleanup::kOff, std::memory_order_release);
  c = nullptr;
}

// Makes an entry of a set: from now on a signal undoes it.
void ArmEntry(TCleanup* c, const std::string& target, const std::string& backup) {
  {
    const std::lock_guard<std::mutex> g(g_cleanupLock);
    c->Target = KeepText(target);
    c->Backup = backup.empty() ? nullptr : KeepText(backup);
  }
  c->State.store(TCleanup::kEntry, std::memory_order_release);
}

// The folder's names on disk; the system's reason when they may not be (a
// folder that cannot be opened for it is left to the system).
int SyncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

// ---- The journal of a set ----

constexpr std::string_view kJournalHead = "ravelin-journal 1\n";

struct TJournalEntry {
  std::string Target, Temp, Backup;  // names in the folder; Backup may be empty
};

std::string JournalText(const std::vector<TJournalEntry>& entries) {
  std::string text(kJournalHead);
  for (const TJournalEntry& e : entries) {
    text += e.Target;
    text += '\0';
    text += e.Temp;
    text += '\0';
    text += e.Backup;
    text += '\0';
    text += '\n';
  }
  return text + "end " + Hex6(text) + "\n";
}

// False for a journal cut short or not ours: it was put on disk before the
// first rename, so such a one was never acted on.
bool ParseJournal(const std::string& text, std::vector<TJournalEntry>& out) {
  const auto end = text.rfind("end ");
  if (text.substr(0, kJournalHead.size()) != kJournalHead || end == std::string::npos ||
      text.substr(end) != "end " + Hex6(text.substr(0, end)) + "\n")
    return false;
  std::size_t at = kJournalHead.size();
  auto field = [&](std::string& f) {
    const auto nul = text.find('\0', at);
    if (nul == std::string::npos || nul > end) return false;
    f = text.substr(at, nul - at);
    at = nul + 1;
    return true;
  };
  // Only names in the folder, and second names of ours.
  auto plain = [](const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
  };
  while (at < end) {
    TJournalEntry e;
    if (!field(e.Target) || !field(e.Temp) || !field(e.Backup) || at >= end || text[at] != '\n')
      return false;
    ++at;
    if (!plain(e.Target) || !plain(e.Temp) || ParseName(e.Temp).Kind != "tmp" ||
        (!e.Backup.empty() && ParseName(e.Backup).Kind != "old"))
      return false;
    out.push_back(std::move(e));
  }
  return true;
}

// False when the name is taken.
bool WriteJournal(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) return false;
  if (fd < 0) ThrowFileError("Não foi possível criar o arquivo ", path, errno);
  int err;
  WriteAll(fd, text, err);
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(path.c_str());
    ThrowFileError("Erro ao gravar o arquivo ", path, err);
  }
  return true;
}

std::mutex g_tidyLock;
std::set<std::string> g_tidied;

}  // namespace

void MarkInput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  const std::lock_guard<std::mutex> g(g_inputsLock);
  g_inputs.emplace_back(st.st_dev, st.st_ino);
}

void MarkInputDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::lock_guard<std::mutex> g(g_inputsLock);
  g_inputs.emplace_back(st.st_dev, st.st_ino);
}

void TidyFolder(const std::string& dir) {
  {
    const std::lock_guard<std::mutex> g(g_tidyLock);
    if (!g_tidied.insert(dir).second) return;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> journals, leftovers;
  while (const dirent* e = ::readdir(d)) {
    const TOurName n = ParseName(e->d_name);
    if (!n.Ours || !n.WriterGone) continue;
    (n.Kind == "jnl" ? journals : leftovers).emplace_back(e->d_name);
  }
  ::closedir(d);
  bool undone = true;
  for (const std::string& j : journals) {
    const std::string path = InDir(dir, j);
    std::string text;
    try {
      text = ReadFileBytes(path);
    } catch (const std::exception&) {
      undone = false;
      continue;
    }
    std::vector<TJournalEntry> entries;
    bool ok = true;
    if (ParseJournal(text, entries))
      for (const TJournalEntry& e : entries) {
        const std::string backup = e.Backup.empty() ? std::string() : InDir(dir, e.Backup);
        ok = UndoEntry(InDir(dir, e.Temp).c_str(), InDir(dir, e.Target).c_str(),
                       e.Backup.empty() ? nullptr : backup.c_str()) &&
             ok;
      }
    if (ok) {
      SyncDir(dir);
      ::unlink(path.c_str());
    }
    undone = undone && ok;
  }
  // A set not yet put back still needs its files.
  if (!undone) return;
  for (const std::string& name : leftovers) {
    const std::string path = InDir(dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

namespace {

// The file a path names through its symbolic links, each resolved from the
// folder of the link that names it: the file a writer replaces, so that a
// link stays a link and the file it points to gets the new bytes (as a
// shell's redirection writes through it). A link to nothing gives the path
// it points to, created there as the redirection would. A chain of more
// than 40 links is refused as the system refuses it (ELOOP).
std::string ThroughLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<std::size_t>(n) >= to.size()) return p;  // changed meanwhile
    to.resize(static_cast<std::size_t>(n));
    p = to.starts_with('/') ? to : InDir(DirOf(p), to);
  }
  ThrowFileError("Não foi possível gravar o arquivo ", path, ELOOP);
}

}  // namespace

TFileReplacer::TFileReplacer(std::string path)
    : path_(ThroughLinks(path)), shown_(std::move(path)) {
  // Renaming over a device or a FIFO would replace it with a plain file.
  RefuseIfNotPlainFile(path_);
  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists && IsInput(st))
    throw EFileError(W1252("O arquivo de saída "), shown_,
                     W1252(" é também uma entrada do comando (o mesmo arquivo); ele não foi "
                           "substituído."));
  // A file its owner made read-only is not replaced behind that, as a
  // shell's redirection would not write it either.
  if (exists && ::access(path_.c_str(), W_OK) != 0 && errno == EACCES)
    ThrowFileError("Não foi possível substituir o arquivo ", shown_, EACCES);
  const std::string dir = DirOf(path_);
  TidyFolder(dir);
  // A name may be taken by a file that an earlier process of this pid left
  // (it looks like ours, so it stays): the next one is tried.
  std::string tmp;
  for (int tries = 0; fd_ < 0 && tries < 100; ++tries) {
    tmp = NewName(dir, BaseOf(path_), "tmp");
    cleanup_ = Arm(TCleanup::kTemp, tmp);
    fd_ = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno != EEXIST) break;
    if (fd_ < 0) Disarm(cleanup_);
  }
  if (fd_ < 0) {
    const int err = errno;
    Disarm(cleanup_);
    ThrowFileError("Não foi possível criar o arquivo ", shown_, err);
  }
  tmp_ = tmp;
  // Keep the permissions of a file that is replaced; a new one gets what the
  // umask leaves, as any program's new file does.
  ::fchmod(fd_, exists ? (st.st_mode & 07777) : NewFileMode());
}

TFileReplacer::~TFileReplacer() {
  Discard();
}

void TFileReplacer::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) std::remove(tmp_.c_str());
  tmp_.clear();
  Disarm(cleanup_);
}

void TFileReplacer::Write(std::string_view bytes) {
  if (fd_ < 0) return;
  int err;
  WriteAll(fd_, bytes, err);
  if (err) {
    Discard();
    ThrowFileError("Erro ao gravar o arquivo ", shown_, err);
  }
  written_ += bytes.size();
#ifdef SYNC_FILE_RANGE_WRITE
  // Large outputs go to disk while the rest is being made, so the fsync at
  // the end waits for the last piece only. A failure here shows in fsync.
  constexpr std::uint64_t kWriteBehind = 8 << 20;
  if (written_ - queued_ >= kWriteBehind) {
    ::sync_file_range(fd_, static_cast<off_t>(queued_), static_cast<off_t>(written_ - queued_),
                      SYNC_FILE_RANGE_WRITE);
    queued_ = written_;
  }
#endif
}

void TFileReplacer::Sync() {
  if (fd_ < 0) return;
  int syncResult = ::fsync(fd_);
  int syncErr = errno;
  if (::close(fd_) != 0 && syncResult == 0) {
    syncResult = -1;
    syncErr = errno;
  }
  fd_ = -1;
  if (syncResult != 0) {
    Discard();
    ThrowFileError("Erro ao gravar o arquivo ", shown_, syncErr);
  }
}

void TFileReplacer::Commit() {
  Sync();
  if (tmp_.empty()) return;
  if (std::rename(tmp_.c_str(), path_.c_str()) != 0) {
    int err = errno;
    Discard();
    ThrowFileError("Não foi possível substituir o arquivo ", shown_, err);
  }
  tmp_.clear();
  Disarm(cleanup_);
}

// The steps of CommitTogether, over files of one folder that are synced.
// An exclusive lock on a folder, held while it lives (none where the folder
// cannot be opened for it: the set is then committed as before).
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int fd_;
};

class TFileSet {
 public:
  TFileSet(std::vector<TFileReplacer*> set, std::string dir)
      : set_(std::move(set)), dir_(std::move(dir)), moveOld_(set_.size(), false) {}

  void Commit() {
    // One set at a time in a folder: two runs writing there at once would
    // otherwise interleave their renames and leave a mix of both.
    const TFolderLock lock(dir_);
    WriteTheJournal(KeepOldTargets());
    // The second names and the journal are on disk before the first rename,
    // and the new names before the journal goes: else a power loss could
    // leave a mixed set with no journal to put it right.
    if (const int err = SyncDir(dir_)) Fail(dir_, err);
    for (std::size_t i = 0; i < set_.size(); ++i) {
      TFileReplacer& f = *set_[i];
      if (moveOld_[i] && std::rename(f.path_.c_str(), f.backup_.c_str()) != 0)
        Fail(f.shown_, errno);
      if (std::rename(f.tmp_.c_str(), f.path_.c_str()) != 0) Fail(f.shown_, errno);
    }
    if (const int err = SyncDir(dir_)) Fail(dir_, err);
    // The set is replaced once the journal is gone.
    ::unlink(journal_.c_str());
    Disarm(journalCleanup_);
    for (TFileReplacer* f : set_) {
      Disarm(f->cleanup_);
      f->tmp_.clear();
    }
    for (TFileReplacer* f : set_) {
      if (!f->backup_.empty()) ::unlink(f->backup_.c_str());
      f->backup_.clear();
    }
  }

 private:
  // The old targets keep a second name: a hard link, or where the file
  // system has none, a rename just before the new file takes their place.
  std::vector<TJournalEntry> KeepOldTargets() {
    std::vector<TJournalEntry> entries;
    for (std::size_t i = 0; i < set_.size(); ++i) {
      TFileReplacer& f = *set_[i];
      struct stat st {};
      if (::lstat(f.path_.c_str(), &st) == 0) {
        int linked = -1, err = EEXIST;
        for (int tries = 0; linked != 0 && err == EEXIST && tries < 100; ++tries) {
          f.backup_ = NewName(dir_, BaseOf(f.path_), "old");
          linked = ::link(f.path_.c_str(), f.backup_.c_str());
          err = linked == 0 ? 0 : errno;
        }
        const bool noLinks =
            err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS || err == EXDEV;
        if (linked != 0 && !noLinks) {
          f.backup_.clear();
          Fail(f.shown_, err);
        }
        moveOld_[i] = linked != 0;
      }
      ArmEntry(f.cleanup_, f.path_, f.backup_);
      entries.push_back(
          {BaseOf(f.path_), BaseOf(f.tmp_), f.backup_.empty() ? "" : BaseOf(f.backup_)});
    }
    return entries;
  }

  void WriteTheJournal(const std::vector<TJournalEntry>& entries) {
    try {
      const std::string text = JournalText(entries);
      for (int tries = 0;; ++tries) {
        journal_ = NewName(dir_, {}, "jnl");
        journalCleanup_ = Arm(TCleanup::kJournal, journal_);
        if (WriteJournal(journal_, text)) break;
        Disarm(journalCleanup_);
        if (tries == 100) ThrowFileError("Não foi possível criar o arquivo ", journal_, EEXIST);
      }
    } catch (const EFileError&) {
      journal_.clear();
      Undo();
      throw;
    }
  }

  // Puts every entry back; the journal goes once that is done.
  bool Undo() {
    bool ok = true;
    for (TFileReplacer* f : set_)
      if (!f->tmp_.empty())
        ok = UndoEntry(f->tmp_.c_str(), f->path_.c_str(),
                       f->backup_.empty() ? nullptr : f->backup_.c_str()) &&
             ok;
    if (ok && !journal_.empty()) {
      SyncDir(dir_);
      ::unlink(journal_.c_str());
    }
    for (TFileReplacer* f : set_) {
      Disarm(f->cleanup_);
      f->tmp_.clear();
      f->backup_.clear();
    }
    Disarm(journalCleanup_);
    return ok;
  }

  [[noreturn]] void Fail(const std::string& path, int err) {
    const bool ok = Undo();
    throw EFileError(W1252("Não foi possível substituir o arquivo "), path,
                     ": " + SystemReason(err) +
                         W1252(ok ? "; nenhum arquivo do conjunto foi substituído."
                                  : "; a próxima gravação nesta pasta devolve o conjunto "
                                    "anterior."));
  }

  std::vector<TFileReplacer*> set_;
  std::string dir_;
  std::vector<bool> moveOld_;
  std::string journal_;
  TCleanup* journalCleanup_ = nullptr;
};

void CommitTogether(const std::vector<TFileReplacer*>& files) {
  for (TFileReplacer* f : files) f->Sync();
  std::vector<TFileReplacer*> set;
  for (TFileReplacer* f : files)
    if (!f->tmp_.empty()) set.push_back(f);
  if (set.size() <= 1) {
    for (TFileReplacer* f : set) f->Commit();
    return;
  }
  const std::string dir = DirOf(set[0]->path_);
  for (TFileReplacer* f : set)
    if (DirOf(f->path_) != dir) {
      // Only in one folder can a set be replaced all at once: a member that
      // is a symbolic link into another folder is refused before any rename.
      if (DirOf(f->shown_) == DirOf(set[0]->shown_))
        throw EFileError(W1252("O arquivo "), f->shown_,
                         W1252(" é um link simbólico para outra pasta (") + f->path_ +
                             W1252("): os arquivos do conjunto são substituídos juntos, numa "
                                   "pasta só; nenhum foi substituído."));
      throw std::logic_error("a set of files committed together lies in one folder");
    }
  TFileSet(std::move(set), dir).Commit();
}

void WriteFileReplacing(const std::string& path, std::string_view bytes) {
  TFileReplacer out(path);
  out.Write(bytes);
  out.Commit();
}

void WriteAllToFd(int fd, std::string_view bytes, const std::string& name) {
  int err;
  WriteAll(fd, bytes, err);
  if (err) ThrowFileError("Erro ao gravar ", name, err);
}

THeldOutput::THeldOutput() {
  const char* tmp = std::getenv("TMPDIR");
  dir_ = tmp && *tmp ? tmp : "/tmp";
  // No name at all where the system allows it; otherwise a name removed at
  // once, so nothing but the open descriptor holds the bytes.
  fd_ = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = dir_ + "/.ravelin-held-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0)
    ThrowFileError("Não foi possível criar o arquivo temporário da saída em ", dir_, errno);
}

THeldOutput::~THeldOutput() {
  if (fd_ >= 0) ::close(fd_);
}

void THeldOutput::Write(std::string_view bytes) {
  int err;
  WriteAll(fd_, bytes, err);
  if (err) ThrowFileError("Erro ao gravar o arquivo temporário da saída em ", dir_, err);
  size_ += bytes.size();
}

void THeldOutput::PassTo(int fd, const std::string& name) {
  std::string buf(std::min<std::uint64_t>(size_, 1u << 20), '\0');
  std::uint64_t at = 0;
  while (at < size_) {
    const ssize_t n = ::pread(fd_, buf.data(), buf.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ThrowFileError("Erro ao ler o arquivo temporário da saída em ", dir_, n < 0 ? errno : EIO);
    WriteAllToFd(fd, std::string_view(buf.data(), static_cast<std::size_t>(n)), name);
    at += static_cast<std::uint64_t>(n);
  }
}

}  // namespace ravelin
