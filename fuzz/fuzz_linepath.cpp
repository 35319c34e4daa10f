// Layout and data in one input: byte 0 chooses the user's locale (bits 0-2)
// and how the reader is set up (bits 3-7), bytes 1 and 2 (little-endian) are
// how many of the following bytes are the layout; the rest is the data file.
// The whole-line path (a TLineConsumer, as decode makes its rows: on the
// reader's thread, or in batches on a worker whose lines go through the
// line plan) gives every line the very values the per-field events give
// it, the same other events in the same order, and ends the run the same
// way, with the same message, line and column.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode/filereader.h"
#include "decode/lineplan.h"
#include "text/problem.h"

using namespace ravelin;

namespace {

TLocaleSettings LocaleOf(unsigned k) {
  TLocaleSettings s;  // dd/MM/yyyy and ','
  switch (k) {
    case 0:
      s.CurrentYear = 2026;
      break;
    case 1:
      s.ShortDateFormat = "d/M/yy";
      s.CurrentYear = 1987;
      break;
    case 2:
      s.DecimalSeparator = '.';
      s.ShortDateFormat = "'dia' d 'de' MMM, yyy''y";
      s.CurrentYear = 2000;
      break;
    case 3:
      s = TLocaleSettings::Iso();
      s.CurrentYear = 2999;
      break;
    case 4:
      s.ShortDateFormat = "dd.MM.yy";
      s.CurrentYear = 2001;
      break;
    case 5:
      s.ShortDateFormat = "dd.MM.yyyy";
      s.CurrentYear = 1999;
      break;
    case 6:
      s.DecimalSeparator = '.';
      s.ShortDateFormat = "yyyy. MM. dd.";
      s.CurrentYear = 3000;
      break;
    default:
      s.DecimalSeparator = '.';
      s.ShortDateFormat = "M/d/yyyy";
      s.CurrentYear = 2100;
      break;
  }
  return s;
}

void AddRow(std::string& out, char kind, std::int64_t line, const std::string& id,
            const TLineValues& v) {
  out += kind + std::to_string(line) + ":" + id;
  for (std::size_t i = 0; i < v.Count; ++i) (out += '|').append(v[i]);
  out += '\n';
}

struct Setup {
  std::string_view layout, data;
  TLocaleSettings locale;
  bool cutFails, blankEnd, misreadEnds, convertErrorsGoOn;
};

void Configure(TFileReader& r, const Setup& s, std::string& log) {
  r.Options.Locale = s.locale;
  r.Options.CutFieldFails = s.cutFails;
  r.Options.LeaveOutBlankEnd = s.blankEnd;
  if (s.misreadEnds)
    r.Sink.OnMisread = [](TMisread, const EDecodeError& e) { throw e; };
  else
    r.Sink.OnMisread = [&log](TMisread what, const EDecodeError& e) {
      log += "M" + std::to_string(static_cast<int>(what)) + " " + e.what() + "\n";
    };
  if (s.convertErrorsGoOn)
    r.Sink.OnConvertError = [&log](const EDecodeError& e) {
      log += "C" + std::string(e.what()) + " " + std::to_string(e.Line) + " " +
             std::to_string(e.Column) + "\n";
    };
}

void Finish(TFileReader& r, TDataStream& data, const Setup& s, std::string& log) {
  try {
    r.DecodeWithLayout(s.layout, data);
    log += "ok";
  } catch (const EDecodeError& e) {
    log += "E" + std::string(e.what()) + " " + std::to_string(e.Line) + " " +
           std::to_string(e.Column) + " " + e.Field + " " + e.Detail;
  } catch (const ELineError& e) {
    log += "L" + std::string(e.what());
  }
}

// Every event but frField, each line's values, and the end: through events.
std::string ByEvents(const Setup& s, std::string* rows) {
  TFileReader r;
  std::string log, row;
  Configure(r, s, log);
  r.Sink.OnValue = [&](TFileReader& sender, TReadEvent ev, std::int32_t, const std::string& id,
                       std::string_view, std::string_view value, bool&) {
    if (ev == frField) {
      (row += '|').append(value);
      return;
    }
    log += std::to_string(ev) + ":" + id + "@" + std::to_string(sender.LineNumber()) + "\n";
  };
  r.Sink.OnLineRead = [&](std::int64_t line, std::size_t, const TDetailParams& rec) {
    const std::string add = "L" + std::to_string(line) + ":" + rec.LineId + row + "\n";
    log += add;
    *rows += add;
    row.clear();
  };
  TMemoryStream data(s.data);
  try {
    r.DecodeWithLayout(s.layout, data);
    log += "ok";
    *rows += "ok";
  } catch (const EDecodeError& e) {
    std::string end;
    // The whole-line path hands the values before a failing field to
    // LineFailed (a misread line names no field), and the values of a line
    // that failed after its fields were read (one of no bytes).
    if ((e.Column > 0 && !e.Field.empty()) || (e.Column == 0 && !row.empty()))
      end = "X" + std::to_string(e.Line) + ":" + r.Current().LineId + row + "\n";
    end += "E" + std::string(e.what()) + " " + std::to_string(e.Line) + " " +
           std::to_string(e.Column) + " " + e.Field + " " + e.Detail;
    log += end;
    *rows += end;
  } catch (const ELineError& e) {
    log += "L" + std::string(e.what());
    *rows += "L" + std::string(e.what());
  }
  return log;
}

struct WholeLines : TLineConsumer {
  std::string* log;
  void Line(std::int64_t line, std::size_t, const TDetailParams& rec,
            const TLineValues& v) override {
    AddRow(*log, 'L', line, rec.LineId, v);
  }
  void LineFailed(std::int64_t line, std::size_t, const TDetailParams& rec,
                  const TLineValues& v) override {
    AddRow(*log, 'X', line, rec.LineId, v);
  }
};

std::string ByLines(const Setup& s) {
  TFileReader r;
  std::string log;
  Configure(r, s, log);
  r.Options.Workers = 0;
  r.Sink.OnValue = [&](TFileReader& sender, TReadEvent ev, std::int32_t, const std::string& id,
                       std::string_view, std::string_view, bool&) {
    log += std::to_string(ev) + ":" + id + "@" + std::to_string(sender.LineNumber()) + "\n";
  };
  WholeLines lines;
  lines.log = &log;
  r.Sink.LineConsumer = &lines;
  TMemoryStream data(s.data);
  Finish(r, data, s, log);
  return log;
}

// Rows made on a worker, a batch at a time; a line whose values the plan
// writes is made straight from its bytes, as decode's rows are.
struct Batched : TLineConsumer {
  std::string rows;
  const TFileReader* reader = nullptr;
  struct Batch : TLineBatch {
    const TFileReader* reader;
    std::string text;
    std::vector<char> room;
    explicit Batch(const TFileReader* r) : reader(r) {}
    void Line(std::int64_t line, std::size_t record, const TLineValues& v) override {
      AddRow(text, 'L', line, reader->Records()[record].LineId, v);
    }
    bool LineWhole(std::int64_t line, std::size_t record, std::string_view whole,
                   const TLinePlan& plan) override {
      const TLinePlan::Record& r = plan.Of(record);
      if (!r.Whole || whole.size() < r.Size) return false;
      std::string row = "L" + std::to_string(line) + ":" + reader->Records()[record].LineId;
      for (const TLinePlan::Entry& e : r.Entries) {
        if (e.How == TLinePlan::Kind::Skip) continue;
        const std::string_view raw = whole.substr(e.Offset, e.Size);
        room.resize(plan.MaxBytes(e, raw.size()) + 1);
        const char* end = plan.Put(e, raw, room.data());
        if (!end) return false;
        (row += '|').append(room.data(), static_cast<std::size_t>(end - room.data()));
      }
      text += row + "\n";
      return true;
    }
    void Clear() override { text.clear(); }
  };
  std::unique_ptr<TLineBatch> NewBatch() override { return std::make_unique<Batch>(reader); }
  void Write(TLineBatch& batch) override { rows += static_cast<Batch&>(batch).text; }
  void Line(std::int64_t line, std::size_t, const TDetailParams& rec,
            const TLineValues& v) override {
    AddRow(rows, 'L', line, rec.LineId, v);
  }
  void LineFailed(std::int64_t line, std::size_t, const TDetailParams& rec,
                  const TLineValues& v) override {
    AddRow(rows, 'X', line, rec.LineId, v);
  }
};

std::string InBatches(const Setup& s, std::size_t batchBytes) {
  TFileReader r;
  std::string misreads;
  Configure(r, s, misreads);
  r.Options.Workers = 1;
  r.Options.BatchBytes = batchBytes;
  Batched b;
  b.reader = &r;
  r.Sink.LineConsumer = &b;
  TMemoryStream data(s.data);
  Finish(r, data, s, b.rows);
  return b.rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned mode = data[0];
  std::size_t layoutSize =
      static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8);
  const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  if (layoutSize > rest.size()) layoutSize = rest.size();
  Setup s{rest.substr(0, layoutSize), rest.substr(layoutSize), LocaleOf(mode & 7u),
          (mode & 8u) != 0,           (mode & 16u) != 0,       (mode & 32u) != 0,
          (mode & 64u) != 0};
  std::string rows;
  const std::string events = ByEvents(s, &rows);
  if (ByLines(s) != events) __builtin_trap();
  // Misreads and conversion errors that go on are told on the reader's
  // thread, apart from the rows: only the rows and the end are compared.
  if ((mode & 128u) && !s.convertErrorsGoOn) {
    if (InBatches(s, 1) != rows) __builtin_trap();
    if (InBatches(s, 200) != rows) __builtin_trap();
  }
  return 0;
}
