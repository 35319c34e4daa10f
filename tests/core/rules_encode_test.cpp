// The rules' computed fields through the JSON rows: left out, they are
// written as the rules compute them, in file order; given wrong, the row is
// refused with its field, value and what belongs there.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encode/encoder.h"
#include "encode/jsonencode.h"

using namespace ravelin;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Rows() {
  std::vector<std::string> rows;
  std::istringstream in(ReadAll(RAVELIN_TEST_DATA "/rules-rows.jsonl"));
  for (std::string l; std::getline(in, l);) rows.push_back(l);
  return rows;
}

// Encodes the rows one by one, the quick way or the reference way, with the
// filler after each.
std::string Encode(const std::vector<std::string>& rows, bool reference) {
  TEncoder enc;
  enc.Locale = TLocaleSettings::Iso();
  enc.Load(ReadAll(RAVELIN_TEST_DATA "/rules.rvl"));
  TJsonEncoder json(enc);
  TRuleFiller filler(enc);
  std::string out;
  std::vector<char> leftOut;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t at = out.size();
    std::size_t record = 0;
    const auto row = static_cast<std::int64_t>(i + 1);
    const bool made = reference ? json.EncodeReference(row, rows[i], out, record)
                                : json.Encode(row, rows[i], out, record);
    if (!made) continue;
    json.LeftOut(record, leftOut);
    filler.Line(row, record, out.data() + at, out.size() - at - 2, leftOut);
  }
  return out;
}

TEST(RulesEncode, LeftOutFieldsAreComputedBothWays) {
  const std::string want = ReadAll(RAVELIN_TEST_DATA "/rules.txt");
  EXPECT_EQ(Encode(Rows(), false), want);
  EXPECT_EQ(Encode(Rows(), true), want);
}

TEST(RulesEncode, AWrongTotalIsRefusedWithWhatBelongsThere) {
  std::vector<std::string> rows = Rows();
  rows[5] = R"({"record": "5", "fields": {"TOTAL": "90.04"}})";
  for (bool reference : {false, true}) {
    try {
      Encode(rows, reference);
      ADD_FAILURE() << "not refused";
    } catch (const EEncodeError& e) {
      EXPECT_EQ(e.Row, 6);
      EXPECT_EQ(e.Field, "TOTAL");
      EXPECT_EQ(e.Value, "000000009004");
      EXPECT_EQ(e.Detail, "esperado 000000009003 (soma de VALOR desde o registro 1)");
    }
  }
}

TEST(RulesEncode, AGivenValueThatAgreesIsTaken) {
  std::vector<std::string> rows = Rows();
  rows[5] = R"({"record": "5", "fields": {"TOTAL": "90.03", "QTD_REGISTROS": "5"}})";
  EXPECT_EQ(Encode(rows, false), ReadAll(RAVELIN_TEST_DATA "/rules.txt"));
}

}  // namespace

namespace {

// A blank amount adds nothing: the totals are those of the other lines.
TEST(RulesEncode, ABlankAmountAddsNothingToTheTotals) {
  std::vector<std::string> rows = Rows();
  const std::string from = R"("VALOR": "00000015.00")";
  rows[2].replace(rows[2].find(from), from.size(), R"("VALOR": "")");
  for (bool reference : {false, true}) {
    const std::string out = Encode(rows, reference);
    EXPECT_EQ(out.substr(22 + 22 + 3 * 58 + 9, 12), "000000007503") << out;
    EXPECT_EQ(out.substr(22 + 22 + 3 * 58 + 32 + 22 + 3 * 58 + 32 + 11, 16), "0000000000030015") << out;
  }
}

// A check digit over a covered field the row left out (blank) is refused,
// not computed over the blanks.
TEST(RulesEncode, ACheckDigitOverALeftOutFieldIsRefused) {
  std::vector<std::string> rows = Rows();
  const std::string from = R"("NOSSO": "01234567", )";
  rows[2].erase(rows[2].find(from), from.size());
  for (bool reference : {false, true}) {
    try {
      Encode(rows, reference);
      ADD_FAILURE() << "not refused";
    } catch (const EEncodeError& e) {
      EXPECT_EQ(e.Row, 3);
      EXPECT_EQ(e.Field, "DV_NOSSO");
    }
  }
}

// Fields computed from fields computed on the same line are filled after
// them: a check digit covering a later check digit, a CPF or CNPJ told by a
// later sequence number, a sum of a later sequence number.
TEST(RulesEncode, FieldsReadByOtherRulesAreComputedFirst) {
  TEncoder enc;
  enc.Locale = TLocaleSettings::Iso();
  enc.Load(ReadAll(RAVELIN_TEST_DATA "/rules-order.rvl"));
  const std::string rows[] = {R"({"record": "1", "fields": {"N1": "12345", "DOC": "00011144477735"}})",
                              R"({"record": "1", "fields": {"N1": "00001", "DOC": "11222333000181"}})"};
  for (bool reference : {false, true}) {
    TJsonEncoder json(enc);
    TRuleFiller filler(enc);
    std::string out;
    std::vector<char> leftOut;
    for (std::size_t i = 0; i < 2; ++i) {
      const std::size_t at = out.size();
      std::size_t record = 0;
      const auto row = static_cast<std::int64_t>(i + 1);
      ASSERT_TRUE(reference ? json.EncodeReference(row, rows[i], out, record)
                            : json.Encode(row, rows[i], out, record));
      json.LeftOut(record, leftOut);
      filler.Line(row, record, out.data() + at, out.size() - at - 2, leftOut);
    }
    EXPECT_EQ(out, ReadAll(RAVELIN_TEST_DATA "/rules-order.txt"));
  }
}

}  // namespace

namespace {

// A refused row names the field's value as the row gave it, whole, and a
// computed value that does not fit its field is told so, with no value
// for the field the row left out.
TEST(RulesEncode, RefusalsNameTheWholeValueOrWhatDoesNotFit) {
  std::vector<std::string> rows = Rows();
  const std::string from = R"("CPF": "11144477735")";
  rows[2].replace(rows[2].find(from), from.size(), R"("CPF": "111444777")");
  try {
    Encode(rows, false);
    ADD_FAILURE() << "not refused";
  } catch (const EEncodeError& e) {
    EXPECT_EQ(e.Field, "CPF");
    EXPECT_EQ(e.Value, "00111444777");
    EXPECT_EQ(e.Detail, "d\xEDgito verificador 77, esperado 56 (CPF)");
  }
  std::vector<std::string> many = Rows();
  many.resize(3);
  many.resize(1000, many[2]);
  try {
    Encode(many, false);
    ADD_FAILURE() << "not refused";
  } catch (const EEncodeError& e) {
    EXPECT_EQ(e.Row, 1000);
    EXPECT_EQ(e.Field, "LINHA");
    EXPECT_EQ(e.Value, "");
    EXPECT_EQ(e.Detail,
              "o valor calculado 1000 n\xE3o cabe nos 3 caracteres do campo (n\xFAmero da linha no "
              "arquivo)");
  }
}

}  // namespace
