// check over a file whose fields carry every kind of bank rule: the file
// as made passes, and each spoiled byte is told once, at its line, columns
// and field, with what belongs there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "check/datacheck.h"
#include "text/cp1252.h"

using namespace ravelin;

namespace {

// Binary mode keeps the CR LF pairs that Spoil counts lines by. A file that cannot be opened reads
// as an empty string, with no error raised here.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Puts the bytes in a file under the test's temporary directory and returns its path. The same
// name written twice within one test gives the same path, and the second write replaces the first.
std::string Write(const std::string& name, const std::string& bytes) {
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // A parameterized test's name holds a slash, as in ToldOnceWhereItIs/CpfDigit, which would make
  // the file name point into a directory that does not exist.
  for (char& c : test)
    if (c == '/') c = '-';
  // The process id and the test name keep tests that run at the same time from writing over each
  // other's files.
  std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-" + test + "-" + name;
  // The stream is a temporary, closed at the end of this statement, so the bytes are on file
  // before the path is handed to the checker.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// RAVELIN_TEST_DATA must be defined as a string literal, since it is joined to the file name as
// adjacent literals.
const std::string kLayout = RAVELIN_TEST_DATA "/rules.rvl";
const std::string kData = RAVELIN_TEST_DATA "/rules.txt";

// Replaces the bytes of line `line` from column `column` on.
std::string Spoil(std::string data, int line, int column, const std::string& with) {
  std::size_t at = 0;
  for (int l = 1; l < line; ++l) at = data.find("\r\n", at) + 2;
  data.replace(at + static_cast<std::size_t>(column) - 1, with.size(), with);
  return data;
}

// The baseline for the spoiled cases: they expect exactly one problem, which only holds while the
// unspoiled sample has none.
TEST(RulesCheck, TheFileAsMadePasses) {
  const TCheckReport r = CheckDataFile(kLayout, kData);
  EXPECT_TRUE(r.Ok()) << (r.Kinds.empty() ? "" : r.Kinds[0].Listed[0].Format());
  EXPECT_EQ(r.Lines, 12);
}

// Line and Column say where With is written; From and To say where the problem must be told. They
// differ when a rule reads other columns: NossoNumeroCovered changes column 14, but the digit at
// fault is in column 15.
struct SpoilCase {
  const char* Name;
  int Line, Column;
  const char* With;
  int From, To;  // the field's columns
  const char* Record;
  const char* Field;
  const char* Message;  // UTF-8
};

// Each change must break one rule only, so amounts are left alone here: a changed VALOR would
// upset both the batch total and the file total. CnpjReadAsCpfByKind changes just the kind in
// column 2, so the same document is read as a CPF, whose digits 81 should be 71. Repeated digits
// need a refusal of their own because the arithmetic accepts them: for nine ones the weights 10 to
// 2 sum to 54, remainder 10 by 11, digit 1; the second sum is 65, again remainder 10 and digit 1.
const SpoilCase kSpoils[] = {
    {"CpfDigit", 4, 26, "6", 16, 26, "3 DETALHE", "CPF", "dígito verificador 6, esperado 5 (CPF)"},
    {"CpfBothDigits", 4, 25, "9", 16, 26, "3 DETALHE", "CPF",
     "dígito verificador 95, esperado 25 (CPF)"},
    {"CnpjByKind", 1, 17, "2", 3, 17, "0 HEADER", "INSCRICAO",
     "dígito verificador 2, esperado 1 (CNPJ)"},
    {"CnpjReadAsCpfByKind", 1, 2, "1", 3, 17, "0 HEADER", "INSCRICAO",
     "dígito verificador 81, esperado 71 (CPF)"},
    {"NossoNumeroDigit", 3, 15, "2", 15, 15, "3 DETALHE", "DV_NOSSO",
     "dígito verificador 2, esperado 1 (módulo 11)"},
    {"NossoNumeroCovered", 9, 14, "4", 15, 15, "3 DETALHE", "DV_NOSSO",
     "dígito verificador P, esperado 8 (módulo 11)"},
    {"AccountMod10", 3, 32, "4", 27, 32, "3 DETALHE", "CONTA",
     "dígito verificador 4, esperado 5 (módulo 10)"},
    {"Values", 3, 33, "07", 33, 34, "3 DETALHE", "OCORRENCIA", "07, esperado um de 02|03|06"},
    {"SeqSinceBatch", 3, 2, "002", 2, 4, "3 DETALHE", "SEQ_LOTE",
     "002, esperado 001 (número da linha desde o registro 1)"},
    {"SeqLines", 3, 54, "004", 54, 56, "3 DETALHE", "LINHA",
     "004, esperado 003 (número da linha no arquivo)"},
    {"CountLinesSinceBatch", 6, 2, "0006", 2, 5, "5 TRAILER DE LOTE", "QTD_REGISTROS",
     "0006, esperado 0005 (linhas desde o registro 1)"},
    {"CountIdSinceBatch", 6, 6, "0004", 6, 9, "5 TRAILER DE LOTE", "QTD_DETALHES",
     "0004, esperado 0003 (linhas do registro 3 desde o registro 1)"},
    {"SumSinceBatch", 6, 10, "000000009004", 10, 21, "5 TRAILER DE LOTE", "TOTAL",
     "000000009004, esperado 000000009003 (soma de VALOR desde o registro 1)"},
    {"SumOtherDecimals", 11, 22, "000763", 22, 27, "5 TRAILER DE LOTE", "TARIFAS",
     "000763, esperado 000762 (soma de TARIFA desde o registro 1)"},
    {"CountId", 7, 2, "0003", 2, 5, "1 LOTE", "LOTE", "0003, esperado 0002 (linhas do registro 1)"},
    {"CountLines", 12, 6, "000013", 6, 11, "9 TRAILER", "LINHAS",
     "000013, esperado 000012 (linhas do arquivo)"},
    {"SumFile", 12, 12, "0000000000031516", 12, 27, "9 TRAILER", "TOTAL",
     "0000000000031516, esperado 0000000000031515 (soma de VALOR)"},
    {"NossoNumeroBlank", 3, 7, "        ", 15, 15, "3 DETALHE", "DV_NOSSO",
     "NOSSO \"        \" não tem só algarismos onde o dígito verificador é calculado (módulo "
     "11)"},
    {"ValuesBlank", 3, 33, "  ", 33, 34, "3 DETALHE", "OCORRENCIA",
     "\"  \", esperado um de 02|03|06"},
    {"DigitBlank", 3, 15, " ", 15, 15, "3 DETALHE", "DV_NOSSO",
     "dígito verificador \" \", esperado 1 (módulo 11)"},
    {"CpfAllSameDigit", 4, 16, "11111111111", 16, 26, "3 DETALHE", "CPF",
     "\"11111111111\" não é um CPF válido (todos os algarismos iguais)"},
    {"CpfAllZeros", 4, 16, "00000000000", 16, 26, "3 DETALHE", "CPF",
     "\"00000000000\" não é um CPF válido (todos os algarismos iguais)"},
    {"CnpjAllZeros", 1, 3, "000000000000000", 3, 17, "0 HEADER", "INSCRICAO",
     "\"00000000000000\" não é um CNPJ válido (todos os algarismos iguais)"},
};

class RulesSpoiled : public ::testing::TestWithParam<SpoilCase> {};

// Runs once for each row of kSpoils, on a fresh copy of the sample with that one change.
TEST_P(RulesSpoiled, ToldOnceWhereItIs) {
  const SpoilCase& c = GetParam();
  const std::string data = Spoil(ReadAll(kData), c.Line, c.Column, c.With);
  const std::string path = Write("spoiled.txt", data);
  const TCheckReport r = CheckDataFile(kLayout, path);
  ASSERT_EQ(r.Kinds.size(), 1u) << CheckKindName(r.Kinds[0].Kind);
  ASSERT_EQ(r.Kinds[0].Kind, CheckKind::Rule);
  // These checks are ASSERTs because the code below reads the first listed problem.
  ASSERT_EQ(r.Kinds[0].Total, 1);
  const Problem& p = r.Kinds[0].Listed[0];
  EXPECT_EQ(p.Line, c.Line);
  EXPECT_EQ(p.Column, c.From);
  EXPECT_EQ(p.ColumnEnd, c.To);
  EXPECT_EQ(p.Record, c.Record);
  EXPECT_EQ(p.Field, c.Field);
  // Messages are held in CP1252 and the table is in UTF-8, so the text is converted before
  // comparing.
  EXPECT_EQ(Cp1252ToUtf8(p.Message), c.Message);
  // The full line names the file, then the place: a field of one column reads "coluna 15", a wider
  // one "colunas 16-26".
  EXPECT_EQ(Cp1252ToUtf8(FormatRuleProblem(p)),
            path + ", linha " + std::to_string(c.Line) +
                (c.From == c.To ? ", coluna " + std::to_string(c.From)
                                : ", colunas " + std::to_string(c.From) + "-" + std::to_string(c.To)) +
                ", registro \"" + c.Record + "\", campo " + c.Field + ": " + c.Message);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores. Write also puts it in the file name.
INSTANTIATE_TEST_SUITE_P(EachRule, RulesSpoiled, ::testing::ValuesIn(kSpoils),
                         [](const auto& spoil) { return std::string(spoil.param.Name); });

// A rule that cannot be used is told first among the rules' problems, in
// the layout at its line, record and field; the other rules still apply.
TEST(RulesCheck, AnUnreadableRuleIsToldAndTheOthersApply) {
  std::string layout = ReadAll(kLayout);
  const std::string from = "CHECK=\"mod10\"";
  layout.replace(layout.find(from), from.size(), "CHECK=\"mod12\"");
  // A broken VALUES rule in the data, on a field other than the one with the bad CHECK, shows that
  // the remaining rules still run.
  const std::string data = Spoil(ReadAll(kData), 3, 33, "07");
  const TCheckReport r = CheckDataFile(Write("bad.rvl", layout), Write("d.txt", data));
  // The layout's fault is a kind of its own: the data's count is its own.
  ASSERT_EQ(r.Kinds.size(), 2u);
  // The data's problem comes first and the layout's second, each with its own total of 1.
  EXPECT_EQ(r.Kinds[0].Kind, CheckKind::Rule);
  EXPECT_EQ(r.Kinds[0].Total, 1);
  EXPECT_EQ(r.Kinds[0].Listed[0].Line, 3);
  EXPECT_EQ(r.Kinds[0].Listed[0].Field, "OCORRENCIA");
  EXPECT_EQ(r.Kinds[1].Kind, CheckKind::RuleLayout);
  EXPECT_EQ(r.Kinds[1].Total, 1);
  const Problem& fault = r.Kinds[1].Listed[0];
  EXPECT_NE(fault.File.find("bad.rvl"), std::string::npos);
  // This is a line of the layout, where the detail record is defined, whereas the 3 above is a
  // line of the data.
  EXPECT_EQ(fault.Line, 4);
  EXPECT_EQ(fault.Field, "CONTA");
  EXPECT_NE(fault.Message.find("mod12"), std::string::npos);
}

}  // namespace

#include "check/lint.h"

namespace {

// lint names each rule check and encode cannot use with its layout line,
// record, field and columns.
TEST(RulesLint, EachUnusableRuleAtItsField) {
  std::string layout = ReadAll(kLayout);
  // Replaces the first occurrence only. The text must be present: if it is not, find gives npos
  // and replace throws std::out_of_range, so a sample layout that has drifted fails the test.
  auto change = [&](const std::string& from, const std::string& to) {
    layout.replace(layout.find(from), from.size(), to);
  };
  // Three different faults: a stray word after a valid algorithm, a sum over a field that is not
  // numeric, and a count of a record type that does not exist.
  change("CHECK=\"mod10\"", "CHECK=\"mod10 x\"");
  change("SUM=\"TARIFA since 1\"", "SUM=\"OCORRENCIA since 1\"");
  change("COUNT=\"1\"", "COUNT=\"7\"");
  const std::vector<Problem> got = LintLayout("l.rvl", layout);
  std::vector<std::string> rules;
  // Only errors are gathered, so findings of other levels do not disturb the comparison.
  for (const Problem& p : got)
    if (p.Level == Severity::Erro)
      rules.push_back(Cp1252ToUtf8(p.Format()));
  // The whole list is compared, so an extra, missing or repeated error fails too. The order is
  // that of the layout's lines: LOTE, changed last above, is told first.
  EXPECT_EQ(rules,
            (std::vector<std::string>{
                "l.rvl, linha 3, registro \"1 LOTE\", colunas 2-5, campo 2 LOTE: COUNT=\"7\": "
                "nenhum tipo de registro tem o identificador \"7\"",
                "l.rvl, linha 4, registro \"3 DETALHE\", colunas 27-32, campo 7 CONTA: "
                "CHECK=\"mod10 x\": a palavra \"x\" não é KEY=valor",
                "l.rvl, linha 5, registro \"5 TRAILER DE LOTE\", colunas 22-27, campo 5 TARIFAS: "
                "SUM=\"OCORRENCIA since 1\": o campo OCORRENCIA do registro \"3\" não é numérico",
            }));
}

}  // namespace

namespace {

// Broken rules past the list's limit are counted, in line order, whether the
// rules run beside the reading or, with a limit that stops it, in it.
TEST(RulesCheck, ManyBrokenRulesAreCountedAndTheFirstListed) {
  std::string data = ReadAll(kData);
  // These are the six detail lines of the two batches; 07 is not among the values OCORRENCIA
  // allows, so each line breaks one rule.
  for (int line : {3, 4, 5, 8, 9, 10}) data = Spoil(data, line, 33, "07");
  const std::string path = Write("many.txt", data);
  TCheckOptions listed;
  // The limit cuts the list, not the count: two problems are kept and the total still reaches 6.
  listed.MaxListedPerKind = 2;
  const TCheckReport r = CheckDataFile(kLayout, path, listed);
  ASSERT_EQ(r.Kinds.size(), 1u);
  EXPECT_EQ(r.Kinds[0].Total, 6);
  ASSERT_EQ(r.Kinds[0].Listed.size(), 2u);
  EXPECT_EQ(r.Kinds[0].Listed[0].Line, 3);
  EXPECT_EQ(r.Kinds[0].Listed[1].Line, 4);
  TCheckOptions stopping = listed;
  stopping.StopAfterProblems = 3;
  const TCheckReport s = CheckDataFile(kLayout, path, stopping);
  ASSERT_EQ(s.Kinds.size(), 1u);
  EXPECT_EQ(s.Kinds[0].Total, 3);
  EXPECT_TRUE(s.Stopped);
  EXPECT_EQ(s.Kinds[0].Listed[1].Line, 4);
}

}  // namespace

namespace {

// Rule items are known items: lint lists none of them as kept or unknown
// (the faults of one that cannot be used are told at its field instead).
TEST(RulesLint, RuleItemsAreKnownNotListed) {
  // OCORRENCIA carries a VALUES rule, so any finding on it in the unchanged layout would mean that
  // the rule item was not recognised.
  int onTheField = 0;
  for (const Problem& p : LintLayout("l.rvl", ReadAll(kLayout))) {
    if (p.Field == "OCORRENCIA") ++onTheField;
    // The searched text goes through W1252 because messages are in CP1252. Accented letters in
    // UTF-8 would never match, and the check would pass whatever lint said.
    EXPECT_EQ(p.Message.find(W1252("não é conhecido")), std::string::npos) << p.Format();
    EXPECT_EQ(p.Message.find(W1252("regra do banco")), std::string::npos) << p.Format();
  }
  EXPECT_EQ(onTheField, 0);
}

}  // namespace

namespace {

// A blank amount adds nothing to its totals: both totals over it are told
// with the sum of the other lines.
TEST(RulesCheck, ABlankAmountAddsNothing) {
  // Columns 35-44 hold VALOR, 15.00 on this line. The trailers keep their old totals, so each is
  // now 1500 too high: 9003 against 7503 for the batch, 31515 against 30015 for the file.
  const std::string data = Spoil(ReadAll(kData), 3, 35, "          ");
  const TCheckReport r = CheckDataFile(kLayout, Write("blank.txt", data));
  ASSERT_EQ(r.Kinds.size(), 1u);
  ASSERT_EQ(r.Kinds[0].Total, 2);
  EXPECT_EQ(r.Kinds[0].Listed[0].Line, 6);
  EXPECT_EQ(Cp1252ToUtf8(r.Kinds[0].Listed[0].Message),
            "000000009003, esperado 000000007503 (soma de VALOR desde o registro 1)");
  EXPECT_EQ(r.Kinds[0].Listed[1].Line, 12);
  EXPECT_EQ(Cp1252ToUtf8(r.Kinds[0].Listed[1].Message),
            "0000000000031515, esperado 0000000000030015 (soma de VALOR)");
}

// The rules of a line run in the order their fields are read, so check
// passes the file encode makes of them.
TEST(RulesCheck, RulesOverComputedFieldsPass) {
  // The encode tests expect to produce this same rules-order.txt from their rows, so a change to
  // the file or its layout must satisfy both sides.
  const TCheckReport r =
      CheckDataFile(RAVELIN_TEST_DATA "/rules-order.rvl", RAVELIN_TEST_DATA "/rules-order.txt");
  EXPECT_TRUE(r.Ok()) << (r.Kinds.empty() ? "" : r.Kinds[0].Listed[0].Format());
}

}  // namespace

namespace {

// Rules that would be ignored or misread are lint errors at their field:
// each change of the sample layout gives exactly one.
struct LintCase {
  // From must occur in the sample layout, and its first occurrence is the one changed. From2 and
  // To2 are set together, or both are nullptr.
  const char* Name;
  const char* From;
  const char* To;
  const char* From2;  // a second change, or nullptr
  const char* To2;
  const char* Field;
  const char* Message;  // UTF-8
};

// Each message quotes the whole rule before its fault. In SumLosesDecimals the field drops from
// 6.2 to 6.0 while TARIFA has two decimals, so a sum such as 7.62 would have nowhere to put its
// 62. Cycle needs both changes: CONTA's digit covers DV_NOSSO and DV_NOSSO covers CONTA, and
// neither alone makes a loop. It is still told once, at CONTA. TwoComputingRules blames the second
// rule on the field, SEQ, not the COUNT before it.
const LintCase kLintCases[] = {
    {"OptionTwice", "CHECK=\"mod10\"", "CHECK=\"mod10 w=2-1 w=2-9\"", nullptr, nullptr, "CONTA",
     "CHECK=\"mod10 w=2-1 w=2-9\": a opção w= aparece mais de uma vez"},
    {"OfTwice", "of=CARTEIRA+NOSSO\"", "of=CARTEIRA of=NOSSO\"", nullptr, nullptr, "DV_NOSSO",
     "CHECK=\"mod11 w=2-7 10=P 11=0 of=CARTEIRA of=NOSSO\": a opção of= aparece mais de uma vez"},
    {"CoversItself", "of=CARTEIRA+NOSSO\"", "of=CARTEIRA+DV_NOSSO\"", nullptr, nullptr, "DV_NOSSO",
     "CHECK=\"mod11 w=2-7 10=P 11=0 of=CARTEIRA+DV_NOSSO\": of= cobre o próprio campo do dígito "
     "verificador"},
    {"TwoComputingRules", "FORMAT=N;SEQ=\"lines\"", "FORMAT=N;COUNT=\"lines\";SEQ=\"lines\"",
     nullptr, nullptr, "LINHA",
     "SEQ=\"lines\": o campo já é calculado pela regra COUNT; uma só regra calcula um campo"},
    {"LetterDigitInNumberField", "SIZE=1;FORMAT=A;CHECK", "SIZE=1;FORMAT=N;CHECK", nullptr,
     nullptr, "DV_NOSSO",
     "CHECK=\"mod11 w=2-7 10=P 11=0 of=CARTEIRA+NOSSO\": o dígito especial 10=P não cabe num "
     "campo numérico (FORMAT=N)"},
    {"SumLosesDecimals", "SIZE=6.2;FORMAT=N;SUM", "SIZE=6.0;FORMAT=N;SUM", nullptr, nullptr,
     "TARIFAS",
     "SUM=\"TARIFA since 1\": o campo tem 0 decimais e a soma de TARIFA tem 2: os decimais se "
     "perderiam"},
    {"EmptyValues", "VALUES=\"02|03|06\"", "VALUES=\"\"", nullptr, nullptr, "OCORRENCIA",
     "VALUES=\"\": regra vazia"},
    {"EmptyCount", "COUNT=\"1\"", "COUNT=\"\"", nullptr, nullptr, "LOTE", "COUNT=\"\": regra vazia"},
    {"Cycle", "CHECK=\"mod10\"", "CHECK=\"mod10 of=DV_NOSSO\"", "of=CARTEIRA+NOSSO\"",
     "of=CARTEIRA+NOSSO+CONTA\"", "CONTA",
     "CHECK=\"mod10 of=DV_NOSSO\": o valor depende de si mesmo (DV_NOSSO -> CONTA -> DV_NOSSO)"},
};

class RulesLintFault : public ::testing::TestWithParam<LintCase> {};

TEST_P(RulesLintFault, ToldAtItsField) {
  const LintCase& c = GetParam();
  std::string layout = ReadAll(kLayout);
  layout.replace(layout.find(c.From), std::string(c.From).size(), c.To);
  // The second search runs over the text as already changed by the first.
  if (c.From2) layout.replace(layout.find(c.From2), std::string(c.From2).size(), c.To2);
  std::vector<const Problem*> errors;
  const std::vector<Problem> got = LintLayout("l.rvl", layout);
  // Taken by reference because the addresses are kept: they must point into got, which stays alive
  // and unchanged until the last check.
  for (const Problem& p : got)
    if (p.Level == Severity::Erro) errors.push_back(&p);
  // If the count is wrong and not zero there are at least two errors, so errors[1] exists and
  // shows the unexpected one.
  ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors[1]->Format());
  EXPECT_EQ(errors[0]->Field, c.Field);
  EXPECT_EQ(Cp1252ToUtf8(errors[0]->Message), c.Message);
}

INSTANTIATE_TEST_SUITE_P(EachFault, RulesLintFault, ::testing::ValuesIn(kLintCases),
                         [](const auto& c) { return std::string(c.param.Name); });

}  // namespace

namespace {

// A line's broken rules are listed in the order of their columns, whatever
// order the rules run in.
TEST(RulesCheck, ALinesBrokenRulesInColumnOrder) {
  // The four spoils go in from right to left, the reverse of the order expected below. Each keeps
  // the line's length, so the columns of the others stay put.
  std::string data = Spoil(ReadAll(kData), 3, 54, "004");
  data = Spoil(data, 3, 33, "07");
  data = Spoil(data, 3, 15, "2");
  data = Spoil(data, 3, 2, "002");
  // Runs the check without a problem limit and with one, since the two may run the rules
  // differently but must list them alike. The limit of 100 is far above the four problems, so it
  // never cuts the list.
  for (bool direct : {false, true}) {
    TCheckOptions options;
    if (direct) options.StopAfterProblems = 100;  // the rules run on the reader's thread
    const TCheckReport r = CheckDataFile(kLayout, Write("order.txt", data), options);
    ASSERT_EQ(r.Kinds.size(), 1u);
    std::vector<std::string> fields;
    for (const Problem& p : r.Kinds[0].Listed) fields.push_back(p.Field);
    EXPECT_EQ(fields, (std::vector<std::string>{"SEQ_LOTE", "DV_NOSSO", "OCORRENCIA", "LINHA"}));
  }
}

}  // namespace
