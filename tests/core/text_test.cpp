/*
 * Checks the text helpers against fixed inputs: splitting layout text into lines, reading
 * integers, converting between Windows-1252 and UTF-8, and wording a Problem. The line and integer
 * checks are mostly tables, where a new case is one more row. The integer reader is also compared
 * with a small model written here, over many short texts. The tests share no state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "text/cp1252.h"
#include "text/intconv.h"
#include "text/linereader.h"
#include "text/problem.h"

using namespace ravelin;

namespace {

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// gtest finds this through the argument's namespace, so it must stay beside LineCase; a failing
// case is then told by its name and not as a dump of its bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class LineReaderTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTable, Splits) {
  EXPECT_EQ(SplitLayoutLines(GetParam().bytes), GetParam().lines);
}

// CR ends a line, with or without an LF after it; an LF on its own is text. A terminator at the
// very end adds no empty line, yet a lone CR LF is one empty line. Ctrl-Z stops the reading: what
// precedes it on its line still counts, as b does here.
const LineCase kLines[] = {
    {"CrLf", "a\r\nb\r\n", {"a", "b"}},
    {"NoFinalTerminator", "a\r\nb", {"a", "b"}},
    {"CrAlone", "a\rb\r", {"a", "b"}},
    {"LoneLfStaysInLine", "a\nb\n", {"a\nb\n"}},
    {"LfCrEndsAtCr", "a\n\rb", {"a\n", "b"}},
    {"EmptyLineInMiddle", "a\r\n\r\nb", {"a", "", "b"}},
    {"CtrlZEndsFile", "a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
    {"CtrlZAtStart",
     "\x1a"
     "abc",
     {}},
    {"Empty", "", {}},
    {"OnlyCrLf", "\r\n", {""}},
};
// The name becomes part of the test's name, so it must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Text, LineReaderTable, ::testing::ValuesIn(kLines),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(IntConv, Table) {
  struct {
    const char* text;
    std::optional<int> value;
  } cases[] = {{"0", 0},
               {"42", 42},
               {"  7", 7},
               {"-12", -12},
               {"+3", 3},
               {"2147483647", 2147483647},
               {"-2147483648", INT32_MIN},
               {"2147483648", {}},
               {"", {}},
               {" ", {}},
               {"7 ", {}},
               {"1.0", {}},
               {"x", {}},
               {"-", {}},
               {"99999999999999999999", {}},
               // where a library reader differs from what layouts accept
               {"+-3", {}},
               {"-+3", {}},
               {"--3", {}},
               {"+", {}},
               {"- 3", {}},
               {"\t3", {}},
               {"0x10", {}},
               {"  +0000000000002147483647", 2147483647},
               {"-2147483649", {}},
               {"-0", 0}};
  for (const auto& c : cases) {
    auto v = TryStrToInt(c.text);
    EXPECT_EQ(v.has_value(), c.value.has_value()) << c.text;
    // A mismatch in presence is already told above; only two present values can be compared.
    if (v && c.value) {
      EXPECT_EQ(*v, *c.value) << c.text;
    }
  }
}

// Every text of up to 5 characters from a small alphabet reads as blanks,
// one optional sign and digits only, digit by digit.
TEST(IntConv, ShortTextsAsDigitByDigit) {
  auto model = [](std::string_view s) -> std::optional<int> {
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string_view::npos) return std::nullopt;
    const bool negative = s[i] == '-';
    if (s[i] == '+' || s[i] == '-') ++i;
    if (i == s.size()) return std::nullopt;
    // Five characters hold at most 99999, so neither v nor the cast can overflow and the model
    // needs no range check.
    long long v = 0;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return static_cast<int>(negative ? -v : v);
  };
  const std::string alphabet = " +-09a.";
  std::string s;
  std::function<void()> walk = [&] {
    EXPECT_EQ(TryStrToInt(s), model(s)) << '"' << s << '"';
    // The check comes before the stop, so texts of exactly 5 characters are covered too: 1 + 7 +
    // 49 + 343 + 2401 + 16807 = 19608 texts.
    if (s.size() == 5) return;
    for (char c : alphabet) {
      s.push_back(c);
      walk();
      s.pop_back();
    }
  };
  walk();
}

TEST(IntConv, MessagesAndDefault) {
  try {
    StrToInt("10.");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'10.' is not a valid integer value");
  }
  EXPECT_EQ(StrToIntDef("abc", 1), 1);
  EXPECT_EQ(StrToIntDef("5", 1), 5);
}

TEST(Cp1252, RoundTripsEveryByte) {
  std::string all;
  // Starts at 1, leaving NUL out; bytes the code page assigns no character, such as 0x81, must
  // survive the trip too.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Starts false, so the check below proves that the conversion sets it.
  bool ok = false;
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all), &ok), all);
  EXPECT_TRUE(ok);
}

TEST(Cp1252, KnownMappingsAndFailures) {
  EXPECT_EQ(W1252("Numérico"), "Num\xE9rico");
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
  bool ok = true;
  EXPECT_EQ(Utf8ToCp1252("\xE2\x9C\x93", &ok), "?");  // check mark: not in the code page
  EXPECT_FALSE(ok);
  EXPECT_EQ(Utf8ToCp1252("a\xC3", &ok), "a?");  // truncated sequence
  EXPECT_FALSE(ok);
  EXPECT_TRUE(SameTextCp1252("l\xF3gico", "L\xD3GICO"));
  EXPECT_FALSE(SameTextCp1252("a", "b"));
}

TEST(Problem, FormatsKnownParts) {
  Problem p{"x.rvl", 3, 0, "", "Parameter not found"};
  EXPECT_EQ(p.Format(), "x.rvl, linha 3: Parameter not found");
  Problem q{"d.ret", 2, 15, "VALOR", "Data error"};
  EXPECT_EQ(q.Format(), "d.ret, linha 2, coluna 15, campo VALOR: Data error");
  EXPECT_EQ(Problem{}.Format(), "");
}

// Lines and columns past 2^31 are told as they are; a failure inside a
// field keeps the decoder's words first.
TEST(Problem, SixtyFourBitLinesAndTheDecodersWords) {
  EXPECT_EQ(Problem("d.ret", 2147483701, 0, "", "Detail X not found").Format(),
            "d.ret, linha 2147483701: Detail X not found");
  Problem wide("d.ret", 5000000000, 3000000000, "V", "o n\xFAmero");
  wide.ColumnEnd = 3000000004;
  EXPECT_EQ(wide.Format(),
            "d.ret, linha 5000000000, colunas 3000000000-3000000004, campo V: "
            "o n\xFAmero");
  Problem field("d.ret", 2147483701, 15, "DT", "Valor do tipo data inconsistente");
  // InField moves the place to the front and ends it with a line break, so the field's name opens
  // the next line.
  field.InField = true;
  EXPECT_EQ(field.Format(),
            "d.ret: Erro na linha 2147483701, coluna 15:\r\ncampo DT: Valor do tipo data "
            "inconsistente");
  field.Field.clear();
  field.File.clear();
  EXPECT_EQ(field.Format(),
            "Erro na linha 2147483701, coluna 15:\r\nValor do tipo data inconsistente");
}

}  // namespace
