#include "text/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "failwrite.h"
#include "text/cp1252.h"

using namespace ravelin;
namespace fs = std::filesystem;

namespace {

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ravelin-fileio-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    ravelin_fail_writes(nullptr, 0, 0);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Every entry of the folder, so a temporary file left behind shows.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

struct WriteFault {
  const char* name;
  int err;
  long goodBytes;  // bytes that reach the disk before the failure
  const char* reason;
};

void PrintTo(const WriteFault& c, std::ostream* os) {
  *os << c.name;
}

class WriteFaults : public FileIo, public ::testing::WithParamInterface<WriteFault> {};

// A disk that fills up at any point of the write, or a sync that fails, leaves
// the old file as it was, no temporary file, and the system's reason.
TEST_P(WriteFaults, KeepTheOldFileAndSayWhy) {
  const WriteFault& c = GetParam();
  const std::string target = Path("layout.rvl");
  WriteFileReplacing(target, "old contents\r\n");
  const std::string big(200000, 'x');
  ravelin_fail_writes("layout.rvl", c.err, c.goodBytes);
  try {
    WriteFileReplacing(target, big);
    FAIL() << "a failed write was reported as success";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
  }
  EXPECT_GT(ravelin_failed_writes(), 0);
  ravelin_fail_writes(nullptr, 0, 0);
  EXPECT_EQ(ReadFileBytes(target), "old contents\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"layout.rvl"});
}

const WriteFault kWriteFaults[] = {
    {"FullAtOnce", ENOSPC, 0, "No space left on device"},
    {"FullAfterAFewBytes", ENOSPC, 4096, "No space left on device"},
    {"SyncFailsAfterEveryByte", EIO, 1 << 20, "Input/output error"},
    {"QuotaExceeded", EDQUOT, 100, "Disk quota exceeded"},
};
INSTANTIATE_TEST_SUITE_P(Disk, WriteFaults, ::testing::ValuesIn(kWriteFaults),
                         [](const auto& i) { return std::string(i.param.name); });

// The streaming writer: a failure at any write or at the sync leaves the old
// file; a writer given up without Commit leaves nothing behind.
TEST_P(WriteFaults, StreamingWriterKeepsTheOldFile) {
  const WriteFault& c = GetParam();
  const std::string target = Path("layout.rvl");
  WriteFileReplacing(target, "old contents\r\n");
  ravelin_fail_writes("layout.rvl", c.err, c.goodBytes);
  try {
    TFileReplacer out(target);
    for (int i = 0; i < 50; ++i) out.Write(std::string(4000, 'x'));
    out.Commit();
    FAIL() << "a failed write was reported as success";
  } catch (const EFileError& e) {
    EXPECT_NE(e.After.find(c.reason), std::string::npos) << e.what();
    EXPECT_EQ(e.Path, target);
  }
  ravelin_fail_writes(nullptr, 0, 0);
  EXPECT_EQ(ReadFileBytes(target), "old contents\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"layout.rvl"});
}

TEST_F(FileIo, StreamingWriterReplacesOnlyAtCommit) {
  const std::string target = Path("out.csv");
  WriteFileReplacing(target, "old");
  {
    TFileReplacer out(target);
    out.Write("new");
    out.Sync();
    EXPECT_EQ(ReadFileBytes(target), "old");
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.csv"});
  TFileReplacer out(target);
  out.Write("new");
  out.Commit();
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.csv"});
}

// A target that is a symbolic link stays a link: the file it points to is
// replaced, its temporary file beside it (a relative link read from the
// link's folder, through a chain of links too); a link to nothing gets its
// file created where it points, as a shell's redirection would; a write that
// fails keeps both; a chain that loops is refused with the system's reason.
TEST_F(FileIo, SymbolicLinksAreWrittenThrough) {
  fs::create_directory(Path("real"));
  WriteFileReplacing(Path("real/target.rvl"), "old");
  fs::create_symlink("real/target.rvl", Path("link.rvl"));
  fs::create_symlink("link.rvl", Path("link2.rvl"));
  WriteFileReplacing(Path("link.rvl"), "new");
  EXPECT_TRUE(fs::is_symlink(Path("link.rvl")));
  EXPECT_EQ(ReadFileBytes(Path("real/target.rvl")), "new");
  {
    TFileReplacer out(Path("link2.rvl"));
    out.Write("newer");
    // the temporary file lies beside the file it replaces
    EXPECT_EQ(fs::path(out.TempPath()).parent_path(), fs::path(Path("real")));
    out.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(Path("link2.rvl")));
  EXPECT_TRUE(fs::is_symlink(Path("link.rvl")));
  EXPECT_EQ(ReadFileBytes(Path("real/target.rvl")), "newer");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.rvl", "link2.rvl", "real"}));

  // a failed write keeps the link and the old file, and names the path given
  ravelin_fail_writes("target.rvl", ENOSPC, 10);
  try {
    WriteFileReplacing(Path("link.rvl"), std::string(100000, 'x'));
    ADD_FAILURE() << "a failed write was reported as success";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Path, Path("link.rvl"));
  }
  ravelin_fail_writes(nullptr, 0, 0);
  EXPECT_TRUE(fs::is_symlink(Path("link.rvl")));
  EXPECT_EQ(ReadFileBytes(Path("real/target.rvl")), "newer");
  EXPECT_EQ(fs::directory_iterator(Path("real"))->path().filename(), "target.rvl");

  // a link to nothing: the file is made where it points
  fs::create_symlink(Path("real/new.rvl"), Path("dangling.rvl"));
  WriteFileReplacing(Path("dangling.rvl"), "made");
  EXPECT_TRUE(fs::is_symlink(Path("dangling.rvl")));
  EXPECT_EQ(ReadFileBytes(Path("real/new.rvl")), "made");

  // a loop
  fs::create_symlink("loop2.rvl", Path("loop1.rvl"));
  fs::create_symlink("loop1.rvl", Path("loop2.rvl"));
  try {
    WriteFileReplacing(Path("loop1.rvl"), "x");
    ADD_FAILURE() << "a loop of links was written";
  } catch (const EFileError& e) {
    EXPECT_NE(e.After.find("Too many levels of symbolic links"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_symlink(Path("loop1.rvl")));
}

// A set of files is replaced at once in one folder: a member that is a link
// into another folder is refused before anything is replaced.
TEST_F(FileIo, SetWithALinkIntoAnotherFolderReplacesNothing) {
  fs::create_directory(Path("out"));
  fs::create_directory(Path("elsewhere"));
  WriteFileReplacing(Path("out/a.csv"), "old a");
  WriteFileReplacing(Path("elsewhere/b.csv"), "old b");
  fs::create_symlink("../elsewhere/b.csv", Path("out/b.csv"));
  TFileReplacer a(Path("out/a.csv")), b(Path("out/b.csv"));
  a.Write("new a");
  b.Write("new b");
  EXPECT_THROW(CommitTogether({&a, &b}), EFileError);
  EXPECT_EQ(ReadFileBytes(Path("out/a.csv")), "old a");
  EXPECT_EQ(ReadFileBytes(Path("elsewhere/b.csv")), "old b");
  EXPECT_TRUE(fs::is_symlink(Path("out/b.csv")));
}

TEST_F(FileIo, WritesNewFileAndKeepsPermissions) {
  const std::string target = Path("a.rvl");
  WriteFileReplacing(target, "one");
  chmod(target.c_str(), 0600);
  WriteFileReplacing(target, "two");
  EXPECT_EQ(ReadFileBytes(target), "two");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Nothing that is not a plain file is read or replaced: a folder, a FIFO with
// no writer (which would block a plain open) and devices.
TEST_F(FileIo, RefusesWhatIsNotAPlainFile) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* says;
  } cases[] = {
      {dir_, "é uma pasta"},
      {fifo, "não é um arquivo comum"},
      {"/dev/zero", "não é um arquivo comum"},
      {"/dev/null", "não é um arquivo comum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      ReadFileBytes(c.path);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(Cp1252ToUtf8(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_THROW(WriteFileReplacing(c.path, "x"), std::runtime_error);
  }
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(S_ISFIFO((stat(fifo.c_str(), &st), st.st_mode)));
}

TEST_F(FileIo, MissingFileNamesPathAndReason) {
  try {
    ReadFileBytes(Path("none.rvl"));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("none.rvl: No such file or directory"), std::string::npos)
        << e.what();
  }
}

// ---- A set of files replaced together ----

using Folder = std::map<std::string, std::string>;  // every entry: name -> bytes

Folder Contents(const std::string& dir) {
  Folder out;
  for (const auto& e : fs::directory_iterator(dir))
    out[e.path().filename()] = e.is_regular_file() ? ReadFileBytes(e.path()) : "<not a file>";
  return out;
}

const Folder kOldSet = {{"a.csv", "old a"}, {"b.csv", "old b"}, {"c.csv", "old c"}};
// b.csv grows, d.csv is new: the new set replaces three files and adds one.
const Folder kNewSet = {
    {"a.csv", "new a"}, {"b.csv", "new b, longer"}, {"c.csv", "new c"}, {"d.csv", "new d"}};

void MakeFolder(const std::string& dir, const Folder& files) {
  fs::create_directories(dir);
  for (const auto& [name, bytes] : files) WriteFileReplacing(dir + "/" + name, bytes);
}

// Writes kNewSet into dir as one set.
void CommitNewSet(const std::string& dir) {
  std::vector<std::unique_ptr<TFileReplacer>> files;
  std::vector<TFileReplacer*> set;
  for (const auto& [name, bytes] : kNewSet) {
    files.push_back(std::make_unique<TFileReplacer>(dir + "/" + name));
    files.back()->Write(bytes);
    set.push_back(files.back().get());
  }
  CommitTogether(set);
}

long RenamesOfACommit(const std::string& dir) {
  MakeFolder(dir, kOldSet);
  ravelin_fail_renames(0, 0);
  CommitNewSet(dir);
  return ravelin_fail_renames(0, 0);
}

// A rename that fails at any point of the swap puts back those done before:
// the folder holds the old set, byte for byte, and nothing of ours.
TEST_F(FileIo, SetFailingAtEachRenameKeepsTheOldSet) {
  const long renames = RenamesOfACommit(Path("count"));
  ASSERT_GE(renames, 4);
  EXPECT_EQ(Contents(Path("count")), kNewSet);
  for (long at = 1; at <= renames; ++at) {
    SCOPED_TRACE("rename " + std::to_string(at));
    const std::string dir = Path("at" + std::to_string(at));
    MakeFolder(dir, kOldSet);
    ravelin_fail_renames(at, EIO);
    try {
      CommitNewSet(dir);
      ADD_FAILURE() << "a failed rename was reported as success";
    } catch (const EFileError& e) {
      EXPECT_NE(e.After.find("Input/output error"), std::string::npos) << e.what();
      EXPECT_NE(e.After.find(W1252("nenhum arquivo do conjunto foi substituído")),
                std::string::npos)
          << e.what();
    }
    ravelin_fail_renames(0, 0);
    EXPECT_EQ(Contents(dir), kOldSet);
  }
}

// A process stopped at any rename of the swap (SIGKILL, a power loss) leaves
// its journal; the next writer in the folder puts the old set back, and
// removes every file the stopped one left.
TEST_F(FileIo, SetStoppedAtEachRenameIsPutBackByTheNextWriter) {
  const long renames = RenamesOfACommit(Path("count"));
  for (long at = 1; at <= renames; ++at) {
    SCOPED_TRACE("rename " + std::to_string(at));
    const std::string dir = Path("at" + std::to_string(at));
    MakeFolder(dir, kOldSet);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ravelin_fail_renames(at, -1);
      CommitNewSet(dir);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 137);
    EXPECT_NE(Contents(dir), kOldSet) << "the stopped swap left no trace to test";
    // (This process tidied the folder when it made it; the next writer is
    // as a new process, which tidies each folder once: another spelling.)
    TidyFolder(dir + "/.");
    EXPECT_EQ(Contents(dir), kOldSet);
    // And the next set goes in whole.
    CommitNewSet(dir);
    EXPECT_EQ(Contents(dir), kNewSet);
  }
}

// A file of the set that cannot be put on disk: none is replaced.
TEST_F(FileIo, SetWithAFailedSyncReplacesNothing) {
  const std::string dir = Path("sync");
  MakeFolder(dir, kOldSet);
  ravelin_fail_writes("c.csv", EIO, 1 << 20);
  EXPECT_THROW(CommitNewSet(dir), EFileError);
  ravelin_fail_writes(nullptr, 0, 0);
  EXPECT_EQ(Contents(dir), kOldSet);
}

// What a writer stopped by SIGKILL left is removed by the next writer in the
// folder; a live writer's temporary file is not.
TEST_F(FileIo, LeftoversOfAGoneWriterAreRemovedOnlyThen) {
  const std::string dir = Path("left");
  MakeFolder(dir, {{"x.rvl", "old"}});
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* out = new TFileReplacer(dir + "/x.rvl");  // never given up: as by SIGKILL
    out->Write("half");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(Contents(dir).size(), 2u) << "the child left no temporary file";
  {
    TFileReplacer live(dir + "/x.rvl");
    live.Write("new");
    // Another process tidies the folder now (under another spelling of it,
    // as a process tidies each folder once).
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
      TidyFolder(dir + "/.");
      _exit(fs::exists(live.TempPath()) ? 0 : 1);
    }
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a live writer's file went";
    EXPECT_EQ(Contents(dir).size(), 2u) << "the gone writer's file stayed";
    live.Commit();
  }
  EXPECT_EQ(Contents(dir), (Folder{{"x.rvl", "new"}}));
}

// SIGINT, SIGTERM and SIGHUP while a file is written (the editor's saves and
// the command line's writers alike) end the process as the signal does, with
// the old file as it was and no temporary file left; a signal the program
// was started ignoring stays ignored. Likewise in the middle of a set.
TEST_F(FileIo, SignalsRemoveTemporaryFilesAndPutASetBack) {
  struct Case {
    const char* name;
    int sig;
    bool ignored;  // the process ignores the signal before it writes
    bool set;      // the signal comes between the renames of a set
  } cases[] = {
      {"SIGINT", SIGINT, false, false},         {"SIGTERM", SIGTERM, false, false},
      {"SIGHUP", SIGHUP, false, false},         {"SIGHUP ignored", SIGHUP, true, false},
      {"SIGINT in a set", SIGINT, false, true}, {"SIGTERM in a set", SIGTERM, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = Path(std::string("sig-") + std::to_string(&c - cases));
    MakeFolder(dir, kOldSet);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.ignored) std::signal(c.sig, SIG_IGN);
      if (c.set) {
        // The signal arrives as the second rename is asked for.
        std::vector<std::unique_ptr<TFileReplacer>> files;
        std::vector<TFileReplacer*> set;
        for (const auto& [name, bytes] : kNewSet) {
          files.push_back(std::make_unique<TFileReplacer>(dir + "/" + name));
          files.back()->Write(bytes);
          set.push_back(files.back().get());
        }
        ravelin_fail_renames(2, -2 - c.sig);
        CommitTogether(set);
        _exit(0);
      }
      TFileReplacer out(dir + "/a.csv");
      out.Write("half of it");
      raise(c.sig);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_EQ(Contents(dir), kOldSet);
  }
}

// A journal cut short (a power loss while it was written, before it was
// synced) was never acted on: the next writer removes it and what its run
// left, and touches no target.
TEST_F(FileIo, AJournalCutShortIsRemovedWithoutTouchingTheTargets) {
  const std::string dir = Path("torn");
  MakeFolder(dir, kOldSet);
  // The names a writer of this host and boot gives, with the pid of a
  // process that is gone.
  std::string tag;
  {
    TFileReplacer probe(dir + "/probe");
    const std::string name = fs::path(probe.TempPath()).filename();
    tag = name.substr(name.find(".ravelin-"));
  }
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  // .ravelin-HOST-BOOT-PID-N.tmp: the pid is the fourth field.
  std::string head = tag.substr(0, std::string(".ravelin-xxxxxx-xxxxxx-").size());
  const std::string stale = head + std::to_string(gone) + "-";
  const Folder leftovers = {
      {stale + "7.jnl", std::string("ravelin-journal 1\na.csv\0", 24)},
      {".a.csv" + stale + "5.tmp", "new a"},
      {".b.csv" + stale + "6.old", "old b"},
  };
  for (const auto& [name, bytes] : leftovers) std::ofstream(dir + "/" + name) << bytes;
  Folder before = kOldSet;
  before.insert(leftovers.begin(), leftovers.end());
  ASSERT_EQ(Contents(dir), before);
  TidyFolder(dir + "/.");
  EXPECT_EQ(Contents(dir), kOldSet);
}

// A target whose name takes the whole 255 bytes still has a temporary file
// beside it.
TEST_F(FileIo, TargetOfTheLongestNameIsWritten) {
  for (std::size_t length : {240u, 248u, 249u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".rvl";
    WriteFileReplacing(Path(name), "one");
    WriteFileReplacing(Path(name), "two");
    EXPECT_EQ(ReadFileBytes(Path(name)), "two") << length;
    fs::remove(Path(name));
  }
  EXPECT_TRUE(Entries().empty());
}

// The system's reason enters the core's Windows-1252 text once, from the
// locale's charset: "Permissão negada" of pt_BR.UTF-8 is not shown as
// "PermissÃ£o negada".
TEST(SystemReason, ConvertsFromTheLocalesCharset) {
  struct Case {
    const char* reason;
    const char* charset;
    std::string want;  // Windows-1252
  } cases[] = {
      {"Permiss\xC3\xA3o negada", "UTF-8", "Permiss\xE3o negada"},
      {"Permiss\xC3\xA3o negada", "utf8", "Permiss\xE3o negada"},
      {"Permiss\xE3o negada", "ISO-8859-1", "Permiss\xE3o negada"},
      {"No space left on device", "ANSI_X3.4-1968", "No space left on device"},
      // Cyrillic has no place in the code page: the untranslated reason.
      {"\xD0\x9E\xD1\x82\xD0\xBA\xD0\xB0\xD0\xB7", "UTF-8", "Permission denied"},
      {"\xC3", "UTF-8", "Permission denied"},
      {"\xE9t\xE9", "KOI8-R", "Permission denied"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SystemReasonFrom(c.reason, c.charset, "Permission denied"), c.want) << c.reason;
}

}  // namespace
