// A database another program has open while the export replaces it: one
// with a write-ahead log open anywhere is refused (its log would be laid
// over the new file); in rollback mode a program in a write is waited for,
// then refused, and one that tries to commit while the export runs is kept
// out, so no row it was told is committed goes with the old file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "export/sqliterows.h"

using namespace ravelin;
namespace fs = std::filesystem;

namespace {

std::vector<TDetailParams> Records() {
  std::vector<TDetailParams> r(1);
  r[0].LineId = "1";
  TField f;
  f.Name = "NOME";
  f.IsField = true;
  f.Format = 'A';
  f.Size = 10;
  r[0].Fields = {f};
  return r;
}

TRowFormatOptions OptionsFor(const std::string& out) {
  TRowFormatOptions o;
  o.Out = out;
  o.Source.LayoutFile = "banco.rvl";
  o.Source.DataFile = "retorno.ret";
  o.Source.RecordNames = {"DETALHE"};
  return o;
}

void PutRow(TSqliteRows& rows, std::int64_t line) {
  const std::string value = "nome " + std::to_string(line);
  const std::size_t end = value.size();
  rows.Row(line, 0, TLineValues{value, &end, 1});
}

std::string BytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Sql(sqlite3* db, const char* sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

class SqliteInUse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "ravelin-sqlite-inuse-XXXXXX";
    dir_ = mkdtemp(tmpl.data());
    db_ = dir_ + "/dados.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    Sql(db, "CREATE TABLE minha(x); INSERT INTO minha VALUES (1), (2), (3);");
    sqlite3_close(db);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The export run whole: its message when refused, empty when written.
  std::string Export() {
    try {
      TSqliteRows rows(OptionsFor(db_), 0);
      rows.Begin(records_);
      for (int line = 1; line <= 100; ++line) PutRow(rows, line);
      rows.Commit();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  // Another process: `work` runs there on its own connection to the
  // database; it writes its answer to the pipe and lives until told.
  struct Other {
    pid_t Pid = -1;
    int Told = -1, Answer = -1;
  };
  template <class Work>
  Other Start(Work work) {
    int toChild[2], fromChild[2];
    EXPECT_EQ(pipe(toChild), 0);
    EXPECT_EQ(pipe(fromChild), 0);
    Other o;
    o.Pid = fork();
    if (o.Pid == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      sqlite3* db = nullptr;
      if (sqlite3_open(db_.c_str(), &db) != SQLITE_OK) _exit(3);
      work(db, toChild[0], fromChild[1]);
      sqlite3_close(db);  // what it began ends with it, as when a program closes
      _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    o.Told = toChild[1];
    o.Answer = fromChild[0];
    return o;
  }
  static char Read(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : '?';
  }
  static void Tell(int fd, char c) { ASSERT_EQ(::write(fd, &c, 1), 1); }
  static void End(Other& o) {
    Tell(o.Told, 'q');
    int status = 0;
    waitpid(o.Pid, &status, 0);
    close(o.Told);
    close(o.Answer);
  }

  std::string dir_, db_;
  // A row format keeps its record types' fields: they outlive it.
  const std::vector<TDetailParams> records_ = Records();
};

TEST_F(SqliteInUse, ADatabaseOpenWithAWriteAheadLogIsRefusedAndKept) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
  Sql(db, "PRAGMA journal_mode=WAL; SELECT count(*) FROM minha;");
  ASSERT_TRUE(fs::exists(db_ + "-shm"));
  const std::string before = BytesOf(db_);
  const std::string told = Export();
  EXPECT_NE(told.find("de outro programa"), std::string::npos) << told;
  EXPECT_NE(told.find(db_), std::string::npos) << told;
  EXPECT_EQ(BytesOf(db_), before);
  sqlite3_close(db);
  // closed, the log goes with the connection, and the export runs
  ASSERT_FALSE(fs::exists(db_ + "-wal"));
  EXPECT_EQ(Export(), "");
}

// A program reading the database holds it for a moment: the export waits
// for it, and refuses when it does not end.
TEST_F(SqliteInUse, AReadGoingOnElsewhereIsWaitedForThenRefused) {
  auto reading = [](sqlite3* db, int told, int answer) {
    char c = sqlite3_exec(db, "BEGIN; SELECT count(*) FROM minha;", nullptr, nullptr, nullptr) ==
                     SQLITE_OK
                 ? 'r'
                 : 'x';
    if (::write(answer, &c, 1) != 1) _exit(4);
    Read(told);  // holds the read until told
  };
  Other o = Start(reading);
  ASSERT_EQ(Read(o.Answer), 'r');
  const std::string before = BytesOf(db_);
  const auto start = std::chrono::steady_clock::now();
  const std::string told = Export();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_NE(told.find("em uso por outro programa"), std::string::npos) << told;
  EXPECT_NE(told.find(db_), std::string::npos) << told;
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(BytesOf(db_), before);
  End(o);
  EXPECT_EQ(Export(), "");
  // a read that ends within the wait: the export goes on
  o = Start(reading);
  ASSERT_EQ(Read(o.Answer), 'r');
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    End(o);
  });
  EXPECT_EQ(Export(), "");
  ender.join();
}

// A write begun elsewhere holds SQLite's reserved lock: waited for, then
// refused, the database as it was.
TEST_F(SqliteInUse, AWriteGoingOnElsewhereIsRefused) {
  Other o = Start([](sqlite3* db, int told, int answer) {
    char c = sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO minha VALUES (4);", nullptr, nullptr,
                          nullptr) == SQLITE_OK
                 ? 'w'
                 : 'x';
    if (::write(answer, &c, 1) != 1) _exit(4);
    Read(told);
  });
  ASSERT_EQ(Read(o.Answer), 'w');
  const std::string before = BytesOf(db_);
  const std::string told = Export();
  EXPECT_NE(told.find("em uso por outro programa"), std::string::npos) << told;
  EXPECT_EQ(BytesOf(db_), before);
  End(o);
  EXPECT_EQ(Export(), "");
}

// What another program left beside the database counts beside the file a
// link names, where SQLite keeps it; a journal that would not be rolled
// back (PERSIST mode zeroes its head) refuses nothing.
TEST_F(SqliteInUse, WhatIsLeftBesideTheFileALinkNamesCounts) {
  // a write-ahead log left by a program that did not close the database
  const std::string log = db_ + "-wal";
  std::ofstream(log, std::ios::binary) << std::string(100, 'w');
  const std::string link = dir_ + "/link.db";
  ASSERT_EQ(::symlink(db_.c_str(), link.c_str()), 0);
  const std::string before = BytesOf(db_);
  std::string told;
  try {
    TSqliteRows rows(OptionsFor(link), 0);
    rows.Begin(records_);
    PutRow(rows, 1);
    rows.Commit();
  } catch (const std::exception& e) {
    told = e.what();
  }
  EXPECT_NE(told.find("-wal de outro programa"), std::string::npos) << told;
  EXPECT_EQ(BytesOf(db_), before);
  fs::remove(log);
  // a journal of PERSIST mode: its head zeroed, nothing to roll back
  std::ofstream(db_ + "-journal", std::ios::binary) << std::string(512, '\0');
  EXPECT_EQ(Export(), "");
  // one that would be rolled back is refused
  std::ofstream(db_ + "-journal", std::ios::binary) << "\xD9\xD5\x05\xF9\x20\xA1\x63\xD7" << std::string(504, 'j');
  const std::string now = BytesOf(db_);
  EXPECT_NE(Export().find("-journal de outro programa"), std::string::npos);
  EXPECT_EQ(BytesOf(db_), now);
}

TEST_F(SqliteInUse, ACommitTriedWhileTheExportRunsIsKeptOutNotLost) {
  auto rows = std::make_unique<TSqliteRows>(OptionsFor(db_), 0);
  rows->Begin(records_);
  PutRow(*rows, 1);
  // Mid-export, another program tries to add a row, waiting for nothing.
  Other o = Start([](sqlite3* db, int told, int answer) {
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_exec(db, "INSERT INTO minha VALUES (4);", nullptr, nullptr, nullptr);
    char c = rc == SQLITE_OK ? 'w' : (rc == SQLITE_BUSY ? 'b' : 'x');
    if (::write(answer, &c, 1) != 1) _exit(4);
    Read(told);
  });
  EXPECT_EQ(Read(o.Answer), 'b') << "the other program's commit went into the file being replaced";
  End(o);
  PutRow(*rows, 2);
  rows->Commit();
  rows.reset();
  // The user's table as it was, beside the export's.
  sqlite3* mine = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &mine), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(mine, "SELECT count(*) FROM minha", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 3);
  sqlite3_finalize(st);
  sqlite3_close(mine);
  // and after it, the database takes commits again
  o = Start([](sqlite3* db, int told, int answer) {
    char c = sqlite3_exec(db, "INSERT INTO minha VALUES (4);", nullptr, nullptr, nullptr) ==
                     SQLITE_OK
                 ? 'w'
                 : 'x';
    if (::write(answer, &c, 1) != 1) _exit(4);
    Read(told);
  });
  EXPECT_EQ(Read(o.Answer), 'w');
  End(o);
}

}  // namespace
