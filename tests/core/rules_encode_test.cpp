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
