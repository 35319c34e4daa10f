// The reader's ways of reading the same layout and data, each written down
// as text so that two can be compared byte for byte: the per-field events
// (every value through ConvertValue), the whole-line path (a TLineConsumer,
// on the reader's thread) and rows made in batches on a worker, whose lines
// the line plan writes straight from their bytes as decode's rows are. One
// harness for the tests and the line-path fuzzer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decode/filereader.h"
#include "decode/lineplan.h"
#include "text/problem.h"

namespace ravelin::linepaths {

// How the reader is set up: decode's own way is cutFails, blankEnd and
// misreadEnds; tellMisreads unset leaves misreads untold.
struct Setup {
  std::string_view layout, data;
  TLocaleSettings locale;
  bool cutFails = false, blankEnd = false, misreadEnds = false, convertErrorsGoOn = false;
  bool tellMisreads = true;
};

inline void AddRow(std::string& out, char kind, std::int64_t line, const std::string& id,
                   const TLineValues& v) {
  out += kind + std::to_string(line) + ":" + id;
  for (std::size_t i = 0; i < v.Count; ++i) (out += '|').append(v[i]);
  out += '\n';
}

inline std::string Ending(const EDecodeError& e) {
  return "E" + std::string(e.what()) + " " + std::to_string(e.Line) + " " +
         std::to_string(e.Column) + " " + e.Field + " " + e.Detail;
}

inline void Configure(TFileReader& r, const Setup& s, std::string& log) {
  r.Options.Locale = s.locale;
  r.Options.CutFieldFails = s.cutFails;
  r.Options.LeaveOutBlankEnd = s.blankEnd;
  if (s.misreadEnds)
    r.Sink.OnMisread = [](TMisread, const EDecodeError& e) { throw e; };
  else if (s.tellMisreads)
    r.Sink.OnMisread = [&log](TMisread what, const EDecodeError& e) {
      log += "M" + std::to_string(static_cast<int>(what)) + " " + e.what() + "\n";
    };
  if (s.convertErrorsGoOn)
    r.Sink.OnConvertError = [&log](const EDecodeError& e) {
      log += "C" + std::string(e.what()) + " " + std::to_string(e.Line) + " " +
             std::to_string(e.Column) + "\n";
    };
}

inline void Finish(TFileReader& r, TDataStream& data, const Setup& s, std::string& log) {
  try {
    r.DecodeWithLayout(s.layout, data);
    log += "ok";
  } catch (const EDecodeError& e) {
    log += Ending(e);
  } catch (const ELineError& e) {
    log += "L" + std::string(e.what());
  }
}

// Every event but frField, each line's values, and the end: through events.
// rows: the rows and the end alone.
inline std::string ByEvents(const Setup& s, std::string* rows) {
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
    end += Ending(e);
    log += end;
    *rows += end;
  } catch (const ELineError& e) {
    log += "L" + std::string(e.what());
    *rows += "L" + std::string(e.what());
  }
  return log;
}

struct WholeLines : TLineConsumer {
  std::string* log = nullptr;
  void Line(std::int64_t line, std::size_t, const TDetailParams& rec,
            const TLineValues& v) override {
    AddRow(*log, 'L', line, rec.LineId, v);
  }
  void LineFailed(std::int64_t line, std::size_t, const TDetailParams& rec,
                  const TLineValues& v) override {
    AddRow(*log, 'X', line, rec.LineId, v);
  }
};

// The same through the whole-line path, on the reader's thread.
inline std::string ByLines(const Setup& s) {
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
// writes is made straight from its bytes, as decode's rows are (planned
// counts those lines).
struct Batched : TLineConsumer {
  std::string rows;
  std::uint64_t planned = 0;
  const TFileReader* reader = nullptr;
  struct Batch : TLineBatch {
    Batched* owner;
    std::string text;
    std::uint64_t planned = 0;
    std::vector<char> room;
    explicit Batch(Batched* o) : owner(o) {}
    void Line(std::int64_t line, std::size_t record, const TLineValues& v) override {
      AddRow(text, 'L', line, owner->reader->Records()[record].LineId, v);
    }
    bool LineWhole(std::int64_t line, std::size_t record, std::string_view whole,
                   const TLinePlan& plan) override {
      const TLinePlan::Record& r = plan.Of(record);
      if (!r.Whole || whole.size() < r.Size) return false;
      std::string row = "L" + std::to_string(line) + ":" + owner->reader->Records()[record].LineId;
      for (const TLinePlan::Entry& e : r.Entries) {
        if (e.How == TLinePlan::Kind::Skip) continue;
        const std::string_view raw = whole.substr(e.Offset, e.Size);
        room.resize(plan.MaxBytes(e, raw.size()) + 1);
        const char* end = plan.Put(e, raw, room.data());
        if (!end) return false;
        (row += '|').append(room.data(), static_cast<std::size_t>(end - room.data()));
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

// The rows and the end, made in batches of batchBytes on one worker; planned
// gets the lines the plan made from their bytes.
inline std::string InBatches(const Setup& s, std::size_t batchBytes,
                             std::uint64_t* planned = nullptr) {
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
  if (planned) *planned += b.planned;
  return b.rows;
}

}  // namespace ravelin::linepaths
