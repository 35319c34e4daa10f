// The whole-line path of the reader (TLineConsumer with its compiled
// conversions) against the plain event path (one frField per value through
// ConvertValue): the same events in the same order, the same rows, the same
// failure with the same message, line and column, over seeded generated
// layouts and data, the sample files, and those files cut or spoiled.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "decode/filereader.h"
#include "decode/lineplan.h"
#include "decodecases.h"
#include "oncestream.h"
#include "text/fileio.h"

using namespace ravelin;
using ravelin::test::OnceStream;

namespace {

// Events other than frField, rows at line end, then how the run ended.
struct Log : TLineConsumer {
  std::string text;
  std::string rows;  // the rows and how the run ended, without events
  std::string row;
  void Add(const std::string& rowOrEnd) {
    text += rowOrEnd;
    rows += rowOrEnd;
  }
  void LineFailed(std::int64_t line, std::size_t, const TDetailParams& rec,
                  const TLineValues& v) override {
    std::string r = "X" + std::to_string(line) + ":" + rec.LineId;
    for (std::size_t i = 0; i < v.Count; ++i) r += "|" + std::string(v[i]);
    Add(r + "\n");
  }
  void Line(std::int64_t line, std::size_t, const TDetailParams& rec,
            const TLineValues& v) override {
    std::string r = "L" + std::to_string(line) + ":" + rec.LineId;
    for (std::size_t i = 0; i < v.Count; ++i) r += "|" + std::string(v[i]);
    Add(r + "\n");
  }
};

// from: the stream to read data from instead of memory; rows: where the
// rows and the end go without the events.
std::string Decoded(const std::string& layout, const std::string& data,
                    const TLocaleSettings& locale, bool whole, bool wantValues = true,
                    TDataStream* from = nullptr, std::string* rows = nullptr) {
  TFileReader reader;
  reader.Options.Locale = locale;
  Log log;
  log.WantsValues = wantValues;  // the event path then records every value as empty
  reader.Sink.OnValue = [&](TFileReader& s, TReadEvent ev, std::int32_t, const std::string& id,
                            std::string_view, std::string_view value, bool&) {
    if (ev == frField) {
      log.row += "|" + std::string(wantValues ? value : std::string_view());
      return;
    }
    log.text += std::to_string(ev) + ":" + id + "@" + std::to_string(s.LineNumber()) + "\n";
  };
  if (whole) {
    reader.Sink.LineConsumer = &log;
  } else {
    reader.Sink.OnLineRead = [&](std::int64_t line, std::size_t, const TDetailParams& rec) {
      log.Add("L" + std::to_string(line) + ":" + rec.LineId + log.row + "\n");
      log.row.clear();
    };
  }
  reader.Sink.OnProgress = [&](std::uint64_t pos, std::uint64_t size) {
    log.text += "P" + std::to_string(pos) + "/" + std::to_string(size) + "\n";
  };
  TMemoryStream memory(data);
  TDataStream& stream = from ? *from : memory;
  try {
    reader.DecodeWithLayout(layout, stream);
    log.Add("ok");
  } catch (const EDecodeError& e) {
    // The values sent before a failing field, as the whole-line path hands
    // them to LineFailed.
    if (!whole && e.Column > 0)
      log.Add("X" + std::to_string(e.Line) + ":" + reader.Current().LineId + log.row + "\n");
    log.Add("EDecodeError " + std::string(e.what()) + " line " + std::to_string(e.Line) +
            " column " + std::to_string(e.Column) + " field " + e.Field + " detail " + e.Detail);
  } catch (const std::exception& e) {
    log.Add(std::string("error ") + e.what());
  }
  log.text += " at " + std::to_string(stream.Position());
  if (rows) *rows = log.rows;
  return log.text;
}

// Rows made in batches away from the reader's thread, written in order.
struct BatchedRows : TLineConsumer {
  std::string text;
  const TFileReader* reader = nullptr;
  struct Rows : TLineBatch {
    const TFileReader* reader;
    std::string text;
    explicit Rows(const TFileReader* r) : reader(r) {}
    void Line(std::int64_t line, std::size_t record, const TLineValues& v) override {
      text += "L" + std::to_string(line) + ":" + reader->Records()[record].LineId;
      for (std::size_t i = 0; i < v.Count; ++i) text += "|" + std::string(v[i]);
      text += "\n";
    }
    void Clear() override { text.clear(); }
  };
  std::unique_ptr<TLineBatch> NewBatch() override { return std::make_unique<Rows>(reader); }
  void Write(TLineBatch& batch) override { text += static_cast<Rows&>(batch).text; }
  void Line(std::int64_t line, std::size_t, const TDetailParams& rec,
            const TLineValues& v) override {
    text += "L" + std::to_string(line) + ":" + rec.LineId;
    for (std::size_t i = 0; i < v.Count; ++i) text += "|" + std::string(v[i]);
    text += "\n";
  }
  void LineFailed(std::int64_t line, std::size_t, const TDetailParams& rec,
                  const TLineValues& v) override {
    text += "X" + std::to_string(line) + ":" + rec.LineId;
    for (std::size_t i = 0; i < v.Count; ++i) text += "|" + std::string(v[i]);
    text += "\n";
  }
};

std::string Batched(const std::string& layout, const std::string& data,
                    const TLocaleSettings& locale, int workers, std::size_t batchBytes,
                    bool readAgain, TDataStream* stream = nullptr) {
  TFileReader reader;
  reader.Options.Locale = locale;
  reader.Options.Workers = workers;
  reader.Options.BatchBytes = batchBytes;
  BatchedRows rows;
  rows.reader = &reader;
  reader.Sink.LineConsumer = &rows;
  TMemoryStream memory(data);
  OnceStream once(data);
  try {
    reader.DecodeWithLayout(layout, stream      ? *stream
                                    : readAgain ? static_cast<TDataStream&>(memory)
                                                : once);
    rows.text += "ok";
  } catch (const EDecodeError& e) {
    rows.text += "EDecodeError " + std::string(e.what()) + " line " + std::to_string(e.Line) +
                 " column " + std::to_string(e.Column) + " field " + e.Field + " detail " +
                 e.Detail;
  } catch (const std::exception& e) {
    rows.text += std::string("error ") + e.what();
  }
  return rows.text;
}

std::vector<TLocaleSettings> Locales() {
  TLocaleSettings br;  // dd/MM/yyyy and ","
  br.CurrentYear = 2024;
  TLocaleSettings shortYear;
  shortYear.ShortDateFormat = "d/M/yy";
  shortYear.CurrentYear = 1987;
  TLocaleSettings quoted;
  quoted.DecimalSeparator = '.';
  quoted.ShortDateFormat = "'dia' d 'de' MMM, yyy''y";
  TLocaleSettings iso = TLocaleSettings::Iso();
  TLocaleSettings twoDigits;  // a fixed pattern with a two-digit year
  twoDigits.ShortDateFormat = "dd.MM.yy";
  twoDigits.CurrentYear = 2001;
  return {br, shortYear, quoted, iso, twoDigits};
}

TEST(LinePath, GeneratedCasesDecodeAsTheEventPath) {
  std::mt19937 rng(1414);
  const auto locales = Locales();
  int failures = 0, rows = 0;
  for (int i = 0; i < 3000; ++i) {
    const auto c = cases::MakeDecodeCase(rng);
    const TLocaleSettings& locale = locales[static_cast<std::size_t>(i) % locales.size()];
    const std::string plain = Decoded(c.Layout, c.Data, locale, false);
    ASSERT_EQ(Decoded(c.Layout, c.Data, locale, true), plain) << "case " << i << "\n"
                                                              << c.Layout << "---\n"
                                                              << c.Data;
    // No value wanted: the same events, lines and failures.
    ASSERT_EQ(Decoded(c.Layout, c.Data, locale, true, false),
              Decoded(c.Layout, c.Data, locale, false, false))
        << "case " << i;
    if (plain.find("EDecodeError Erro na linha") != std::string::npos) ++failures;
    if (plain.find("\nL") != std::string::npos) ++rows;
  }
  // The generator must reach both rows and conversion failures mid-file.
  EXPECT_GT(failures, 300);
  EXPECT_GT(rows, 1000);
}

TEST(LinePath, SampleFilesWholeCutAndSpoiled) {
  const std::string layout = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  const std::string data = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  std::vector<std::string> variants = {data};
  for (std::size_t cut : {data.size() - 1, data.size() - 2, data.size() - 100, data.size() / 2,
                          std::size_t{250}, std::size_t{10}})
    variants.push_back(data.substr(0, cut));
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) {
    std::string spoiled = data;
    spoiled[rng() % spoiled.size()] = "9A ,\"\xE9\r"[rng() % 7];
    variants.push_back(spoiled);
  }
  for (const auto& locale : Locales())
    for (const auto& v : variants)
      ASSERT_EQ(Decoded(layout, v, locale, true), Decoded(layout, v, locale, false));
}

// Rows made on worker threads, a batch at a time (one line a batch, a few,
// or the whole file; lines read again from the stream or copied), are the
// rows of the event path, written in line order and ended by the same
// failure, with the values before it.
TEST(LinePath, BatchedRowsAreTheEventPathsRows) {
  std::mt19937 rng(4242);
  const auto locales = Locales();
  const std::string layout = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  const std::string data = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  std::vector<std::pair<std::string, std::string>> cases = {{layout, data},
                                                            {layout, data.substr(0, 1000)}};
  for (int i = 0; i < 20; ++i) {
    std::string spoiled = data;
    spoiled[rng() % spoiled.size()] = "9A \xE9\r"[rng() % 5];
    cases.emplace_back(layout, spoiled);
  }
  // A date that does not exist in line 3, and a line of no known type at 7
  // that the reader meets before line 3's batch is made: line 3 ends the run.
  std::string twoFaults = data;
  twoFaults.replace(2 * 242 + 73, 8, "32132026");
  twoFaults[6 * 242 + 13] = 'Z';
  cases.emplace_back(layout, twoFaults);
  for (int i = 0; i < 800; ++i) {
    const auto c = cases::MakeDecodeCase(rng);
    cases.emplace_back(c.Layout, c.Data);
  }
  int failures = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [l, d] = cases[i];
    const TLocaleSettings& locale = locales[i % locales.size()];
    std::string expected;
    Decoded(l, d, locale, false, true, nullptr, &expected);
    if (expected.find("EDecodeError Erro na linha") != std::string::npos) ++failures;
    for (const bool again : {true, false})
      for (const int workers : {0, 1, 3})
        for (const std::size_t batch : {std::size_t{1}, std::size_t{300}, std::size_t{1} << 20})
          ASSERT_EQ(Batched(l, d, locale, workers, batch, again), expected)
              << "case " << i << " workers " << workers << " batch " << batch
              << (again ? " read again" : " copied") << "\n"
              << l << "---\n"
              << d;
  }
  EXPECT_GT(failures, 80);
}

// Batches keep the file stream's own bytes while the reader reads on into
// other room: every size of room, refilled mid-line and mid-batch, gives
// the event path's rows.
TEST(LinePath, BatchedRowsFromFileStreams) {
  std::mt19937 rng(1618);
  const auto locales = Locales();
  const std::string layout = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  const std::string data = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  std::vector<std::pair<std::string, std::string>> cases = {{layout, data}};
  for (int i = 0; i < 10; ++i) {
    std::string spoiled = data;
    spoiled[rng() % spoiled.size()] = "9A \xE9\r"[rng() % 5];
    cases.emplace_back(layout, spoiled);
  }
  for (int i = 0; i < 150; ++i) {
    const auto c = cases::MakeDecodeCase(rng);
    cases.emplace_back(c.Layout, c.Data);
  }
  const std::string path =
      ::testing::TempDir() + std::to_string(getpid()) + "-linepath-batched.bin";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [l, d] = cases[i];
    const TLocaleSettings& locale = locales[i % locales.size()];
    std::string expected;
    Decoded(l, d, locale, false, true, nullptr, &expected);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << d;
    for (const std::size_t buffer :
         {std::size_t{1}, std::size_t{7}, std::size_t{700}, std::size_t{4096}})
      for (const int workers : {1, 3})
        for (const std::size_t batch : {std::size_t{1}, std::size_t{300}}) {
          TBufferedFileStream file(path, buffer);
          ASSERT_EQ(Batched(l, d, locale, workers, batch, true, &file), expected)
              << "case " << i << " buffer " << buffer << " workers " << workers << " batch "
              << batch << "\n"
              << l << "---\n"
              << d;
        }
  }
}

// A consumer whose writing fails (a full disk) ends the run with its own
// error, after the batches before, whichever thread wrote.
TEST(LinePath, BatchedWriteFailureEndsTheRun) {
  const std::string layout = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  const std::string data = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  struct FullDisk : BatchedRows {
    int writes = 0;
    void Write(TLineBatch& batch) override {
      if (++writes == 3) throw std::runtime_error("disco cheio");
      BatchedRows::Write(batch);
    }
  };
  for (const int workers : {1, 3}) {
    TFileReader reader;
    reader.Options.Workers = workers;
    reader.Options.BatchBytes = 1;  // a line a batch
    FullDisk rows;
    rows.reader = &reader;
    reader.Sink.LineConsumer = &rows;
    TMemoryStream memory(data);
    try {
      reader.DecodeWithLayout(layout, memory);
      FAIL() << "a failed write went unnoticed";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "disco cheio");
    }
    // The rows of the two batches written before.
    EXPECT_EQ(rows.text.rfind("L1:0|", 0), 0u) << rows.text;
    EXPECT_NE(rows.text.find("\nL2:1|"), std::string::npos) << rows.text;
    EXPECT_EQ(rows.text.find("L3:"), std::string::npos) << rows.text;
  }
}

// The reader asks the stream for lines, identifiers ahead and the trailer
// limit: a file read through small buffers, refilled mid-line and
// mid-identifier, gives what memory gives, on both paths.
TEST(LinePath, FileStreamsOfAnyBufferDecodeAsMemory) {
  std::mt19937 rng(2718);
  const auto locales = Locales();
  std::vector<std::string> layouts, datas;
  for (int i = 0; i < 400; ++i) {
    const auto c = cases::MakeDecodeCase(rng);
    layouts.push_back(c.Layout);
    datas.push_back(c.Data);
  }
  layouts.push_back(ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
  datas.push_back(ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret"));
  const std::string path =
      ::testing::TempDir() + std::to_string(getpid()) + "-linepath-data.bin";
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    const TLocaleSettings& locale = locales[i % locales.size()];
    std::ofstream(path, std::ios::binary | std::ios::trunc) << datas[i];
    for (bool whole : {false, true}) {
      const std::string memory = Decoded(layouts[i], datas[i], locale, whole);
      for (const std::size_t buffer : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        TBufferedFileStream file(path, buffer);
        ASSERT_EQ(Decoded(layouts[i], datas[i], locale, whole, true, &file), memory)
            << "case " << i << (whole ? " whole" : " events") << " buffer " << buffer << "\n"
            << layouts[i] << "---\n"
            << datas[i];
      }
    }
  }
}

// Every short-date pattern writes a date as the one-off formatter does.
TEST(LinePath, DatePatternsWriteAsFormatDate) {
  const char* patterns[] = {"dd/MM/yyyy",  "d/M/yy",     "yyyy-MM-dd", "'d'd'M'", "dd.MM.y",
                            "yyy ddd MMM", "''",         "'unclosed",  "x''y d",  "",
                            "yy/MM/dd",    "MM'dd'yyyy'"};
  const int dates[][3] = {{2024, 2, 29}, {1, 1, 1}, {9999, 12, 31}, {2005, 10, 7}, {12345, 1, 2}};
  for (const char* p : patterns)
    for (const auto& d : dates) {
      std::string expected, got = "prefix";
      FormatDate(p, d[0], d[1], d[2], expected);
      TDatePattern(p).Append(d[0], d[1], d[2], got);
      EXPECT_EQ(got, "prefix" + expected) << p;
    }
}

}  // namespace
