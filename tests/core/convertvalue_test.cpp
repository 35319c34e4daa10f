/*
 * Checks the step that turns the raw text of one field into the text a row shows. ConvertValue
 * takes the layout's settings, the record, the index of a field in it and the user's locale; it
 * writes to an out string and returns a result that carries the error code and message. The
 * field's format letter picks the rule: B for logical values, N for numbers, D for dates, while A
 * and the lower-case letters tried here leave the text as it is. One table covers single values,
 * and the tests after it take whole messages, the calendar check, date patterns and short years.
 */
#include "formats/convertvalue.h"

#include <gtest/gtest.h>

#include "text/cp1252.h"

using namespace ravelin;

namespace {

// The year is fixed so that short years resolve alike whenever the tests run. The comma differs
// from the dot some layouts use, so a separator that was not swapped for the user's shows up.
TLocaleSettings PtBr() {
  TLocaleSettings s;
  s.DecimalSeparator = ',';
  s.ShortDateFormat = "dd/MM/yyyy";
  s.CurrentYear = 2026;
  return s;
}

struct Case {
  const char* name;
  char format;
  int size;
  // Without a layout separator this many digits, counted from the end of the value, go after the
  // user's separator.
  int decimals;
  std::string dateFormat;
  std::string separator;  // layout's DECIMALSEPARATOR
  std::string raw;
  std::string expected;  // or the start of the message when error is true
  // Rows that should convert stop at expected and take this default and the next.
  bool error = false;
  TConvertError code = TConvertError::None;  // with error
};

// Without this overload GoogleTest would show the struct's bytes when a case fails.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Convert : public ::testing::TestWithParam<Case> {};

TEST_P(Convert, Value) {
  const Case& c = GetParam();
  TParams params;
  params.DateFormat = c.dateFormat;
  params.DecimalSeparator = c.separator;
  // Index 0 holds the text for false. A blank matches neither text and still converts to 1.
  params.BoolText[1] = "T";
  params.BoolText[0] = "F";
  TDetailParams rec;
  // A field in front puts the tested one at index 1, the number the error messages quote at their
  // end.
  rec.Fields.push_back({"FIX", 1, 0, '\0', false});
  rec.Fields.push_back({"V", c.size, c.decimals, c.format, true});
  // Filled beforehand so that a value converting to nothing, such as a date of zeros, passes only
  // if the call clears the string.
  std::string out = "garbage";
  const TConvertResult r = ConvertValue(params, rec, 1, c.raw, PtBr(), out);
  if (c.error) {
    ASSERT_FALSE(r.Ok()) << "no error, got " << out;
    EXPECT_EQ(r.Error, c.code);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and a row may give just a message's first words.
    EXPECT_EQ(r.Message().rfind(c.expected, 0), 0u) << r.Message();
  } else {
    ASSERT_TRUE(r.Ok()) << r.Message();
    EXPECT_EQ(out, c.expected);
  }
}

// With a layout separator its place in the text decides: "12.50" becomes "12,50", and "00001250"
// without one stays whole. With none, blanks at the ends go first and the decimals are counted
// from the right: "     12345" with two gives "123,45", and a lone "5" is filled up to ",05". In
// dates, positions whose format character is no date letter are skipped unread, so "25x12y2020"
// passes under "dd/mm/yyyy". Zeros or blanks mean no date and give an empty text, whereas 01010000
// has a day and month with year 0 and fails.
const Case kCases[] = {
    // logical: only the false text gives 0
    {"BoolFalse", 'B', 1, 0, "", "", "F", "0"},
    {"BoolTrue", 'B', 1, 0, "", "", "T", "1"},
    {"BoolBlank", 'B', 1, 0, "", "", " ", "1"},
    {"BoolLowerCaseFormatUnconverted", 'b', 1, 0, "", "", "F", "F"},
    // numeric
    {"NumTrimmedNoDecimals", 'N', 6, 0, "", "", "  0012 ", "0012"},
    {"NumLayoutSeparator", 'N', 8, 2, "", ",", "   12,50", "12,50"},
    {"NumLayoutDotToUserComma", 'N', 8, 2, "", ".", "   12.50", "12,50"},
    {"NumLayoutSeparatorAbsent", 'N', 8, 2, "", ",", "00001250", "00001250"},
    {"NumMultiCharSeparatorReplacesOne", 'N', 8, 2, "", "::", "0012::50", "0012,:50"},
    {"NumImpliedFullWidth", 'N', 10, 2, "", "", "0000012345", "00000123,45"},
    // Implied decimals are the last digits of the value as it stands in the
    // field: blank padding does not move them (12,34 stays 12,34).
    {"NumImpliedBlankPadded", 'N', 10, 2, "", "", "     12345", "123,45"},
    {"NumImpliedBlankPaddedOneBlank", 'N', 5, 2, "", "", " 1234", "12,34"},
    {"NumImpliedBlankPaddedTwoBlanks", 'N', 5, 2, "", "", "  123", "1,23"},
    {"NumImpliedBlankPaddedOnlyDecimals", 'N', 5, 2, "", "", "   12", ",12"},
    {"NumImpliedBlankPaddedFewerDigitsThanDecimals", 'N', 5, 2, "", "", "    5", ",05"},
    {"NumImpliedZeroPaddedSameAmount", 'N', 5, 2, "", "", "01234", "012,34"},
    {"NumImpliedLeftAligned", 'N', 5, 2, "", "", "1234 ", "12,34"},
    {"NumImpliedBlankInsideKept", 'N', 5, 2, "", "", "12 34", "12 ,34"},
    {"NumImpliedOneDecimalBlankPadded", 'N', 4, 1, "", "", "  75", "7,5"},
    {"NumImpliedPositionBelowOne", 'N', 3, 5, "", "", "123", ",123"},
    {"NumBlanksEmpty", 'N', 5, 2, "", "", "     ", ""},
    // A number that is no number fails, as a bad date does, rather than
    // reach the row as an amount ("AB,CD" before).
    {"NumNotDigitsFails", 'N', 4, 2, "", "", "ABCD",
     "Erro codificando n\xFAmero: \"ABCD\". "
     "\xCDndice do campo=1",
     true, TConvertError::BadNumber},
    {"NumLetterInsideFails", 'N', 5, 0, "", "", "12A45", "Erro codificando n\xFAmero: \"12A45\"",
     true, TConvertError::BadNumber},
    {"NumDotWithoutLayoutSeparatorFails", 'N', 6, 2, "", "", "ABC.DE", "Erro codificando", true,
     TConvertError::BadNumber},
    {"NumImpliedDotFails", 'N', 6, 2, "", "", "0012.3", "Erro codificando", true,
     TConvertError::BadNumber},
    {"NumOtherSeparatorFails", 'N', 8, 2, "", ",", "00012.50", "Erro codificando", true,
     TConvertError::BadNumber},
    {"NumSecondSeparatorFails", 'N', 8, 2, "", ",", "0,012,50", "Erro codificando", true,
     TConvertError::BadNumber},
    {"NumSignAloneFails", 'N', 4, 0, "", "", "   -", "Erro codificando", true,
     TConvertError::BadNumber},
    {"NumSignAfterDigitsFails", 'N', 5, 0, "", "", "0012-", "Erro codificando", true,
     TConvertError::BadNumber},
    {"NumTwoSignsFails", 'N', 5, 0, "", "", "--012", "Erro codificando", true,
     TConvertError::BadNumber},
    {"NumControlByteInsideIsABlank", 'N', 5, 0, "", "", "12\t45", "12\t45"},
    // what real files hold stays read: signs before the digits, blanks
    // around and between them, the layout's separator
    {"NumMinusSign", 'N', 8, 2, "", "", "-0001250", "-00012,50"},
    {"NumPlusSign", 'N', 5, 0, "", "", "+0012", "+0012"},
    {"NumSignAfterBlanks", 'N', 6, 0, "", "", "  -125", "-125"},
    {"NumSignedWithLayoutSeparator", 'N', 8, 2, "", ",", "  -12,50", "-12,50"},
    {"NumLayoutSeparatorWithoutDecimals", 'N', 5, 0, "", ",", "12,50", "12,50"},
    {"NumLowerCaseUnconverted", 'n', 4, 2, "", "", " 12 ", " 12 "},
    // alphabetic keeps blanks
    {"AlphaKeepsBlanks", 'A', 6, 0, "", "", "AB    ", "AB    "},
    // dates
    {"Date", 'D', 8, 0, "ddmmyyyy", "", "25122020", "25/12/2020"},
    {"DateZeros", 'D', 8, 0, "ddmmyyyy", "", "00000000", ""},
    {"DateBlanks", 'D', 8, 0, "ddmmyyyy", "", "        ", ""},
    {"DateNines", 'D', 8, 0, "ddmmyyyy", "", "99999999",
     "Erro codificando data: \"99999999\". " + W1252("Índice do campo=1"), true,
     TConvertError::BadDate},
    {"DateNineYear", 'D', 8, 0, "ddmmyyyy", "", "09099999", "09/09/9999"},
    {"DateSlashesSkipped", 'D', 10, 0, "dd/mm/yyyy", "", "25x12y2020", "25/12/2020"},
    {"DateTwoDigitYear", 'D', 6, 0, "ddmmyy", "", "251220", "25/12/2020"},
    {"DateOneDigitYear", 'D', 5, 0, "ddmmy", "", "01015", "01/01/2005"},
    {"DateUpperCaseFormat", 'D', 8, 0, "YYYYMMDD", "", "20201225", "25/12/2020"},
    {"DateNoYearFails", 'D', 4, 0, "ddmm", "", "2512", "Erro codificando data: ", true,
     TConvertError::BadDate},
    {"DateNoYearZeros", 'D', 4, 0, "ddmm", "", "0000", ""},
    {"DateNoYearNines", 'D', 4, 0, "ddmm", "", "0909", ""},
    {"DateEmptyFormat", 'D', 8, 0, "", "", "25122020", ""},
    {"DateBlankInFormat", 'D', 8, 0, "dd mm", "", "25 12", "Formato de data desconhecido (dd mm)",
     true, TConvertError::UnknownDateFormat},
    {"DateShortRaw", 'D', 4, 0, "ddmmyyyy", "", "2512", "Valor do tipo data inconsistente", true,
     TConvertError::ShortDate},
    {"DateMonth13", 'D', 8, 0, "ddmmyyyy", "", "01132020", "Erro codificando data: \"01132020\"",
     true, TConvertError::BadDate},
    {"DateApril31", 'D', 8, 0, "ddmmyyyy", "", "31042020", "Erro codificando data: ", true,
     TConvertError::BadDate},
    {"DateFeb29Leap", 'D', 8, 0, "ddmmyyyy", "", "29022024", "29/02/2024"},
    {"DateFeb29NotLeap", 'D', 8, 0, "ddmmyyyy", "", "29022023", "Erro codificando data: ", true,
     TConvertError::BadDate},
    {"DateYearZero", 'D', 8, 0, "ddmmyyyy", "", "01010000", "Erro codificando data: ", true,
     TConvertError::BadDate},
    {"DateLettersFail", 'D', 8, 0, "ddmmyyyy", "", "AB122020", "Erro codificando data: ", true,
     TConvertError::BadDate},
    {"DateLetterRepeats", 'D', 8, 0, "ddyyyydd", "", "12202034", "Erro codificando data: ", true,
     TConvertError::BadDate},
    {"DateLowerCaseFormatLetterUnconverted", 'd', 8, 0, "ddmmyyyy", "", "25122020", "25122020"},
};
// The case name becomes part of the test's name, so GoogleTest needs it unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(ConvertValue, Convert, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// What check calls a blank-padded number: blanks beside or between digits;
// a field of blanks only is no number, and zeros are no blanks.
TEST(ConvertValue, NumberHasBlanks) {
  // The tab shows that control bytes count as blanks, and the E9 bytes that high bytes do not,
  // though they are negative where char is signed. The rows of 16 and 17 characters put blanks in
  // the second half and in the very last byte, where a scan by blocks could miss them.
  const std::pair<const char*, bool> cases[] = {{" 1234", true},
                                                {"1234 ", true},
                                                {"12 34", true},
                                                {"    5", true},
                                                {"\t123", true},
                                                {"01234", false},
                                                {"     ", false},
                                                {"", false},
                                                {"-0012", false},
                                                {"0000000012345678", false},
                                                {"00000000123 5678", true},
                                                {"         12345678", true},
                                                {"1234567812345678 ", true},
                                                {"\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9", false}};
  for (const auto& [raw, blanks] : cases) EXPECT_EQ(NumberHasBlanks(raw), blanks) << raw;
}

// The whole message of each failure, control bytes of the raw text escaped.
TEST(ConvertValue, FailureMessages) {
  TParams params;
  TDetailParams rec;
  rec.Fields.push_back({"FIX", 1, 0, '\0', false});
  rec.Fields.push_back({"V", 8, 0, 'D', true});
  std::string out;
  params.DateFormat = "ddmmyyyy";
  // The literal is split because a hex escape takes every hex digit after it, so the 122020 would
  // run into \x1b. The length of 8 is one digit, the escape byte and six digits, which fills the
  // format exactly and gets past the length check.
  EXPECT_EQ(ConvertValue(params, rec, 1,
                         std::string_view("3\x1b"
                                          "122020",
                                          8),
                         PtBr(), out)
                .Message(),
            "Erro codificando data: \"3\\x1B122020\". " + W1252("Índice do campo=1"));
  // Three characters cannot fill the eight of ddmmyyyy, and this message quotes neither the value
  // nor the index.
  EXPECT_EQ(ConvertValue(params, rec, 1, "251", PtBr(), out).Message(),
            "Valor do tipo data inconsistente");
  // The letter a is no date letter, so the format is at fault and is quoted in place of the value,
  // which would be a good date under ddmmyyyy.
  params.DateFormat = "ddmmaaaa";
  EXPECT_EQ(ConvertValue(params, rec, 1, "25122020", PtBr(), out).Message(),
            "Formato de data desconhecido (ddmmaaaa)");
  // A result built by default stands for success and has no text.
  EXPECT_EQ(TConvertResult{}.Message(), "");
}

TEST(ConvertValue, ValidDates) {
  // Years run from 1 to 9999. A century year is a leap year only if 400 divides it, hence 2000
  // passes and 1900 does not.
  struct {
    int year, month, day;
    bool valid;
  } cases[] = {
      {2024, 2, 29, true},
      {2023, 2, 29, false},
      {2000, 2, 29, true},
      {1900, 2, 29, false},
      {2023, 4, 30, true},
      {2023, 4, 31, false},
      {2023, 12, 31, true},
      {2023, 1, 32, false},
      {2023, 1, 0, false},
      {2023, 0, 1, false},
      {2023, 13, 1, false},
      {1, 1, 1, true},
      {9999, 12, 31, true},
      {0, 1, 1, false},
      {10000, 1, 1, false},
      {-1, 1, 1, false},
      // one byte would hold these as day 1 and month 1
      {2023, 1, 257, false},
      {2023, 257, 1, false},
      {2023, 1, -255, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidDate(c.year, c.month, c.day), c.valid)
        << c.year << "-" << c.month << "-" << c.day;
}

// The same string takes each result in turn, so FormatDate has to replace what it held rather than
// add to it.
TEST(ConvertValueLocale, IsoAndPatterns) {
  std::string out;
  FormatDate("yyyy-MM-dd", 2020, 1, 5, out);
  EXPECT_EQ(out, "2020-01-05");
  // Single letters give the number without a leading zero, and yy keeps the last two digits: 2005
  // becomes 05.
  FormatDate("d/M/yy", 2005, 3, 7, out);
  EXPECT_EQ(out, "7/3/05");
  // Text in single quotes is copied without its quotes, and its letter d is not read as a day.
  FormatDate("dd 'de' MM", 2005, 3, 7, out);
  EXPECT_EQ(out, "07 de 03");
  TParams p;
  TDetailParams rec;
  // Two decimals and no layout separator: the point goes before the last two digits, and the
  // leading zeros stay.
  rec.Fields.push_back({"V", 10, 2, 'N', true});
  ASSERT_TRUE(ConvertValue(p, rec, 0, "0000012345", TLocaleSettings::Iso(), out).Ok());
  EXPECT_EQ(out, "00000123.45");
}

// A short year is added to the millennium of CurrentYear, not matched to the nearest century: 98
// gives 2098 under 2026, although 1998 lies closer.
TEST(ConvertValueLocale, CurrentMillennium) {
  TParams p;
  p.DateFormat = "ddmmyy";
  TDetailParams rec;
  rec.Fields.push_back({"D", 6, 0, 'D', true});
  TLocaleSettings s = PtBr();
  s.CurrentYear = 2026;
  std::string out;
  ASSERT_TRUE(ConvertValue(p, rec, 0, "010198", s, out).Ok());
  EXPECT_EQ(out, "01/01/2098");
  // The first year of the next millennium moves the base to 3000, so the same six digits now give
  // 3098.
  s.CurrentYear = 3001;
  ASSERT_TRUE(ConvertValue(p, rec, 0, "010198", s, out).Ok());
  EXPECT_EQ(out, "01/01/3098");
}

}  // namespace
