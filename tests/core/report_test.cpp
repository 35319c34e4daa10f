/*
 * Checks the layout report in its two forms, the exported text and the list of lines for printing,
 * together with the helpers that pad, cut and underline. Records turns short literal lists into
 * the owned entries that both forms take. The expected lines rest on fixed widths: 20 characters
 * of name, 12 of type, then four-character numbers, with start and end columns added up field by
 * field within a record.
 */
#include "report/report.h"

#include <gtest/gtest.h>

#include "text/cp1252.h"
#include "text/fileio.h"

using namespace ravelin;

namespace {

// An initializer_list hands out const elements, from which a unique_ptr could not be moved. The
// records are therefore listed as plain values and copied into owned ones here.
std::vector<TRecordEntry> Records(
    std::initializer_list<std::pair<TRegs, std::vector<TRegFld>>> list) {
  std::vector<TRecordEntry> out;
  for (const auto& [regs, fields] : list) {
    auto r = std::make_unique<TRegs>(regs);
    r->Fields = fields;
    // Braces evaluate left to right, so the display text is read while r still owns the record.
    out.push_back({r->DisplayText(), std::move(r)});
  }
  return out;
}

TEST(Report, WorkedExampleByteForByte) {
  auto records = Records({{TRegs("0", "HEADER", "", 0, 40, 0),
                           {{"TIPO REGISTRO", TypeNumerico(), "", 1, 0},
                            {"OPERACAO", TypeAlfabetico(), "", 7, 0},
                            {"DATA GERACAO", TypeData(), "", 6, 0},
                            {"VALOR", TypeNumerico(), "", 13, 2},
                            {"ATIVO", TypeLogico(), "", 1, 0},
                            {"BRANCOS", TypeFixo(), "", 12, 0}}}});
  EXPECT_EQ(ReportExportText(records), ReadFileBytes(RAVELIN_TEST_DATA "/report-worked.txt"));
  // Printed: no empty line after the underlines and no end marker.
  auto printed = ReportPrintLines(records);
  // Title, its underline, column header and its underline come first, then six field lines at 4 to
  // 9 and two empty lines: 4 + 6 + 2 = 12.
  ASSERT_EQ(printed.size(), 12u);
  EXPECT_EQ(printed[1], "========");
  EXPECT_EQ(printed[2], kReportColumnHeader);
  EXPECT_EQ(printed[4].substr(0, 13), "TIPO REGISTRO");
  EXPECT_EQ(printed[10], "");
  EXPECT_EQ(printed[11], "");
}

TEST(Report, PaddingAndCutting) {
  EXPECT_EQ(ZeroPad(7, 4), "0007");
  // Cutting keeps the leading digits, so a number too wide for its column prints as a different,
  // smaller one.
  EXPECT_EQ(ZeroPad(12345, 4), "1234");
  EXPECT_EQ(ZeroPad(-5, 4), "00-5");
  EXPECT_EQ(BlankPad("abc", 5), "abc  ");
  EXPECT_EQ(BlankPad("abcdef", 3), "abc");
  EXPECT_EQ(Underlined("ab"), "ab\r\n==\r\n");
  EXPECT_EQ(ReportFieldLine({"NOME_MUITO_LONGO_DEMAIS_X", "TipoMuitoLongo", "", 12345, 0}, 1),
            "NOME_MUITO_LONGO_DEM"
            "TipoMuitoLon"
            "1234  -x- 0001 1234 ");
  // W1252 makes the accented letter one byte, so the type's 8 bytes are padded with 4 blanks to
  // 12; in UTF-8 it would take 9. Starting at column 9 with size 3, the field ends at 9 + 3 - 1 =
  // 11.
  EXPECT_EQ(ReportFieldLine({"N", TypeNumerico(), "", 3, 0}, 9),
            "N                   " + W1252("Numérico") + "    0003 0000 0009 0011 ");
  // Offset 32 skips name and type. The two decimals given are shown as -x- because the type is not
  // the numeric one.
  EXPECT_EQ(ReportFieldLine({"X", "Alfa", "", 3, 2}, 1).substr(32), "0003  -x- 0001 0003 ");
}

// Columns past the 32-bit range follow the cutting rule of ZeroPad; they
// never wrap round to negative numbers.
TEST(Report, ColumnsPastThe32BitRange) {
  // Two fields of 2147483647 bytes put B's start just past the signed 32-bit range and C's at the
  // unsigned limit.
  auto records = Records({{TRegs("0", "H", "", 0, 40, 0),
                           {{"A", TypeAlfabetico(), "", 2147483647, 0},
                            {"B", TypeAlfabetico(), "", 2147483647, 0},
                            {"C", TypeAlfabetico(), "", 1, 0}}}});
  auto lines = ReportPrintLines(records);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[4].substr(42), "0001 2147 ");  // 1 .. 2147483647
  EXPECT_EQ(lines[5].substr(42), "2147 4294 ");  // 2147483648 .. 4294967294
  EXPECT_EQ(lines[6].substr(42), "4294 4294 ");  // 4294967295
}

TEST(Report, RecordsWithoutFieldsAndEmptyLayout) {
  EXPECT_EQ(ReportExportText({}), "FIM...\r\n");
  EXPECT_TRUE(ReportPrintLines({}).empty());
  auto records = Records({{TRegs("1", "A", "", 0, 1, 1), {}},
                          {TRegs("2", "B", "", 0, 1, 1), {{"F", "Data", "", 2, 0}}}});
  std::string text = ReportExportText(records);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check. A
  // record without fields still gets its column header and underline.
  EXPECT_EQ(text.rfind(std::string("1 A\r\n===\r\n\r\n") + kReportColumnHeader + "\r\n" +
                           std::string(52, '=') + "\r\n\r\n\r\n\r\n2 B",
                       0),
            0u);
  // columns restart at 1 for every record type
  EXPECT_NE(text.find("F                   Data        0002  -x- 0001 0002 "), std::string::npos);
  EXPECT_EQ(ReportPrintLines(records).size(), 6u + 7u);
}

}  // namespace
