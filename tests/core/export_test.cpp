// The typed row formats' rules, as tables of cases: what a value is (read
// back from its ISO form), an Excel date format from the user's pattern,
// and a table's name.
#include <gtest/gtest.h>

#include <string>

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
      {"a count", 'N', 0, "123", TCellKind::Integer},
      {"zero alone is a number", 'N', 0, "0", TCellKind::Integer},
      {"negative", 'N', 0, "-5", TCellKind::Integer},
      {"leading zeros: an identifier", 'N', 0, "01234", TCellKind::Text},
      {"leading zeros after a sign", 'N', 0, "-012", TCellKind::Text},
      {"blank number", 'N', 0, "", TCellKind::Empty},
      {"blank inside", 'N', 0, "1 2", TCellKind::Text},
      {"15 digits", 'N', 0, "123456789012345", TCellKind::Integer},
      {"16 digits: more than a double holds", 'N', 0, "1234567890123456", TCellKind::Text},
      {"an amount with zeros", 'N', 2, "0000000000152.50", TCellKind::Decimal},
      {"a negative amount", 'N', 2, "-12.50", TCellKind::Decimal},
      {"17 digits of amount", 'N', 2, "123456789012345.67", TCellKind::Text},
      {"an amount without its point", 'N', 2, "15250", TCellKind::Text},
      {"a point but other decimals", 'N', 2, "1.5", TCellKind::Text},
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
  EXPECT_EQ(CellOf(FieldOf('N'), "-5").Integer, -5);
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
