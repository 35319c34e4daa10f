// The reader's whole-line path against its per-field events over generated
// layouts and data whose dates are "." separated and lie where the calendar
// turns (tests/support/datecases.h): the same events, the same rows, the
// same end. The rows are also made as decode makes them, in batches on a
// worker whose lines go through the line plan straight from their bytes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "decode/filereader.h"
#include "decode/lineplan.h"
#include "datecases.h"

using namespace ravelin;

namespace {

void AddRow(std::string& out, char kind, std::int64_t line, const std::string& id,
            const TLineValues& v) {
  out += kind + std::to_string(line) + ":" + id;
  for (std::size_t i = 0; i < v.Count; ++i) (out += '|').append(v[i]);
  out += '\n';
}

std::string Ending(const EDecodeError& e) {
  return "E" + std::string(e.what()) + " line " + std::to_string(e.Line) + " column " +
         std::to_string(e.Column) + " field " + e.Field;
}

// How decode sets the reader up, or the reader as it comes.
void Configure(TFileReader& r, const TLocaleSettings& locale, bool asDecode) {
  r.Options.Locale = locale;
  if (!asDecode) return;
  r.Options.CutFieldFails = true;
  r.Options.LeaveOutBlankEnd = true;
  r.Sink.OnMisread = [](TMisread, const EDecodeError& e) { throw e; };
}

// Events other than frField and each line's values; rows: the rows and the
// end alone.
std::string ByEvents(const cases::DateCase& c, const TLocaleSettings& locale, bool asDecode,
                     std::string& rows) {
  TFileReader r;
  Configure(r, locale, asDecode);
  std::string log, row;
  r.Sink.OnValue = [&](TFileReader& s, TReadEvent ev, std::int32_t, const std::string& id,
                       std::string_view, std::string_view value, bool&) {
    if (ev == frField) {
      (row += '|').append(value);
      return;
    }
    log += std::to_string(ev) + ":" + id + "@" + std::to_string(s.LineNumber()) + "\n";
  };
  r.Sink.OnLineRead = [&](std::int64_t line, std::size_t, const TDetailParams& rec) {
    const std::string add = "L" + std::to_string(line) + ":" + rec.LineId + row + "\n";
    log += add;
    rows += add;
    row.clear();
  };
  TMemoryStream data(c.Data);
  std::string end = "ok";
  try {
    r.DecodeWithLayout(c.Layout, data);
  } catch (const EDecodeError& e) {
    // The whole-line path gives the values before a failing field to
    // LineFailed (a misread line names no field).
    end = e.Column > 0 && !e.Field.empty()
              ? "X" + std::to_string(e.Line) + ":" + r.Current().LineId + row + "\n"
              : "";
    end += Ending(e);
  }
  log += end;
  rows += end;
  return log;
}

struct WholeLines : TLineConsumer {
  std::string log;
  void Line(std::int64_t line, std::size_t, const TDetailParams& rec,
            const TLineValues& v) override {
    AddRow(log, 'L', line, rec.LineId, v);
  }
  void LineFailed(std::int64_t line, std::size_t, const TDetailParams& rec,
                  const TLineValues& v) override {
    AddRow(log, 'X', line, rec.LineId, v);
  }
};

std::string ByLines(const cases::DateCase& c, const TLocaleSettings& locale, bool asDecode) {
  TFileReader r;
  Configure(r, locale, asDecode);
  r.Options.Workers = 0;
  WholeLines lines;
  r.Sink.OnValue = [&](TFileReader& s, TReadEvent ev, std::int32_t, const std::string& id,
                       std::string_view, std::string_view, bool&) {
    lines.log += std::to_string(ev) + ":" + id + "@" + std::to_string(s.LineNumber()) + "\n";
  };
  r.Sink.LineConsumer = &lines;
  TMemoryStream data(c.Data);
  try {
    r.DecodeWithLayout(c.Layout, data);
    lines.log += "ok";
  } catch (const EDecodeError& e) {
    lines.log += Ending(e);
  }
  return lines.log;
}

// Batches on a worker; a line whose every value the plan writes is made
// from its bytes, as decode's rows are.
struct Batched : TLineConsumer {
  std::string rows;
  std::uint64_t planned = 0;  // lines made from their bytes
  const TFileReader* reader = nullptr;
  struct Batch : TLineBatch {
    Batched* owner;
    std::string text;
    std::uint64_t planned = 0;
    explicit Batch(Batched* o) : owner(o) {}
    void Line(std::int64_t line, std::size_t record, const TLineValues& v) override {
      AddRow(text, 'L', line, owner->reader->Records()[record].LineId, v);
    }
    bool LineWhole(std::int64_t line, std::size_t record, std::string_view whole,
                   const TLinePlan& plan) override {
      const TLinePlan::Record& r = plan.Of(record);
      if (!r.Whole || whole.size() < r.Size) return false;
      std::string row = "L" + std::to_string(line) + ":" + owner->reader->Records()[record].LineId;
      std::string value;
      for (const TLinePlan::Entry& e : r.Entries) {
        if (e.How == TLinePlan::Kind::Skip) continue;
        value.clear();
        if (!plan.Append(e, whole.substr(e.Offset, e.Size), value)) return false;
        (row += '|') += value;
      }
      text += row + "\n";
      ++planned;
      return true;
    }
    void Clear() override { text.clear(); }
  };
  std::unique_ptr<TLineBatch> NewBatch() override { return std::make_unique<Batch>(this); }
  void Write(TLineBatch& batch) override {
    auto& b = static_cast<Batch&>(batch);
    rows += b.text;
    planned += b.planned;
    b.planned = 0;
  }
  void Line(std::int64_t line, std::size_t, const TDetailParams& rec,
            const TLineValues& v) override {
    AddRow(rows, 'L', line, rec.LineId, v);
  }
  void LineFailed(std::int64_t line, std::size_t, const TDetailParams& rec,
                  const TLineValues& v) override {
    AddRow(rows, 'X', line, rec.LineId, v);
  }
};

std::string InBatches(const cases::DateCase& c, const TLocaleSettings& locale, bool asDecode,
                      std::size_t batchBytes, std::uint64_t& planned) {
  TFileReader r;
  Configure(r, locale, asDecode);
  r.Options.Workers = 1;
  r.Options.BatchBytes = batchBytes;
  Batched b;
  b.reader = &r;
  r.Sink.LineConsumer = &b;
  TMemoryStream data(c.Data);
  try {
    r.DecodeWithLayout(c.Layout, data);
    b.rows += "ok";
  } catch (const EDecodeError& e) {
    b.rows += Ending(e);
  }
  planned += b.planned;
  return b.rows;
}

struct LocaleCase {
  const char* Name;
  char Decimal;
  const char* ShortDate;
  int CurrentYear;
};

void PrintTo(const LocaleCase& l, std::ostream* os) {
  *os << l.ShortDate << " in " << l.CurrentYear;
}

class DatePaths : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(DatePaths, WholeLinesAreTheEventPathsLines) {
  TLocaleSettings locale;
  locale.DecimalSeparator = GetParam().Decimal;
  locale.ShortDateFormat = GetParam().ShortDate;
  locale.CurrentYear = GetParam().CurrentYear;
  std::mt19937 rng(static_cast<unsigned>(GetParam().CurrentYear));
  int failures = 0, rows = 0;
  std::uint64_t planned = 0;
  for (int i = 0; i < 4000; ++i) {
    const auto c = cases::MakeDateCase(rng);
    const bool asDecode = i % 2 != 0;
    std::string expectedRows;
    const std::string events = ByEvents(c, locale, asDecode, expectedRows);
    ASSERT_EQ(ByLines(c, locale, asDecode), events) << "case " << i << "\n"
                                                    << c.Layout << "---\n"
                                                    << c.Data;
    if (i % 5 == 0) {
      for (const std::size_t batch : {std::size_t{1}, std::size_t{64}})
        ASSERT_EQ(InBatches(c, locale, asDecode, batch, planned), expectedRows)
            << "case " << i << " batch " << batch << "\n"
            << c.Layout << "---\n"
            << c.Data;
    }
    if (events.find("Erro codificando data") != std::string::npos) ++failures;
    if (events.find("\nL") != std::string::npos || events.rfind("L", 0) == 0) ++rows;
  }
  // Both dates that do not exist mid-file and files read to their end, and
  // lines whose rows the plan made.
  EXPECT_GT(failures, 800) << rows << " " << planned;
  EXPECT_GT(rows, 2000) << failures;
  EXPECT_GT(planned, 1000u) << failures << " " << rows;
}

INSTANTIATE_TEST_SUITE_P(Locales, DatePaths,
                         ::testing::Values(LocaleCase{"ptBR", ',', "dd/MM/yyyy", 2026},
                                           LocaleCase{"deDE", ',', "dd.MM.yyyy", 1999},
                                           LocaleCase{"shortYear", ',', "dd.MM.yy", 2100},
                                           LocaleCase{"iso", '.', "yyyy-MM-dd", 3000},
                                           LocaleCase{"ko", '.', "yyyy. M. d.", 2000},
                                           LocaleCase{"enUS", '.', "M/d/yyyy", 1900}),
                         [](const ::testing::TestParamInfo<LocaleCase>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace
