// The typed row formats' rules, as tables of cases: what a value is (read
// back from its ISO form), an Excel date format from the user's pattern,
// and a table's name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decode/datastream.h"
#include "decode/filereader.h"
#include "export/sqliterows.h"
#include "export/typedrows.h"
#include "export/xlsxrows.h"

using namespace ravelin;

namespace {

TField FieldOf(char letter, int decimals = 0) {
  TField f;
  f.IsField = true;
  f.Format = letter;
  f.Decimals = decimals;
  f.Size = 10;
  return f;
}

struct CellCase {
  const char* Why;
  char Letter;
  int Decimals;
  const char* Value;
  TCellKind Kind;
};

TEST(ExportCells, Kinds) {
  const CellCase cases[] = {
      {"text stays text, blanks kept", 'A', 0, "  x ", TCellKind::Text},
      {"empty text is text", 'A', 0, "", TCellKind::Text},
      {"an unconverted letter is text", 'x', 0, "123", TCellKind::Text},
      // A number without decimals is text whatever its value, so its
      // column holds one kind (contract 1234567890 beside 0000000001).
      {"a count", 'N', 0, "123", TCellKind::Text},
      {"a contract without zeros", 'N', 0, "1234567890", TCellKind::Text},
      {"zero alone", 'N', 0, "0", TCellKind::Text},
      {"negative", 'N', 0, "-5", TCellKind::Text},
      {"leading zeros: an identifier", 'N', 0, "01234", TCellKind::Text},
      {"leading zeros after a sign", 'N', 0, "-012", TCellKind::Text},
      {"blank number", 'N', 0, "", TCellKind::Empty},
      {"blank inside", 'N', 0, "1 2", TCellKind::Text},
      {"16 digits", 'N', 0, "1234567890123456", TCellKind::Text},
      {"an amount without zeros", 'N', 2, "152.50", TCellKind::Decimal},
      {"15 digits of amount", 'N', 2, "1234567890123.45", TCellKind::Decimal},
      {"an amount with zeros", 'N', 2, "0000000000152.50", TCellKind::Decimal},
      {"a negative amount", 'N', 2, "-12.50", TCellKind::Decimal},
      {"17 digits of amount", 'N', 2, "123456789012345.67", TCellKind::Text},
      {"an amount without its point", 'N', 2, "15250", TCellKind::Text},
      // A field's text with fewer decimals than it declares ("1,5", ",1"
      // where a separator is written) is the same amount.
      {"fewer decimals than the field's", 'N', 2, "1.5", TCellKind::Decimal},
      {"no digit before the point", 'N', 2, ".1", TCellKind::Decimal},
      {"a negative without digit before the point", 'N', 2, "-.5", TCellKind::Decimal},
      {"a point and no decimals", 'N', 2, "152.", TCellKind::Decimal},
      {"more decimals than the field's", 'N', 2, "1.505", TCellKind::Text},
      {"a point alone", 'N', 2, ".", TCellKind::Text},
      {"a sign alone", 'N', 2, "-", TCellKind::Text},
      {"a point and a sign", 'N', 2, "-.", TCellKind::Text},
      {"a date", 'D', 0, "2026-12-15", TCellKind::Date},
      {"29 February of a leap year", 'D', 0, "2024-02-29", TCellKind::Date},
      {"29 February of another", 'D', 0, "2023-02-29", TCellKind::Text},
      {"no date", 'D', 0, "", TCellKind::Empty},
      {"a date of another form", 'D', 0, "15/12/2026", TCellKind::Text},
      {"a logical", 'B', 0, "1", TCellKind::Integer},
      {"a logical 0", 'B', 0, "0", TCellKind::Integer},
  };
  for (const CellCase& c : cases) {
    const TField f = FieldOf(c.Letter, c.Decimals);
    const TCell cell = CellOf(f, c.Value);
    EXPECT_EQ(static_cast<int>(cell.Kind), static_cast<int>(c.Kind)) << c.Why;
    EXPECT_EQ(cell.Text, c.Value) << c.Why;
  }
  const TCell amount = CellOf(FieldOf('N', 2), "0000000000152.50");
  EXPECT_EQ(amount.Number(), 152.5);
  EXPECT_EQ(amount.Decimals, 2);
  const TCell date = CellOf(FieldOf('D'), "2026-12-15");
  EXPECT_EQ(date.Year, 2026);
  EXPECT_EQ(date.Month, 12);
  EXPECT_EQ(date.Day, 15);
  EXPECT_EQ(CellOf(FieldOf('B'), "1").Integer, 1);
}

TEST(ExportCells, ExcelDatePatterns) {
  const std::pair<const char*, const char*> cases[] = {
      {"dd/MM/yyyy", "dd/mm/yyyy"},
      {"yyyy-MM-dd", "yyyy-mm-dd"},
      {"M/d/yy", "m/d/yy"},
      {"dd.MM.yyyy", "dd.mm.yyyy"},
      {"d 'de' MMMM", "d \"de\" mmmm"},
      {"", "yyyy-mm-dd"},
  };
  for (const auto& [qt, excel] : cases) EXPECT_EQ(TXlsxRows::ExcelDatePattern(qt), excel) << qt;
}

TEST(ExportNames, Tables) {
  const struct {
    const char* Name;
    const char* Id;
    const char* Table;
  } cases[] = {
      {"DETALHE SEGMENTO U", "U", "detalhe_segmento_u"},
      {"Cabe\xE7\x61lho - Lote", "1", "cabecalho_lote"},
      {"", "T", "registro_t"},
      {"", "", "registro"},
      {"0 header", "0", "r_0_header"},
      {"layout", "L", "layout_registro"},
      {"sqlite_x", "S", "sqlite_x_registro"},
  };
  for (const auto& c : cases) EXPECT_EQ(TSqliteRows::TableNameOf(c.Name, c.Id), c.Table) << c.Name;
}

}  // namespace

namespace {

// A typed format that keeps what it is given, and how: rows by line and
// whether they came through a batch.
class TKeptRows final : public ravelin::TTypedRows {
 public:
  std::vector<std::string> Rows;
  void Commit() override {}
  void Abort() override {}

 private:
  void Open(const std::vector<TDetailParams>&) override {}
  void Put(std::int64_t line, std::size_t record, std::span<const TCell> cells) override {
    std::string row = std::to_string(line) + ":" + std::to_string(record);
    for (const TCell& c : cells)
      row += "|" + std::to_string(static_cast<int>(c.Kind)) + ":" + std::string(c.Text);
    Rows.push_back(row);
  }
};

// NewBatch is final in the typed rows: counted through the reader's
// consumer instead.
struct TCounting final : TLineConsumer {
  TRowFormat& inner;
  int batches = 0;
  explicit TCounting(TRowFormat& f) : inner(f) {}
  void Start(const std::vector<TDetailParams>& records) override { inner.Start(records); }
  void Line(std::int64_t line, std::size_t record, const TDetailParams& p,
            const TLineValues& v) override {
    inner.Line(line, record, p, v);
  }
  std::unique_ptr<TLineBatch> NewBatch() override {
    ++batches;
    return inner.NewBatch();
  }
  void Write(TLineBatch& b) override { inner.Write(b); }
};

// The same rows, typed the same, whichever way the reader makes them: one
// line at a time, in batches on the reader's thread alone, or on workers;
// and values with bytes above 0x7F reach the format in UTF-8.
TEST(ExportRows, EveryPathGivesTheSameRows) {
  const std::string layout =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=22,TEXT=\"1\";SIZE=1;OBSERV=\"\","
      "FIELD=NOME;SIZE=4;FORMAT=A;OBSERV=\"\",FIELD=VALOR;SIZE=5.2;FORMAT=N;OBSERV=\"\","
      "FIELD=DATA;SIZE=8;FORMAT=D;OBSERV=\"\",FIELD=AG;SIZE=3.0;FORMAT=N;OBSERV=\"\","
      "FIELD=F;SIZE=1;FORMAT=B;OBSERV=\"\"\r\n";
  std::string data;
  for (int i = 0; i < 3000; ++i)
    data += std::string("1Jo\xE3o") + (i % 2 ? "01250" : "     ") + (i % 3 ? "25122020" : "00000000") +
            (i % 5 ? "012" : "120") + (i % 7 ? "S" : "N") + "\r\n";
  std::vector<std::string> first;
  const struct {
    int Workers;
    bool Alone;
    bool Batched;
  } paths[] = {{0, false, false}, {0, true, true}, {2, false, true}};
  for (const auto& path : paths) {
    TKeptRows rows;
    TCounting counting(rows);
    TFileReader reader;
    reader.Options.Locale = TLocaleSettings::Iso();
    reader.Options.Workers = path.Workers;
    reader.Options.BatchesWithoutWorkers = path.Alone;
    reader.Options.BatchBytes = 4096;
    reader.Sink.LineConsumer = &counting;
    TMemoryStream stream(data);
    reader.DecodeWithLayout(layout, stream);
    EXPECT_EQ(counting.batches > 0, path.Batched) << path.Workers << path.Alone;
    ASSERT_EQ(rows.Rows.size(), 3000u);
    if (first.empty()) {
      first = rows.Rows;
      EXPECT_EQ(first[1], "2:0|1:Jo\xC3\xA3o|3:012.50|4:2020-12-25|1:012|2:1");
      // AG (no decimals) is text in every row, 120 as 012.
      EXPECT_EQ(first[0], "1:0|1:Jo\xC3\xA3o|0:|0:|1:120|2:0");
    } else {
      EXPECT_EQ(rows.Rows, first) << path.Workers << path.Alone;
    }
  }
}

}  // namespace
