/*
 * Checks how TcmdListParser splits a line of key=value items into groups, and what those groups
 * answer afterwards. A comma ends a group, which bears the name of its first key, while a
 * semicolon parts the items inside it. Tables of lines go through Parse and then Describe, which
 * flattens the groups to text, once for lines that parse and once for lines that raise
 * ESyntaxError. The later tests look values up by key and cut them back out of the line by the
 * offsets kept in each item.
 */
#include "cmdparse/cmdlistparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ravelin;

namespace {

// Groups as "NAME(key=value,key=value)" for compact expectations.
std::vector<std::string> Describe(const TcmdListParser& p) {
  std::vector<std::string> out;
  for (int g = 0; g < p.Count(); ++g) {
    const TcmdGroup& grp = p.Groups(g);
    std::string s = grp.Name + "(";
    for (std::size_t i = 0; i < grp.Items.size(); ++i)
      s += (i ? "," : "") + grp.Items[i].Name + "=" + grp.Items[i].Value;
    out.push_back(s + ")");
  }
  return out;
}

struct Case {
  const char* name;
  std::string line;
  // Expected groups in Describe's form; an empty list means that Parse leaves no group.
  std::vector<std::string> groups;
};

// GoogleTest finds this overload through the namespace of Case and prints the name on a failure
// instead of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ParserOk : public ::testing::TestWithParam<Case> {};

TEST_P(ParserOk, Groups) {
  TcmdListParser p;
  p.Parse(GetParam().line);
  EXPECT_EQ(Describe(p), GetParam().groups);
}

// One token after a value is taken as the separator, whatever it is: in "A=1 2 B=3" the 2 stands
// where a semicolon would, so B joins group A. Quoted text without a key becomes an item named
// link.
const Case kOk[] = {
    {"TwoGroups", "A=1,B=2", {"A(A=1)", "B(B=2)"}},
    {"FieldGroup",
     "FIELD=NOME;SIZE=9.2;FORMAT=N;OBSERV=\"Tipo\"",
     {"FIELD(FIELD=NOME,SIZE=9.2,FORMAT=N,OBSERV=Tipo)"}},
    {"TrailingComma", "A=1,", {"A(A=1)"}},
    {"AnyTokenSeparatesItems", "A=1 2 B=3", {"A(A=1,B=3)"}},
    {"Bracket", "A=[x]", {"A(A=x)"}},
    {"BracketWithValue", "A=[x=y]", {"A(A=x)"}},
    {"LinkItem", "A=1;\"t\"", {"A(A=1,link=t)"}},
    {"LeadingNumberSkipped", "5,A=1", {"A(A=1)"}},
    {"DoubleComma", "A=1,,B=2", {"A(A=1)", "B(B=2)"}},
    {"BlockCommentGroup", "{c}", {"c(link=c)"}},
    {"Empty", "", {}},
    {"SingleQuotes", "LINEID='1'", {"LINEID(LINEID=1)"}},
    {"CommentAtEnd", "A=1 // note", {"A(A=1)"}},
    {"BlanksAndTabs", " A = 1 ;\tB = 2 ", {"A(A=1,B=2)"}},
    {"HashValue", "TEXT=#48;SIZE=3", {"TEXT(TEXT=#48,SIZE=3)"}},
};
INSTANTIATE_TEST_SUITE_P(Parser, ParserOk, ::testing::ValuesIn(kOk),
                         [](const auto& p) { return std::string(p.param.name); });

struct ErrCase {
  const char* name;
  std::string line;
  std::vector<std::string> groupsAfter;  // state of Groups after the failure
};

void PrintTo(const ErrCase& c, std::ostream* os) {
  *os << c.name;
}

class ParserError : public ::testing::TestWithParam<ErrCase> {};

TEST_P(ParserError, RaisesSyntaxErrorAndKeepsPartialGroups) {
  // Declared outside the try block so that the groups built before the throw can still be read
  // after it.
  TcmdListParser p;
  try {
    p.Parse(GetParam().line);
    FAIL() << "no error";
  } catch (const ESyntaxError& e) {
    EXPECT_STREQ(e.what(), "Syntax error in command line");
  }
  EXPECT_EQ(Describe(p), GetParam().groupsAfter);
}

// An item joins its group before its value is known, so a failure leaves it half filled: "A=1 2"
// takes the 2 as separator, finds nothing after it and keeps an item with neither name nor value.
const ErrCase kErrors[] = {
    {"TrailingSemicolon", "A=1;", {"A(A=1,=)"}},
    {"KeyAlone", "A", {"A(A=)"}},
    {"EqualsLast", "A=", {"A(A=)"}},
    {"ValueThenOneToken", "A=1 2", {"A(A=1,=)"}},
    {"UnclosedBracket", "A=[x", {"A(A=x)"}},
    {"BracketWithoutIdentifier", "A=[1]", {"A(A=)"}},
    {"SecondGroupFails", "A=1,B", {"A(A=1)", "B(B=)"}},
    {"BlankInName", "FIELD=NO ME;SIZE=1", {"FIELD(FIELD=NO,link=SIZE)"}},
};
INSTANTIATE_TEST_SUITE_P(Parser, ParserError, ::testing::ValuesIn(kErrors),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ParserLookups, ValueByKeyIgnoresCase) {
  TcmdListParser p;
  p.Parse("FIELD=NOME;SIZE=9.2;FORMAT=N;OBSERV=\"Tipo\"");
  const TcmdGroup& g = p.Groups(0);
  EXPECT_TRUE(g.IsNamed("field"));
  EXPECT_EQ(g.Value("format"), "N");
  EXPECT_EQ(g.Value("FoRmAt"), "N");
  EXPECT_EQ(g.Value("SIZE"), "9.2");
  EXPECT_EQ(g.IndexOf("observ"), 3);
  EXPECT_EQ(g.IndexOf("missing"), -1);
  EXPECT_EQ(g.ItemCount(), 4);
  EXPECT_THROW(g.Value("missing"), ESyntaxError);
  EXPECT_EQ(g.ValueDef("missing", "dflt"), "dflt");
}

TEST(ParserLookups, EmptyKeyNeedsExactlyOneItem) {
  TcmdListParser p;
  p.Parse("A=1;B=2,C=3");
  try {
    // Group 0 holds A and B, so an empty key picks neither: Value throws and ValueDef gives its
    // default. Group 1 holds C alone and answers 3.
    p.Groups(0).Value("");
    FAIL();
  } catch (const ESyntaxError& e) {
    EXPECT_STREQ(e.what(), "Parameter not found");
  }
  EXPECT_EQ(p.Groups(0).ValueDef("", "d"), "d");
  EXPECT_EQ(p.Groups(1).Value(""), "3");
}

// E7 and E3 are the Windows-1252 bytes of two accented small letters, C7 and C3 those of their
// capitals; folding ASCII alone would leave the names unequal.
TEST(ParserLookups, AccentedKeysFoldCase) {
  TcmdGroup g;
  g.Name = "A\xE7\xE3o";
  EXPECT_TRUE(g.IsNamed("A\xC7\xC3O"));
}

TEST(ParserLookups, ParseReplacesEarlierGroups) {
  TcmdListParser p;
  EXPECT_EQ(p.Count(), 0);
  p.Parse("A=1,B=2");
  p.Parse("C=3");
  EXPECT_EQ(Describe(p), std::vector<std::string>{"C(C=3)"});
}

}  // namespace

namespace {

// Each item's value as it stands in the line, delimiters included, and a
// group's values from its first to its last: what a writer copies back.
TEST(Parser, ValuesAsWritten) {
  struct {
    std::string line;
    std::vector<std::string> written;  // per item, "|" between groups
  } cases[] = {
      {"A=1;B=\"x y\";C='z'", {"1", "\"x y\"", "'z'", "|1;B=\"x y\";C='z'"}},
      {"T=#48 ; K = [a=b]", {"#48", "[a=b]", "|#48 ; K = [a=b]"}},
      {"A=1;\"t\",B={c}", {"1", "\"t\"", "|1;\"t\"", "{c}", "|{c}"}},
  };
  for (const auto& c : cases) {
    TcmdListParser p;
    p.Parse(c.line);
    std::vector<std::string> got;
    for (int g = 0; g < p.Count(); ++g) {
      // The offsets count from the start of the parsed line and the end is exclusive: in "A=1;..."
      // the 1 spans 2 to 3. They mean nothing against another string.
      for (const TcmdItem& item : p.Groups(g).Items)
        got.push_back(c.line.substr(item.WrittenBegin, item.WrittenEnd - item.WrittenBegin));
      got.push_back("|" + std::string(p.Groups(g).WrittenValues(c.line)));
    }
    EXPECT_EQ(got, c.written) << c.line;
  }
}

// A line feed inside quotes or braces does not count, but the search must go on past it: the
// fourth line has a quoted one and then a bare one. The line feed that ends a // comment counts
// too.
TEST(Parser, BareLineFeed) {
  struct {
    const char* line;
    bool bare;
  } cases[] = {
      {"A=1\nB=2", true},     {"A=\"x\ny\"", false},   {"A={x\ny}", false},
      {"A=\"x\ny\"\n", true}, {"A=1 // c\nB=2", true}, {"A=1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasBareLineFeed(c.line), c.bare) << c.line;
}

}  // namespace
