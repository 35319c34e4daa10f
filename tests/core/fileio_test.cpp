#include "text/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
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

}  // namespace
