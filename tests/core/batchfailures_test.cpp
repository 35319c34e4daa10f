// A consumer whose batches take failing fields: with OnConvertError set the
// reading still goes on in batches, each failure reaches its batch in its
// line's place with the message, line, column and field OnConvertError gets
// line by line, and every other line's row is the line-by-line run's.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "decode/filereader.h"
#include "text/fileio.h"

using namespace ravelin;

namespace {

std::string FailureText(const EDecodeError& e) {
  return "F" + std::to_string(e.Line) + " c" + std::to_string(e.Column) + " " + e.Field + " " +
         e.what() + "\n";
}

struct Rows : TLineConsumer {
  std::string text;
  int batchesMade = 0;
  struct Batch : TLineBatch {
    std::string text;
    void Line(std::int64_t line, std::size_t record, const TLineValues& v) override {
      text += "L" + std::to_string(line) + ":" + std::to_string(record);
      for (std::size_t i = 0; i < v.Count; ++i) text += "|" + std::string(v[i]);
      text += "\n";
    }
    bool Failed(std::size_t, const EDecodeError& failure) override {
      text += FailureText(failure);
      return true;
    }
    void Clear() override { text.clear(); }
  };
  std::unique_ptr<TLineBatch> NewBatch() override {
    ++batchesMade;
    return std::make_unique<Batch>();
  }
  void Write(TLineBatch& batch) override { text += static_cast<Batch&>(batch).text; }
  void Line(std::int64_t line, std::size_t record, const TDetailParams&,
            const TLineValues& v) override {
    // A line whose field failed was told first: its row is left out, as
    // the batches leave it.
    if (line == failedLine) return;
    Batch b;
    b.Line(line, record, v);
    text += b.text;
  }
  std::int64_t failedLine = 0;
};

std::string Decoded(const std::string& layout, const std::string& data, int workers,
                    bool takeFailures, int* batches = nullptr) {
  TFileReader reader;
  reader.Options.Workers = workers;
  reader.Options.BatchBytes = 2000;
  reader.Options.ReadOnPastLineEnds = true;
  Rows rows;
  rows.BatchesTakeFailures = takeFailures;
  reader.Sink.LineConsumer = &rows;
  reader.Sink.OnConvertError = [&rows](const EDecodeError& e) {
    if (e.Line == rows.failedLine) return;  // its first failing field only
    rows.failedLine = e.Line;
    rows.text += FailureText(e);
  };
  TMemoryStream stream(data);
  try {
    reader.DecodeWithLayout(layout, stream);
    rows.text += "ok";
  } catch (const std::exception& e) {
    rows.text += std::string("error ") + e.what();
  }
  if (batches) *batches = rows.batchesMade;
  return rows.text;
}

TEST(BatchFailures, BatchesTakeFailingFieldsInTheirPlaceAndTheReadingGoesOn) {
  const std::string layout = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  const std::string ret = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  std::string data = ret;
  // A date that does not exist in line 3, a number of letters in line 6, a
  // line cut short by a CR LF inside it at line 8 (told on the reader's
  // thread between the batches).
  data.replace(2 * 242 + 73, 8, "32132026");
  data.replace(5 * 242 + 100, 3, "ABC");
  data.replace(7 * 242 + 50, 2, "\r\n");
  const std::string expected = Decoded(layout, data, 0, false);
  ASSERT_NE(expected.find("F3 "), std::string::npos) << expected;
  ASSERT_NE(expected.find("F6 "), std::string::npos) << expected;
  ASSERT_NE(expected.find("F8 "), std::string::npos) << expected;
  // the rest of line 8 is line 9, short too; line 10 on reads as written
  ASSERT_NE(expected.find("F9 "), std::string::npos) << expected;
  ASSERT_NE(expected.find("L10:"), std::string::npos) << expected;
  for (const int workers : {1, 3}) {
    int batches = 0;
    EXPECT_EQ(Decoded(layout, data, workers, true, &batches), expected) << workers;
    EXPECT_GT(batches, 0) << "read in batches";
    // A consumer that does not take them keeps every line on the reader's
    // thread, as before.
    EXPECT_EQ(Decoded(layout, data, workers, false, &batches), expected) << workers;
    EXPECT_EQ(batches, 0);
  }
}

}  // namespace
