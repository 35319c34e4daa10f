/*
 * Checks which problems LintLayout reports for a layout text, in which order, and which line,
 * record type and field each one names. The layouts are mostly built in memory: one settings line,
 * then record types put together by small helpers, so that a case differs from a clean layout by
 * little more than the fault it is about. Table cases flatten the problems to short texts and
 * compare prefixes, while the later tests read the Problem members where the place matters more
 * than the wording. Nearly all expectations hold line numbers, so adding or moving a record type
 * in a layout shifts them.
 */
#include "check/lint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/cp1252.h"
#include "text/fileio.h"

using namespace ravelin;

namespace {

const std::string kHeader =
    "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"CRLF\"\r\n";
const std::string kHead =
    "LINEID=\"0\",LINENAME=\"HEADER\",POSITION=0,CLASS=0,GROUP=\"\",LINESIZE=3,"
    "TEXT=\"0\";SIZE=1;OBSERV=\"\",FIELD=A;SIZE=2;FORMAT=A;OBSERV=\"\"\r\n";
// Clean by the same sums as the header record. RecordTypesMatchedByTheirLine searches this text
// for "LINESIZE=3" to spoil it, so a change of size here must be made there too.
const std::string kTrail =
    "LINEID=\"9\",LINENAME=\"TRAILER\",POSITION=0,CLASS=2,GROUP=\"\",LINESIZE=3,"
    "TEXT=\"9\";SIZE=1;OBSERV=\"\",FIELD=Z;SIZE=2;FORMAT=N;OBSERV=\"\"\r\n";

// The line size is given by the caller and not summed from the entries, so a case can make the two
// disagree. Position counts from 0: with position 1 and entries Text("1", 1), Text("2", 1), the
// identifier "2" is looked for in the second byte.
std::string Detail(const std::string& id, const std::string& entries, int lineSize,
                   const std::string& name = "DETALHE", int position = 0) {
  // Nothing is escaped, so quotes inside the arguments would change the layout. The entries bring
  // the commas between them but none at either end; empty entries leave the line ending in
  // "LINESIZE=3," as RecordTypeWithoutFieldsKeepsItsPlace needs.
  return "LINEID=\"" + id + "\",LINENAME=\"" + name + "\",POSITION=" + std::to_string(position) +
         ",CLASS=1,GROUP=\"\",LINESIZE=" + std::to_string(lineSize) + "," + entries + "\r\n";
}
std::string Text(const std::string& t, int size) {
  // The size is written as given, not taken from the text, so Text("ABC", 2) declares 2 bytes for
  // 3 characters and still counts as 2 in the sum of the entries.
  return "TEXT=\"" + t + "\";SIZE=" + std::to_string(size) + ";OBSERV=\"\"";
}
// The size is a string because it may carry decimals or a sign: "3.4" is 3 digits of which 4 would
// be decimals, and "-2" is passed on as it stands.
std::string Field(const std::string& name, const std::string& size, char format) {
  return "FIELD=" + name + ";SIZE=" + size + ";FORMAT=" + std::string(1, format) + ";OBSERV=\"\"";
}

// A problem as "severity line field: message part" so a table reads easily.
std::vector<std::string> Lint(const std::string& bytes) {
  std::vector<std::string> out;
  // The index counts from 0 over fixed texts as well as fields, and is shown from 1; a negative
  // one means the problem belongs to no single entry and the number is left out. Messages come in
  // Windows-1252 and are turned to UTF-8 to match the literals of this source.
  for (const Problem& p : LintLayout("l.rvl", bytes))
    out.push_back(std::string(SeverityName(p.Level)) + " " + std::to_string(p.Line) +
                  (p.FieldIndex >= 0 ? " " + std::to_string(p.FieldIndex + 1) : "") + ": " +
                  Cp1252ToUtf8(p.Message));
  return out;
}

struct LintCase {
  const char* name;
  std::string layout;
  // An empty list demands a layout without problems. A prefix may stop early where the rest of the
  // wording is not the point, as "erro 2: " does for a layout the editor refuses.
  std::vector<std::string> problems;  // each a prefix of the problem, in order
};

// Without this a failing case would be shown by a dump of the struct. It has to stay in the
// namespace of LintCase, where gtest finds it by argument type.
void PrintTo(const LintCase& c, std::ostream* os) {
  *os << c.name;
}

class LintTable : public ::testing::TestWithParam<LintCase> {};

TEST_P(LintTable, FindsExactlyTheseProblems) {
  const LintCase& c = GetParam();
  const std::vector<std::string> got = Lint(c.layout);
  // Must end the test on a mismatch, since the loop below indexes the expected list by the number
  // of problems found.
  ASSERT_EQ(got.size(), c.problems.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i].substr(0, c.problems[i].size()), c.problems[i]) << got[i];
}

// Two bytes wide, so with a one-byte identifier text before it the entries sum to 3, the LINESIZE
// of most cases.
const std::string kA = Field("NOME", "2", 'A');

const LintCase kCases[] = {
    {"Clean", kHeader + kHead + Detail("1", Text("1", 1) + "," + kA, 3) + kTrail, {}},
    {"EntriesShortOfLineSize",
     kHeader + kHead + Detail("1", Text("1", 1) + "," + kA, 5) + kTrail,
     {"aviso 3: as entradas somam 3 bytes; LINESIZE declara 5."}},
    {"EntriesPastLineSize",
     kHeader + kHead + Detail("1", Text("1", 1) + "," + kA, 2) + kTrail,
     {"erro 3: as entradas somam 3 bytes; LINESIZE declara 2."}},
    {"LineSizeLeftAtOne",
     kHeader + kHead + Detail("1", Text("1", 1) + "," + kA, 1) + kTrail,
     {"aviso 3: LINESIZE ficou em 1 (o padrão)"}},
    {"IdentifierNotWhatTheLinesHold",
     kHeader + kHead + Detail("1", Text("2", 1) + "," + kA, 3) + kTrail,
     {"erro 3: as linhas deste tipo trazem \"2\" onde o identificador \"1\" é procurado."}},
    {"FieldOverTheIdentifier",
     kHeader + kHead + Detail("1", Field("TIPO", "1", 'A') + "," + kA, 3) + kTrail,
     {"aviso 3 1: o campo cobre as colunas do identificador (1-1)"}},
    {"IdentifierPastTheEntries",
     kHeader + kHead + Detail("1", Text("1", 1) + "," + kA, 3, "DETALHE", 5) + kTrail,
     {"erro 3: o identificador fica além do fim das entradas (3 bytes)."}},
    {"SameIdentifierTwice",
     kHeader + kHead + Detail("1", Text("1", 1) + "," + kA, 3) +
         Detail("1", Text("1", 1) + "," + kA, 3, "OUTRO") + kTrail,
     {"erro 4: tem o mesmo identificador \"1\" na mesma posição que o registro \"1 DETALHE\""}},
    {"EarlierTestMatchesEveryLaterLine",
     kHeader + kHead + Detail("1", Text("1", 1) + "," + kA, 3) +
         Detail("2", Text("1", 1) + "," + Text("2", 1) + "," + Field("X", "1", 'A'), 3, "OUTRO",
                1) +
         kTrail,
     {"erro 4: toda linha deste tipo passa no teste do registro \"1 DETALHE\""}},
    {"TypeWithoutIdentifierTakesEveryLaterLine",
     kHeader + kHead + Detail("", kA, 2, "LIVRE") + Detail("1", Text("1", 1) + "," + kA, 3) +
         kTrail,
     {"erro 4: toda linha deste tipo passa no teste do registro \" LIVRE\" (linha 3)",
      "erro 5: toda linha deste tipo passa no teste do registro \" LIVRE\" (linha 3)"}},
    {"FirstEarlierTestAcrossPlaces",
     kHeader + kHead + Detail("2", Text("1", 1) + "," + Text("2", 1) + "," + kA, 4, "B", 1) +
         Detail("1", Text("1", 1) + "," + Text("2", 1) + "," + kA, 4, "C") +
         Detail("1", Text("1", 1) + "," + Text("2", 1) + "," + kA, 4, "D") + kTrail,
     {"erro 4: toda linha deste tipo passa no teste do registro \"2 B\" (linha 3)",
      "erro 5: toda linha deste tipo passa no teste do registro \"2 B\" (linha 3)"}},
    {"NameTwiceAndNamesThatDifferInCase",
     kHeader + kHead +
         Detail("1", Text("1", 1) + "," + kA + "," + kA + "," + Field("Nome", "2", 'A'), 7) +
         kTrail,
     {"aviso 3 3: o nome já é usado pelo campo 2", "aviso 3 4: o nome difere do campo 2 \"NOME\""}},
    {"NumericDecimals",
     kHeader + kHead +
         Detail("1", Text("1", 1) + "," + Field("V", "3.4", 'N') + "," + Field("W", "2.2", 'N'),
                6) +
         kTrail,
     {"erro 3 2: tem 4 decimais em 3 dígitos.", "aviso 3 3: todos os 2 dígitos são decimais"}},
    {"DateSizeAgainstDateFormat",
     kHeader + kHead +
         Detail("1", Text("1", 1) + "," + Field("D", "6", 'D') + "," + Field("E", "9", 'D'), 16) +
         kTrail,
     {"erro 3 2: o campo de data tem 6 caracteres; DATEFORMAT \"ddmmyyyy\" tem 8.",
      "aviso 3 3: o campo de data tem 9 caracteres"}},
    {"DateFormatTheConverterCannotRead",
     "DATEFORMAT=\"ddhhyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR="
     "\"CRLF\"\r\n" +
         kHead + Detail("1", Text("1", 1) + "," + Field("D", "8", 'D'), 9) + kTrail,
     {"erro 1: DATEFORMAT \"ddhhyyyy\" tem o caractere \"h\""}},
    {"LogicalFieldAndItsTexts",
     kHeader + kHead +
         Detail("1", Text("1", 1) + "," + Field("L", "1", 'B') + "," + Field("M", "2", 'B'), 4) +
         kTrail,
     {"erro 3 3: o campo lógico tem 2 caracteres"}},
    {"FormatLetterNotConverted",
     kHeader + kHead + Detail("1", Text("1", 1) + "," + Field("X", "2", 'X'), 3) + kTrail,
     {"info 3 2: o formato \"X\" não é convertido"}},
    {"FixedTextLongerThanItsSize",
     kHeader + kHead + Detail("1", Text("1", 1) + "," + Text("ABC", 2), 3) + kTrail,
     {"aviso 3 2: o texto fixo \"ABC\" tem 3 caracteres e SIZE 2: encode recusa"}},
    {"NegativeSize",
     kHeader + kHead + Detail("1", Text("1", 1) + "," + Field("A", "-2", 'A') + "," + kA, 3) +
         kTrail,
     // (and what follows it moves back: the sum and the identifier's columns)
     {"aviso 3: as entradas somam 1 bytes", "aviso 3 3: o campo cobre as colunas do identificador",
      "erro 3 2: SIZE -2 é negativo"}},
    {"NegativePosition",
     kHeader + kHead + Detail("1", Text("1", 1) + "," + kA, 3, "DETALHE", -1) + kTrail,
     {"erro 3: POSITION -1 é negativa"}},
    {"DetailsWithoutHeaderOrTrailer",
     kHeader + Detail("1", Text("1", 1) + "," + kA, 3),
     {"aviso 1: o layout tem registros de detalhe e nenhum header.",
      "aviso 1: o layout tem registros de detalhe e nenhum trailer."}},
    {"RefusedByTheDecoder",
     "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR=\"XYZ\"\r\n" +
         kHead,
     {"erro 1: o decodificador recusa o layout: Terminador não suportado"}},
    {"RefusedByTheEditor", kHeader + "LINEID=\"1\",FIELD\r\n", {"erro 2: "}},
    {"FieldsBeforeASecondLineIdAreNotTheEditors",
     kHeader + kHead +
         Detail(
             "2",
             Field("C", "1", 'A') + ",LINEID=\"1\"," + Text("1", 1) + "," + Field("V", "1.2", 'N'),
             3) +
         kTrail,
     {"aviso 3: o campo cobre as colunas do identificador", "erro 3 2: tem 2 decimais em 1"}},
    {"TextsOfTheLayoutInMessagesKeepTheirLetters",
     kHeader + kHead + Detail("\xC7", Text("\xC7", 1) + "," + kA, 3) +
         Detail("\xC7", Text("\xC7", 1) + ",FIELD=NOME;SIZE=2;FORMAT=A;OBS2=\"a\xE7\xE3o\"", 3,
                "OUTRO") +
         kTrail,
     {"erro 4: tem o mesmo identificador \"Ç\" na mesma posição que o registro \"Ç DETALHE\"",
      "info 4 2: o item OBS2=\"ação\" não é conhecido"}},
    {"KeptItemsAndGroups",
     "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"S|N\",LINETERMINATOR="
     "\"CRLF\",VERSION=2\r\n" +
         kHead +
         Detail("1", Text("1", 1) + ",FIELD=NOME;SIZE=2;FORMAT=A;CHECK=MOD11;OBSERV=\"\",ALG=[x]",
                3) +
         kTrail,
     {"info 1: o grupo VERSION=2 não é conhecido do editor nem do decodificador",
      "info 3: o grupo ALG=[x] não é conhecido"}},
};
// The case name becomes part of the test name, so it has to be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Layouts, LintTable, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Lint, SampleLayoutAndTheWorkedExampleAreClean) {
  EXPECT_EQ(Lint(ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl")),
            std::vector<std::string>{});
  // The worked example is one detail record type and nothing else.
  EXPECT_EQ(
      Lint(ReadFileBytes(RAVELIN_TEST_DATA "/worked.rvl")),
      (std::vector<std::string>{"aviso 1: o layout tem registros de detalhe e nenhum header.",
                                "aviso 1: o layout tem registros de detalhe e nenhum trailer."}));
}

TEST(Lint, ProblemsNameRecordFieldAndColumns) {
  const auto problems =
      LintLayout("l.rvl", kHeader + kHead +
                              Detail("1", Text("1", 1) + "," + Field("V", "3.4", 'N'), 4) + kTrail);
  // The entries sum to 1 + 3 = 4, as declared, which leaves the decimals as the one fault. The
  // field follows a one-byte text, hence columns 2-4 and number 2.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(Cp1252ToUtf8(problems[0].Format()),
            "l.rvl, linha 3, registro \"1 DETALHE\", colunas 2-4, campo 2 V: tem 4 decimais em 3 "
            "dígitos.");
  // Counted from 0 over the record types, so the header record is 0 and the detail 1.
  EXPECT_EQ(problems[0].RecordIndex, 1);
}

// The editor makes no record type of a blank line, the decoder an empty one:
// each problem names the record type of its own line, as the editor lists
// it, and the blank line itself is no problem (check and resave pass it by;
// it was told as an identifier of 0 characters tested over 1).
TEST(Lint, RecordTypesMatchedByTheirLine) {
  // Both faults are line sizes: the detail declares 5 for 3 bytes, and the trailer's 3 is replaced
  // by 4, where 10 is the length of "LINESIZE=3".
  const auto problems =
      LintLayout("l.rvl", kHeader + kHead + "\r\n" + Detail("1", Text("1", 1) + "," + kA, 5) +
                              kTrail.substr(0, kTrail.find("LINESIZE=3")) + "LINESIZE=4" +
                              kTrail.substr(kTrail.find("LINESIZE=3") + 10));
  std::vector<std::string> got;
  for (const Problem& p : problems)
    got.push_back(std::to_string(p.Line) + " " + std::to_string(p.RecordIndex) + " \"" + p.Record +
                  "\"");
  EXPECT_EQ(got, (std::vector<std::string>{"4 1 \"1 DETALHE\"", "5 2 \"9 TRAILER\""}));
}

// Blank lines and comments between the record types, before the first and
// after the last: a clean layout stays clean, each problem keeps its record
// type's line and place in the window's list, and the one such line the
// decoder does read as something (after a trailer: one more trailer of no
// entries, its terminator in the trailer region) is told as such.
TEST(Lint, BlankLinesAndCommentsBetweenRecordTypes) {
  const std::string detail = Detail("1", Text("1", 1) + "," + kA, 3);
  EXPECT_EQ(Lint(kHeader + "\r\n" + kHead + "// detalhes\r\n\r\n" + detail + "\r\n" + kTrail),
            std::vector<std::string>{});
  const std::string badDetail = Detail("1", Text("1", 1) + "," + Field("V", "1.2", 'N'), 2);
  // The comment's literal is split after \xE7 because the "a" that follows is a hex digit and
  // would be read as part of the escape.
  const auto problems =
      LintLayout("l.rvl", kHeader +
                              "// cabe\xE7"
                              "alho\r\n" +
                              kHead + "\r\n\r\n" + badDetail + "{ bloco }\r\n" + kTrail + "\r\n");
  std::vector<std::string> got;
  for (const Problem& p : problems)
    got.push_back(std::string(SeverityName(p.Level)) + " " + std::to_string(p.Line) + " " +
                  std::to_string(p.RecordIndex) + " \"" + p.Record + "\"");
  EXPECT_EQ(got, (std::vector<std::string>{"erro 6 1 \"1 DETALHE\"", "aviso 9 -1 \"\""}));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(Cp1252ToUtf8(problems[1].Message).find("a região de trailer cresce 2 bytes"),
            std::string::npos)
      << Cp1252ToUtf8(problems[1].Message);
}

// A record type without fields is written by the editor (and listed in its
// window) but not read back as one: the ones after it keep their place.
TEST(Lint, RecordTypeWithoutFieldsKeepsItsPlace) {
  const auto problems =
      LintLayout("l.rvl", kHeader + kHead + Detail("5", "", 3, "NOVO") +
                              Detail("1", Text("1", 1) + "," + Field("V", "1.2", 'N'), 2) + kTrail);
  std::vector<std::string> got;
  for (const Problem& p : problems)
    got.push_back(std::to_string(p.Line) + " " + std::to_string(p.RecordIndex) + " \"" + p.Record +
                  "\"");
  EXPECT_EQ(got, (std::vector<std::string>{"3 1 \"5\"", "4 2 \"1 DETALHE\""}));
}

}  // namespace
