#include "text/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

void ThrowFileError(std::string_view whatUtf8, const std::string& path, int err) {
  throw EFileError(W1252(whatUtf8), path, std::string(": ") + std::strerror(err));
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

TFileReplacer::TFileReplacer(std::string path) : path_(std::move(path)) {
  // Renaming over a device or a FIFO would replace it with a plain file.
  RefuseIfNotPlainFile(path_);
  // A file its owner made read-only is not replaced behind that, as a
  // shell's redirection would not write it either.
  if (::access(path_.c_str(), F_OK) == 0 && ::access(path_.c_str(), W_OK) != 0 && errno == EACCES)
    ThrowFileError("Não foi possível substituir o arquivo ", path_, EACCES);
  tmp_ = path_ + ".XXXXXX";
  fd_ = mkstemp(tmp_.data());
  if (fd_ < 0) {
    tmp_.clear();
    ThrowFileError("Não foi possível criar o arquivo ", path_, errno);
  }
  struct stat st {};
  // Keep the permissions of a file that is replaced; a new one gets what the
  // umask leaves, as any program's new file does.
  fchmod(fd_, stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode());
}

TFileReplacer::~TFileReplacer() {
  Discard();
}

void TFileReplacer::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) std::remove(tmp_.c_str());
  tmp_.clear();
}

void TFileReplacer::Write(std::string_view bytes) {
  if (fd_ < 0) return;
  int err;
  WriteAll(fd_, bytes, err);
  if (err) {
    Discard();
    ThrowFileError("Erro ao gravar o arquivo ", path_, err);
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
    ThrowFileError("Erro ao gravar o arquivo ", path_, syncErr);
  }
}

void TFileReplacer::Commit() {
  Sync();
  if (tmp_.empty()) return;
  if (std::rename(tmp_.c_str(), path_.c_str()) != 0) {
    int err = errno;
    Discard();
    ThrowFileError("Não foi possível substituir o arquivo ", path_, err);
  }
  tmp_.clear();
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

}  // namespace ravelin
