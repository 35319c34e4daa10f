// The SQLite export written by builder threads (rows made into small
// databases in memory, copied into the target in line order) holds exactly
// what the direct insert writes, whatever the number of builders; a write
// that fails while the builders and the joiner run, and a run stopped
// halfway, leave the old database whole and no temporary file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "export/sqliterows.h"
#include "failwrite.h"
#include "text/fileio.h"

using namespace ravelin;
namespace fs = std::filesystem;

namespace {

TField FieldOf(const char* name, char letter, int decimals = 0) {
  TField f;
  f.Name = name;
  f.IsField = true;
  f.Format = letter;
  f.Decimals = decimals;
  f.Size = 10;
  return f;
}

// Three record types with every kind of value: text (accents, quotes, empty),
// amounts (blank: NULL), a number without decimals (text), dates (blank:
// NULL, another form: text), logicals (INTEGER, or the text that is not 0
// nor 1), a field name used twice and two names that differ only in case.
std::vector<TDetailParams> Records() {
  std::vector<TDetailParams> r(3);
  r[0].LineId = "0";
  r[0].Fields = {FieldOf("BANCO", 'N'), FieldOf("NOME", 'A')};
  r[1].LineId = "T";
  r[1].Fields = {FieldOf("NOME", 'A'),  FieldOf("VALOR", 'N', 2), FieldOf("CONTA", 'N'),
                 FieldOf("VENC", 'D'),  FieldOf("ATIVO", 'B'),    FieldOf("NOME", 'A'),
                 FieldOf("valor", 'A')};
  r[2].LineId = "U";
  r[2].Fields = {FieldOf("PAGO", 'N', 2), FieldOf("OBS", 'A'), FieldOf("DATA", 'D')};
  return r;
}

struct TRun {
  std::vector<std::string> Values;  // Windows-1252
  std::size_t Record;
};

// The line n of the generated file: record types mixed unevenly, so that
// chunks hold several tables and some hold none of a table's rows.
TRun LineOf(int n) {
  const std::string k = std::to_string(n);
  if (n == 1) return {{"001", "Banco \xC1gil"}, 0};
  if (n % 7 == 3 || (n / 500) % 3 == 1)
    return {{n % 5 == 0 ? "" : k + "0.25", "obs \"" + k + "\" \xE7\xE3o", n % 11 ? "2026-01-15" : ""}, 2};
  const char* logical = n % 13 == 0 ? "S" : (n % 2 ? "1" : "0");
  const std::string date = n % 17 == 0 ? "" : (n % 19 == 0 ? "15/01/2026" : "2025-12-31");
  return {{"Jo\xE3o " + k, n % 9 == 0 ? "" : k + ".50", "000" + k, date, logical,
           n % 23 == 0 ? "" : "Maria '" + k + "'", "x" + k},
          1};
}

void Put(TSqliteRows& rows, int n) {
  const TRun run = LineOf(n);
  std::string bytes;
  std::vector<std::size_t> ends;
  for (const std::string& v : run.Values) {
    bytes += v;
    ends.push_back(bytes.size());
  }
  rows.Row(n, run.Record, TLineValues{bytes, ends.data(), ends.size()});
}

TRowFormatOptions OptionsFor(const std::string& out) {
  TRowFormatOptions o;
  o.Out = out;
  o.Source.LayoutFile = "banco.rvl";
  o.Source.DataFile = "retorno.ret";
  o.Source.RecordNames = {"HEADER", "DETALHE T", "DETALHE U"};
  return o;
}

std::string BytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything a reader sees: the schema in order, then every table's rows
// with each value's type, in rowid order.
std::string Dump(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string out;
  std::vector<std::string> tables;
  auto query = [&](const std::string& sql, bool keepTables) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        out += std::to_string(sqlite3_column_type(st, c)) + ":";
        if (const unsigned char* t = sqlite3_column_text(st, c)) out += reinterpret_cast<const char*>(t);
        out += '|';
      }
      out += '\n';
      if (keepTables) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    sqlite3_finalize(st);
  };
  query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid", false);
  query("SELECT type, name FROM sqlite_master WHERE type='table' ORDER BY rowid", true);
  for (const std::string& t : tables) query("SELECT * FROM \"" + t + "\" ORDER BY rowid", false);
  sqlite3_close(db);
  return out;
}

int PageSize(const std::string& path) {
  const std::string b = BytesOf(path);
  if (b.size() < 100) return 0;
  const int size = (static_cast<unsigned char>(b[16]) << 8) | static_cast<unsigned char>(b[17]);
  return size == 1 ? 65536 : size;
}

class SqliteBuilders : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ravelin-sqlite-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    ravelin_fail_writes(nullptr, 0, 0);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Lines 1..lines through builders, committed.
  void Export(const std::string& out, int builders, int lines) {
    TSqliteRows rows(OptionsFor(out), builders);
    const std::vector<TDetailParams> records = Records();
    rows.Begin(records);
    for (int n = 1; n <= lines; ++n) Put(rows, n);
    rows.Commit();
  }
  std::string dir_;
};

// Many chunks (a chunk is a quarter of a megabyte of rows), a few, one
// chunk's part and no row: every number of builders writes what the
// direct insert writes.
TEST_F(SqliteBuilders, SameDatabaseAsTheDirectInsert) {
  for (const int lines : {30000, 2500, 7, 1}) {
    const std::string direct = Path("direct-" + std::to_string(lines) + ".db");
    Export(direct, 0, lines);
    const std::string expected = Dump(direct);
    ASSERT_NE(expected.find("5:|"), std::string::npos) << "blank values are NULL";
    for (const int builders : {1, 2, 3, 8}) {
      const std::string out =
          Path("b" + std::to_string(builders) + "-" + std::to_string(lines) + ".db");
      Export(out, builders, lines);
      EXPECT_EQ(Dump(out), expected) << builders << " builders, " << lines << " lines";
    }
  }
}

TEST_F(SqliteBuilders, RowsInLineOrderWithTheirTypes) {
  const std::string out = Path("rows.db");
  const int lines = 30000;
  Export(out, 3, lines);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(out.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto one = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    std::string v;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
      v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return v;
  };
  int t = 0, u = 0;
  for (int n = 2; n <= lines; ++n) (LineOf(n).Record == 1 ? t : u)++;
  EXPECT_EQ(one("SELECT COUNT(*) FROM detalhe_t"), std::to_string(t));
  EXPECT_EQ(one("SELECT COUNT(*) FROM detalhe_u"), std::to_string(u));
  EXPECT_EQ(one("SELECT group_concat(linhas) FROM layout"), "1," + std::to_string(t) + "," + std::to_string(u));
  EXPECT_EQ(one("SELECT MIN(linha) || ',' || MAX(linha) FROM header"), "1,1");
  // Every line of each table, each once: the chunks joined none twice and
  // lost none.
  EXPECT_EQ(one("SELECT SUM(linha) FROM (SELECT linha FROM detalhe_t UNION ALL SELECT linha FROM "
                "detalhe_u UNION ALL SELECT linha FROM header)"),
            std::to_string(static_cast<long long>(lines) * (lines + 1) / 2));
  EXPECT_EQ(one("SELECT typeof(VALOR) || typeof(CONTA) || typeof(VENC) || typeof(ATIVO) || NOME "
                "FROM detalhe_t WHERE linha=2"),
            "texttexttextintegerMaria '2'");
  EXPECT_EQ(one("SELECT typeof(ATIVO) || ATIVO FROM detalhe_t WHERE linha=26"), "textS");
  EXPECT_EQ(one("SELECT typeof(VALOR) FROM detalhe_t WHERE linha=18"), "null");
  EXPECT_EQ(one("SELECT OBS FROM detalhe_u WHERE linha=29991"), "obs \"29991\" \xC3\xA7\xC3\xA3o");
  sqlite3_close(db);
  // A new database is made of 16 KiB pages.
  EXPECT_EQ(PageSize(out), 16384);
}

// A second run into the database of a first keeps its page size, its
// index on a table of ours and its user's table, with builders as without.
TEST_F(SqliteBuilders, SecondRunKeepsWhatTheFirstHad) {
  std::string expected;
  for (const int builders : {0, 3}) {
    const std::string out = Path("second-" + std::to_string(builders) + ".db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(out.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA page_size=4096; CREATE TABLE minha (x); INSERT INTO minha VALUES (42)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    Export(out, builders, 3000);
    ASSERT_EQ(sqlite3_open(out.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE INDEX minha_conta ON detalhe_t(CONTA)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    Export(out, builders, 5000);
    EXPECT_EQ(PageSize(out), 4096) << builders;
    const std::string dump = Dump(out);
    EXPECT_NE(dump.find("minha_conta"), std::string::npos) << builders;
    EXPECT_NE(dump.find("1:42|"), std::string::npos) << builders;
    if (expected.empty()) expected = dump;
    EXPECT_EQ(dump, expected) << builders;
  }
}

// The disk fills: before the old database's copy is written, while the
// chunks are joined (the rows that come after it are refused: a long file
// is not read to its end for nothing), at the sync of the end. The run
// fails with the system's words, the old database stays as it was, and no
// temporary file stays.
TEST_F(SqliteBuilders, FullDiskKeepsTheOldDatabase) {
  const std::string old = Path("old.db");
  Export(old, 0, 200);
  const std::string oldBytes = BytesOf(old);
  const int lines = 100000;  // some 9 MB of database
  const struct {
    long After;  // bytes written before the disk is full
    bool Midway;
  } cases[] = {{0, false}, {300000, true}, {20000000, false}};
  for (const auto& c : cases) {
    for (const int builders : {0, 3}) {
      const std::string why = std::to_string(builders) + " builders, " + std::to_string(c.After);
      ravelin_fail_writes("old.db", ENOSPC, c.After);
      std::string error;
      int last = 0;  // the last line put
      try {
        TSqliteRows rows(OptionsFor(old), builders);
        const std::vector<TDetailParams> records = Records();
        rows.Begin(records);
        for (int n = 1; n <= lines; ++n) {
          Put(rows, n);
          last = n;
        }
        rows.Commit();
      } catch (const EFileError& e) {
        error = e.what();
      }
      EXPECT_GT(ravelin_failed_writes(), 0) << why;
      ravelin_fail_writes(nullptr, 0, 0);
      EXPECT_NE(error.find(old + ": No space left on device"), std::string::npos) << why << ": " << error;
      if (c.Midway) {
        EXPECT_LT(last, lines) << why;
      }
      EXPECT_EQ(BytesOf(old), oldBytes) << why;
      EXPECT_EQ(Entries(), std::vector<std::string>{"old.db"}) << why;
    }
  }
}

// A row SQLite refuses (a line number twice, which no reader sends: the
// one failure a test can bring about in a builder's own database) fails
// the run with SQLite's words, from a builder (the same chunk) or from the
// joiner (a later one) as from the direct insert, the old database whole.
TEST_F(SqliteBuilders, RefusedRowFailsTheRun) {
  const std::string old = Path("old.db");
  Export(old, 0, 200);
  const std::string oldBytes = BytesOf(old);
  for (const int again : {6, 20000}) {  // after line 5: at once, in a later chunk
    std::string expected;
    for (const int builders : {0, 1, 3}) {
      const std::string why = std::to_string(builders) + " builders, " + std::to_string(again);
      std::string error;
      try {
        TSqliteRows rows(OptionsFor(old), builders);
        const std::vector<TDetailParams> records = Records();
        rows.Begin(records);
        for (int n = 1; n <= 30000; ++n) Put(rows, n == again ? 5 : n);
        rows.Commit();
      } catch (const EFileError& e) {
        error = e.what();
      }
      EXPECT_NE(error.find(old + ": UNIQUE constraint failed: detalhe_t.linha"), std::string::npos)
          << why << ": " << error;
      if (expected.empty()) expected = error;
      EXPECT_EQ(error, expected) << why;
      EXPECT_EQ(BytesOf(old), oldBytes) << why;
      EXPECT_EQ(Entries(), std::vector<std::string>{"old.db"}) << why;
    }
  }
}

// A run stopped halfway (the viewer's Cancelar, an error of the reader's),
// with chunks still being built and joined: Abort, or the format gone
// without either, ends the threads and leaves the old database whole.
TEST_F(SqliteBuilders, StoppedHalfwayKeepsTheOldDatabase) {
  const std::string old = Path("old.db");
  Export(old, 0, 200);
  const std::string oldBytes = BytesOf(old);
  for (const bool abort : {true, false}) {
    for (const int lines : {0, 1, 3000, 30000}) {
      {
        TSqliteRows rows(OptionsFor(old), 3);
        const std::vector<TDetailParams> records = Records();
        rows.Begin(records);
        for (int n = 1; n <= lines; ++n) Put(rows, n);
        if (abort) rows.Abort();
      }
      EXPECT_EQ(BytesOf(old), oldBytes) << abort << " " << lines;
      EXPECT_EQ(Entries(), std::vector<std::string>{"old.db"}) << abort << " " << lines;
    }
  }
}

}  // namespace
