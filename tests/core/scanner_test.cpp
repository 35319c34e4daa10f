/*
 * Checks how the scanner splits text into tokens, by kind and by text. A table runs each input
 * through one helper that sets the separators and identifier characters before scanning; the tests
 * after it set up their own scanner to check access by index, the default settings and a separator
 * that could also begin a hex number. The last one uses the helper on a line longer than 65,535
 * bytes.
 */
#include "cmdparse/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ravelin;

namespace {

// The defaulted comparison lets whole token vectors be compared at once, so a missing or extra
// token fails as a wrong one does.
struct Tok {
  TTokenKind kind;
  std::string text;
  bool operator==(const Tok&) const = default;
};

struct Case;
void PrintTo(const Case& c, std::ostream* os);

// Used by GoogleTest when two token lists differ. The brackets make an empty text or a trailing
// line feed visible.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << int(t.kind) << ":[" << t.text << "]";
}

// Both settings must be in place before Scan, since they decide how each character is classed. The
// texts are copied into strings so that the result outlives the local scanner.
std::vector<Tok> ScanWithParserSettings(const std::string& text) {
  TScanner s;
  s.SetSeparators(";,=?[]");
  s.SetIdentChars("._#");
  s.Scan(text);
  std::vector<Tok> out;
  for (int i = 0; i < s.TokenCount(); ++i)
    out.push_back({s.Token(i)->Kind, std::string(s.TokenText(i))});
  return out;
}

// The input is a std::string rather than a char pointer so that it can hold a zero byte, given
// with an explicit length.
struct Case {
  const char* name;
  std::string input;
  std::vector<Tok> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ScannerTable : public ::testing::TestWithParam<Case> {};

TEST_P(ScannerTable, Tokens) {
  EXPECT_EQ(ScanWithParserSettings(GetParam().input), GetParam().expected);
}

// A sign joins the number at the start or after a separator, but only before a digit: N=-5 gives
// -5, while a-5 gives three tokens. As the dot may begin an identifier here, 10.x splits into 10
// and .x, yet a leading zero takes the dot and gives the float \"0.\". Block comments count nested
// braces and lose the outer pair; line comments keep their slashes and line feed. At the end of
// the input an unclosed comment or double-quoted string yields no token, whereas a single quote
// cut off by a line feed becomes a symbol.
const Case kCases[] = {
    {"KeyValues",
     "KEY=\"a b\";N=-5,X=9.2",
     {{tkIdentifier, "KEY"},
      {tkSeparator, "="},
      {tkString, "a b"},
      {tkSeparator, ";"},
      {tkIdentifier, "N"},
      {tkSeparator, "="},
      {tkInteger, "-5"},
      {tkSeparator, ","},
      {tkIdentifier, "X"},
      {tkSeparator, "="},
      {tkFloat, "9.2"}}},
    {"NoSignAfterIdentifier", "a-5", {{tkIdentifier, "a"}, {tkSymbol, "-"}, {tkInteger, "5"}}},
    {"SignAtStart", "+7", {{tkInteger, "+7"}}},
    {"SignNeedsDigit", "=-x", {{tkSeparator, "="}, {tkSymbol, "-"}, {tkIdentifier, "x"}}},
    {"HashBeginsIdentifier",
     "a#b #32",
     {{tkIdentifier, "a"}, {tkIdentifier, "#b"}, {tkIdentifier, "#32"}}},
    {"IntegerDotLetter", "10.x", {{tkInteger, "10"}, {tkIdentifier, ".x"}}},
    {"ZeroDotLetter", "0.x", {{tkFloat, "0."}, {tkIdentifier, "x"}}},
    {"ZeroDigits", "007", {{tkInteger, "007"}}},
    {"HexZeroX", "0x1F;", {{tkHexNumber, "0x1F"}, {tkSeparator, ";"}}},
    {"HexDollar", "$1F", {{tkHexNumber, "$1F"}}},
    {"DollarSemicolon", "$;", {{tkSymbol, "$;"}}},
    {"Operators",
     "<> <= >= || < | >",
     {{tkOperator, "<>"},
      {tkOperator, "<="},
      {tkOperator, ">="},
      {tkOperator, "||"},
      {tkOperator, "<"},
      {tkOperator, "|"},
      {tkOperator, ">"}}},
    {"DoubleEqualsIsTwoSeparators", "==", {{tkSeparator, "="}, {tkSeparator, "="}}},
    {"NestedBlockComment", "{a{b}c}", {{tkBlockComment, "a{b}c"}}},
    {"UnterminatedBlockComment", "A {x", {{tkIdentifier, "A"}}},
    {"LineCommentToEndYieldsNothing", "A // rest", {{tkIdentifier, "A"}}},
    {"LineCommentEndsAtLF",
     "A //c\nB",
     {{tkIdentifier, "A"}, {tkLineComment, "//c\n"}, {tkIdentifier, "B"}}},
    {"UnterminatedStringDropped",
     "A=1;\"abc",
     {{tkIdentifier, "A"}, {tkSeparator, "="}, {tkInteger, "1"}, {tkSeparator, ";"}}},
    {"SingleQuotedString", "'x y'", {{tkString, "x y"}}},
    {"SingleQuoteStopsAtLF", "'ab\ncd", {{tkSymbol, "'ab"}, {tkIdentifier, "cd"}}},
    {"DoubleQuoteKeepsLF", "\"a\nb\"", {{tkString, "a\nb"}}},
    {"EmptyString", "\"\"", {{tkString, ""}}},
    {"AccentedLetterIsSymbol", "\xE9", {{tkSymbol, "\xE9"}}},
    {"AccentedLetterInside",
     "A\xE9;",
     {{tkIdentifier, "A"}, {tkSymbol, "\xE9"}, {tkSeparator, ";"}}},
    {"ByteZeroEndsScan", std::string("A B\0C D", 7), {{tkIdentifier, "A"}, {tkIdentifier, "B"}}},
    {"Empty", "", {}},
    {"WhitespaceOnly", " \t\r\n ", {}},
    {"NumberAtEnd", "A=12", {{tkIdentifier, "A"}, {tkSeparator, "="}, {tkInteger, "12"}}},
};

// Each case name ends up in a test name, so it has to be unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Scanner, ScannerTable, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Scanner, Accessors) {
  TScanner s;
  s.SetSeparators(";");
  s.Scan("abc;def");
  ASSERT_EQ(s.TokenCount(), 3);
  // An index outside the list, on either side, gives a null pointer, so a caller may look one
  // token ahead if it checks the result.
  EXPECT_EQ(s.Token(3), nullptr);
  EXPECT_EQ(s.Token(-1), nullptr);
  EXPECT_TRUE(s.IsEnd(3));
  EXPECT_FALSE(s.IsEnd(2));
  // The comparison ignores case but needs the full length: \"AB\" does not match the token abc.
  EXPECT_TRUE(s.TokenIs(*s.Token(0), "ABC"));
  EXPECT_FALSE(s.TokenIs(*s.Token(0), "AB"));
  // Start is a byte offset from zero into the scanned text: \"abc;\" fills 0 to 3, so def begins
  // at 4.
  EXPECT_EQ(s.Token(2)->Start, 4u);
  EXPECT_EQ(s.Token(2)->Len, 3u);
  s.Clear();
  EXPECT_EQ(s.TokenCount(), 0);
}

TEST(Scanner, DefaultSettingsHaveNoSeparators) {
  TScanner s;  // no separators, identifiers of letters only
  s.Scan("a_b;");
  // The four tokens are a, the underscore, b and the semicolon. With the parser's settings the
  // underscore would have stayed inside one identifier and the semicolon would have been a
  // separator.
  ASSERT_EQ(s.TokenCount(), 4);
  EXPECT_EQ(s.Token(1)->Kind, tkSymbol);
  EXPECT_EQ(s.TokenText(1), "_");
  EXPECT_EQ(s.Token(3)->Kind, tkSymbol);
}

TEST(Scanner, HexPrefixAsSeparatorStepsBack) {
  TScanner s;
  s.SetSeparators("$");
  s.Scan("$1G $");
  // "$1" would be hex digits, but a separator prefix hands back all but the "$".
  ASSERT_GE(s.TokenCount(), 2);
  EXPECT_EQ(s.Token(0)->Kind, tkSeparator);
  EXPECT_EQ(s.TokenText(0), "$");
  // Scanning resumes right after the \"$\", so the 1 is read again as a plain integer. In the
  // table \"$\" is no separator, and $1F stays one hex number.
  EXPECT_EQ(s.Token(1)->Kind, tkInteger);
  EXPECT_EQ(s.TokenText(1), "1");
}

TEST(Scanner, LongLinesKeepTheirOffsets) {
  // Offsets past 65,535 must neither wrap nor be misread.
  std::string text = "A=\"" + std::string(70000, 'x') + "\";B=2";
  auto toks = ScanWithParserSettings(text);
  ASSERT_EQ(toks.size(), 7u);
  EXPECT_EQ(toks[2].text.size(), 70000u);
  // B lies at offset 70005. Held in 16 bits that would become 4469, inside the long string, and
  // the token would read as \"x\".
  EXPECT_EQ(toks[4].text, "B");
  EXPECT_EQ(toks[6].text, "2");
}

}  // namespace
