// The rows the reader hands in batches (each batch's cells kept compact on a
// worker, read where they lie as the rows are written in line order) make the
// same database as the rows given one by one, with builder threads and
// without: every kind of value (text with accents and quotes, empty text,
// NULL for a blank amount or date, INTEGER logicals, the text of a logical
// that is neither 0 nor 1) in every table, batches of uneven sizes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/sqliterows.h"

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

std::vector<TDetailParams> Records() {
  std::vector<TDetailParams> r(2);
  r[0].LineId = "T";
  r[0].Fields = {FieldOf("NOME", 'A'), FieldOf("VALOR", 'N', 2), FieldOf("CONTA", 'N'),
                 FieldOf("VENC", 'D'), FieldOf("ATIVO", 'B'),    FieldOf("NOME", 'A')};
  r[1].LineId = "U";
  r[1].Fields = {FieldOf("PAGO", 'N', 2), FieldOf("OBS", 'A')};
  return r;
}

struct TLine {
  std::string Bytes;
  std::vector<std::size_t> Ends;
  std::size_t Record = 0;
  TLineValues Values() const { return {Bytes, Ends.data(), Ends.size()}; }
};

TLine LineOf(int n) {
  const std::string k = std::to_string(n);
  std::vector<std::string> values;
  TLine l;
  if (n % 5 == 2) {
    l.Record = 1;
    values = {n % 3 ? k + "9.25" : "", n % 4 ? "obs \"" + k + "\" \xE7\xE3o" : ""};
  } else {
    const char* logical = n % 13 == 0 ? "S" : (n % 2 ? "1" : "0");
    values = {"Jo\xE3o '" + k + "'", n % 9 ? k + ".50" : "", "000" + k,
              n % 17 ? "2025-12-31" : "", logical, n % 7 ? "" : "Maria " + k};
  }
  for (const std::string& v : values) {
    l.Bytes += v;
    l.Ends.push_back(l.Bytes.size());
  }
  return l;
}

std::string Dump(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string out;
  for (const char* table : {"detalhe_t", "detalhe_u", "layout"}) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        out += std::to_string(sqlite3_column_type(st, c)) + ":";
        if (const unsigned char* t = sqlite3_column_text(st, c))
          out += reinterpret_cast<const char*>(t);
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

class SqliteBatches : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ravelin-sqlite-batch-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  TRowFormatOptions OptionsFor(const std::string& name) const {
    TRowFormatOptions o;
    o.Out = dir_ + "/" + name;
    o.Source.LayoutFile = "banco.rvl";
    o.Source.DataFile = "retorno.ret";
    o.Source.RecordNames = {"DETALHE T", "DETALHE U"};
    return o;
  }
  std::string dir_;
};

TEST_F(SqliteBatches, SameDatabaseAsRowsOneByOne) {
  const int lines = 20000;
  const std::vector<TDetailParams> records = Records();
  const TRowFormatOptions byRow = OptionsFor("rows.db");
  {
    TSqliteRows rows(byRow, 0);
    rows.Begin(records);
    for (int n = 1; n <= lines; ++n) {
      const TLine l = LineOf(n);
      rows.Row(n, l.Record, l.Values());
    }
    rows.Commit();
  }
  const std::string expected = Dump(byRow.Out);
  // The kinds the batches must carry are all there.
  for (const char* kind : {"5:|", "1:1|", "1:0|", "3:S|", "3:|", "3:Maria 14|", "3:obs \"2\" \xC3\xA7\xC3\xA3o|"})
    EXPECT_NE(expected.find(kind), std::string::npos) << kind;
  for (const int builders : {0, 3}) {
    const TRowFormatOptions o = OptionsFor("batches-" + std::to_string(builders) + ".db");
    TSqliteRows rows(o, builders);
    rows.Begin(records);
    std::unique_ptr<TLineBatch> batch = rows.NewBatch();
    int inBatch = 0, size = 1;
    for (int n = 1; n <= lines; ++n) {
      const TLine l = LineOf(n);
      batch->Line(n, l.Record, l.Values());
      if (++inBatch == size || n == lines) {
        rows.Write(*batch);
        batch->Clear();
        inBatch = 0;
        size = size % 997 + 13;  // uneven batches
      }
    }
    rows.Commit();
    EXPECT_EQ(Dump(o.Out), expected) << builders << " builders";
  }
}

}  // namespace
