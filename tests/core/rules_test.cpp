// The check digits against published values, and each rule form compiled
// from a layout's items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "formats/filelay.h"
#include "layout/procfile.h"
#include "layout/writer.h"
#include "rules/checkdigit.h"
#include "rules/rules.h"
#include "text/cp1252.h"

namespace ravelin {
namespace {

// Valid numbers published as examples (the Receita's sample CPF, the
// CNPJs of well-known companies and the usual test numbers).
struct DocCase {
  const char* Number;
};
const DocCase kCpfs[] = {{"11144477735"}, {"52998224725"}, {"12345678909"}, {"00000000191"},
                         {"39053344705"}, {"93541134780"}};
const DocCase kCnpjs[] = {{"11222333000181"}, {"00000000000191"}, {"60701190000104"},
                          {"33000167000101"}, {"45997418000153"}, {"11444777000161"}, {"12345678000195"}};

TEST(CheckDigit, PublishedCpfs) {
  for (const DocCase& c : kCpfs) {
    const std::string n = c.Number;
    EXPECT_EQ(CpfCheckDigits(n.substr(0, 9)), n.substr(9)) << n;
  }
}

// Digits are told eight bytes at a time: every byte value, at every place
// of a text longer than a word, tells the text apart as one byte would.
TEST(CheckDigit, AllDigitsAtEveryPlaceAndByte) {
  for (std::size_t size : {1u, 7u, 8u, 9u, 16u, 19u})
    for (std::size_t at = 0; at < size; ++at)
      for (int b = 0; b < 256; ++b) {
        std::string s(size, '5');
        s[at] = static_cast<char>(b);
        ASSERT_EQ(AllDigits(s), b >= '0' && b <= '9') << size << " " << at << " " << b;
      }
  EXPECT_TRUE(AllDigits(""));
}

TEST(CheckDigit, PublishedCnpjs) {
  for (const DocCase& c : kCnpjs) {
    const std::string n = c.Number;
    EXPECT_EQ(CnpjCheckDigits(n.substr(0, 12)), n.substr(12)) << n;
  }
}

// Modulo 11 and 10 as the banks' manuals work them out: the digits, the
// weights from the right and the special digits, and the digit they give.
struct ModCase {
  const char* Name;
  bool Mod11;
  const char* Digits;
  TWeights Weights;
  char Ten, Eleven;
  char Digit;
};
const ModCase kMods[] = {
    // The FEBRABAN bar code's general digit (mod 11, 2-9, 0/10/11 -> 1).
    {"BarCodeGeneral", true, "0019373700000001000500940144816060680935031", {2, 9}, '1', '1', '3'},
    // Bradesco's nosso número: carteira 19 and 00000000002, weights 2-7,
    // remainder 1 (11 - r = 10) gives P, remainder 0 gives 0.
    {"BradescoP", true, "1900000000002", {2, 7}, 'P', '0', '8'},
    {"BradescoRemainder1", true, "1900000000001", {2, 7}, 'P', '0', 'P'},
    {"BradescoRemainder0", true, "1900000000006", {2, 7}, 'P', '0', '0'},
    // The classic modulo 11 example of the manuals: 261533 with 2-9 gives 9.
    {"Classic261533", true, "261533", {2, 9}, '0', '0', '9'},
    // Modulo 10 of the boleto's fields (2-1, products' digits summed):
    // the Banco do Brasil example 00190.50095 (digit 5), Itaú's agency 0057
    // and account 12345 (digit 7), and a product over 9 (16 counts 1 + 6).
    {"LineField1", false, "001905009", {2, 1}, '0', '0', '5'},
    {"ItauAgencyAccount", false, "005712345", {2, 1}, '0', '0', '7'},
    {"Mod10ProductOver9", false, "8", {2, 1}, '0', '0', '3'},
};

TEST(CheckDigit, BankManualExamples) {
  for (const ModCase& c : kMods) {
    const char got = c.Mod11 ? Mod11Digit(c.Digits, c.Weights, c.Ten, c.Eleven)
                             : Mod10Digit(c.Digits, c.Weights);
    EXPECT_EQ(got, c.Digit) << c.Name;
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every rule form, as the layout writes it: the editor keeps each one
// through open and save, and the reader's model carries it on its field.
TEST(RuleItems, EveryFormSurvivesOpenAndSave) {
  const std::string kHead =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"\r\n";
  const std::string kRec = "LINEID=\"1\",LINENAME=\"D\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=20,";
  const char* kItems[] = {
      "CHECK=\"mod11 w=2-7 10=P 11=0 of=A+B\"",
      "CHECK=\"mod10\"",
      "CHECK=\"mod10 w=2-1\"",
      "CHECK=\"cpf\"",
      "CHECK=\"cnpj\"",
      "CHECK=\"cpfcnpj kind=A\"",
      "VALUES=\"01|02|06|09\"",
      "CODES=\"02=Entrada confirmada|03=Entrada rejeitada|06=Liquida\xE7\xE3o\"",
      "COUNT=\"lines\"",
      "COUNT=\"lines since 1\"",
      "COUNT=\"1\"",
      "COUNT=\"1 since 1\"",
      "SUM=\"A\"",
      "SUM=\"A since 1\"",
      "SEQ=\"lines\"",
      "SEQ=\"lines since 1\"",
  };
  for (const char* item : kItems) {
    const std::string file = kHead + kRec + "FIELD=A;SIZE=4.0;FORMAT=N;OBSERV=\"\",FIELD=B;SIZE=16.0;FORMAT=N;" +
                             item + ";OBSERV=\"\"\r\n";
    TProcFile proc = TProcFile::FromBytes(file);
    const TLoadResult loaded = LoadLayoutForEditor(proc);
    ASSERT_TRUE(loaded.Ok()) << item;
    EXPECT_EQ(LayoutToBytes(loaded.Layout), file) << item;
    const TLoadedLayout reader = LoadFileLayout(file);
    const TFieldRuleTexts& r = reader.Records.at(0).Fields.at(1).Rules;
    const std::string got = r.Check + r.Values + r.Codes + r.Count + r.Sum + r.Seq;
    const std::string text(item);
    EXPECT_EQ("\"" + got + "\"", text.substr(text.find('=') + 1)) << item;
  }
}

// The fixture layout, opened and saved by the editor, is the same bytes.
TEST(RuleItems, TheRulesLayoutSavesAsItIs) {
  const std::string bytes = ReadAll(RAVELIN_TEST_DATA "/rules.rvl");
  TProcFile proc = TProcFile::FromBytes(bytes);
  const TLoadResult loaded = LoadLayoutForEditor(proc);
  ASSERT_TRUE(loaded.Ok());
  EXPECT_EQ(LayoutToBytes(loaded.Layout), bytes);
}

// What the set compiles: the fields a rule computes, the meanings of codes,
// and the faults lint reports, one per rule that cannot be used.
TEST(RuleCompile, ComputedFieldsMeaningsAndFaults) {
  const TLoadedLayout layout = LoadFileLayout(ReadAll(RAVELIN_TEST_DATA "/rules.rvl"));
  std::vector<TRuleFault> faults;
  const TLayoutRules rules = TLayoutRules::Compile(layout, &faults);
  EXPECT_TRUE(faults.empty());
  // Record 2 is the detail: SEQ_LOTE (1), DV_NOSSO (4), CPF (5), CONTA (6)
  // are computed; CARTEIRA (2) and OCORRENCIA (7, VALUES only) are not.
  EXPECT_TRUE(rules.Computes(2, 1));
  EXPECT_TRUE(rules.Computes(2, 4));
  EXPECT_TRUE(rules.Computes(2, 5));
  EXPECT_TRUE(rules.Computes(2, 6));
  EXPECT_FALSE(rules.Computes(2, 2));
  EXPECT_FALSE(rules.Computes(2, 7));
  ASSERT_NE(rules.Meaning(2, 7, "06"), nullptr);
  EXPECT_EQ(*rules.Meaning(2, 7, "06"), "Liquida\xE7\xE3o");
  EXPECT_EQ(rules.Meaning(2, 7, "07"), nullptr);
}

struct FaultCase {
  const char* Name;
  const char* Items;  // of field B (N, 16 digits) beside A (N, 4) and C (A, 5)
  const char* Says;   // part of the fault's message
};
const FaultCase kFaults[] = {
    {"UnknownAlgorithm", "CHECK=\"mod12\"", "mod12"},
    {"BadWeights", "CHECK=\"mod11 w=2\"", "pesos"},
    {"OptionOfAnother", "CHECK=\"cpf w=2-9\"", "w=2-9"},
    {"FieldNotOnLine", "CHECK=\"mod11 of=A+X\"", "X"},
    {"KindMissing", "CHECK=\"cpfcnpj\"", "kind="},
    {"CountOfUnknownId", "COUNT=\"7\"", "\"7\""},
    {"SinceUnknownId", "SEQ=\"lines since 8\"", "\"8\""},
    {"SumNotNumeric", "SUM=\"C\"", "C"},
    {"SumOfNoField", "SUM=\"Z\"", "Z"},
    {"CodesWithoutMeaning", "CODES=\"01|02\"", "01"},
    {"CountTrailingWords", "COUNT=\"lines since 1 more\"", "since"},
};

TEST(RuleCompile, EachFaultIsToldWithItsField) {
  for (const FaultCase& c : kFaults) {
    const std::string file =
        "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"\r\n"
        "LINEID=\"1\",CLASS=1,LINESIZE=25,FIELD=A;SIZE=4.0;FORMAT=N,FIELD=B;SIZE=16.0;FORMAT=N;" +
        std::string(c.Items) + ",FIELD=C;SIZE=5;FORMAT=A\r\n";
    std::vector<TRuleFault> faults;
    const TLayoutRules rules = TLayoutRules::Compile(LoadFileLayout(file), &faults);
    ASSERT_EQ(faults.size(), 1u) << c.Name;
    EXPECT_EQ(faults[0].Entry, 1u) << c.Name;
    EXPECT_NE(faults[0].Message.find(c.Says), std::string::npos) << c.Name << ": " << faults[0].Message;
    EXPECT_FALSE(rules.Computes(0, 1)) << c.Name;
  }
}

TEST(RuleCompile, CpfOnANarrowField) {
  const std::string file =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",CLASS=1,LINESIZE=10,FIELD=A;SIZE=10.0;FORMAT=N;CHECK=\"cpf\"\r\n";
  std::vector<TRuleFault> faults;
  TLayoutRules::Compile(LoadFileLayout(file), &faults);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].Message.find("11"), std::string::npos);
}

TEST(RuleNumbers, ReadAndWrittenWithTheirDecimals) {
  std::int64_t v = 0;
  EXPECT_TRUE(ReadScaledNumber("0000012345", 2, "", v));
  EXPECT_EQ(v, 12345);
  EXPECT_TRUE(ReadScaledNumber(" 123,4", 2, ",", v));
  EXPECT_EQ(v, 12340);
  EXPECT_FALSE(ReadScaledNumber("12a", 0, "", v));
  EXPECT_FALSE(ReadScaledNumber("   ", 0, "", v));
  EXPECT_EQ(WriteScaledNumber(12345, 2, "", 10), "0000012345");
  EXPECT_EQ(WriteScaledNumber(5, 2, ",", 8), "00000,05");
  EXPECT_EQ(WriteScaledNumber(123456, 0, "", 4), "123456");  // too wide: told, not cut
}

}  // namespace
}  // namespace ravelin
