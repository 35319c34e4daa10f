#include "export/textrows.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "decode/lineplan.h"
#include "text/cp1252.h"
#include "text/rawbytes.h"
#include "text/shortcopy.h"

namespace ravelin {
namespace {

// A row of one column whose value is empty: a blank line would read as no
// row at all to CSV readers, so the empty value is written quoted.
constexpr std::string_view kEmptyCsvValue = "\"\"";

// Record ids become file names: only letters, digits, "-" and "_" stand as
// they are, so no id can name a path outside the output folder.
std::string CsvFileName(const std::string& id) {
  if (id.empty()) return "_.csv";
  if (id == "_") return "%5F.csv";
  std::string out;
  for (char ch : id) {
    auto b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '_') {
      out.push_back(ch);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", b);
      out += hex;
    }
  }
  return out + ".csv";
}

// JSON string escapes, bytes above 0x7F left as they are.
std::string EscapeJson(std::string_view cp1252) {
  std::string out;
  for (char ch : cp1252) {
    auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

void TTextRows::Begin(const std::vector<TDetailParams>& records) {
  slots_.resize(records.size());
  if (!csv_)
    stdout_ = outDir_.empty() ? std::make_unique<TOutFile>() : std::make_unique<TOutFile>(outDir_);
  // csv: one file per record id; its columns are the field names of every
  // record type with that id, in layout order.
  std::map<std::string, CsvFile*> byId;
  for (std::size_t i = 0; i < records.size(); ++i) {
    RecordSlots& s = slots_[i];
    CsvFile* file = nullptr;
    if (csv_) {
      auto& f = byId[records[i].LineId];
      if (!f) {
        files_.push_back(std::make_unique<CsvFile>());
        f = files_.back().get();
        f->index = files_.size() - 1;
        f->id = records[i].LineId;
        for (std::size_t j = i; j < records.size(); ++j)
          if (records[j].LineId == f->id)
            for (const TField& fld : records[j].Fields)
              if (fld.IsField) f->columns.SlotFor(fld.Name);
      }
      file = f;
      s.fileIndex = f->index;
      s.columns = f->columns;
    }
    s.file = file;
    for (const TField& f : records[i].Fields)
      if (f.IsField) s.slotOfField.push_back(s.columns.SlotFor(f.Name));
    s.direct = true;
    for (std::size_t k = 0; k < s.slotOfField.size(); ++k)
      if (s.slotOfField[k] != static_cast<int>(k)) s.direct = false;
    if (s.slotOfField.size() != s.columns.names.size()) s.direct = false;
    for (std::size_t c = 0; c < s.columns.names.size(); ++c)
      s.jsonKeys.push_back(
          Cp1252ToUtf8((c ? ", \"" : "\"") + EscapeJson(*s.columns.names[c]) + "\": \""));
    for (const std::string& key : s.jsonKeys) {
      s.jsonKeyAt.push_back(static_cast<std::uint32_t>(s.jsonKeyText.size()));
      // Each key after the first closes the value before it.
      if (!s.jsonKeyText.empty()) s.jsonKeyText += '"';
      s.jsonKeyText += key;
    }
    s.jsonKeyAt.push_back(static_cast<std::uint32_t>(s.jsonKeyText.size()));
    s.jsonRecord = ", \"record\": \"";
    AppendJson(s.jsonRecord, records[i].LineId);
    s.jsonRecord += "\", \"fields\": {";
  }
}

void TTextRows::Row(std::int64_t line, std::size_t index, const TLineValues& v) {
  TOutFile& out = csv_ ? Out(*slots_[index].file) : *stdout_;
  PutRow(out.Buffer(), views_, line, index, v);
  out.MaybeFlush();
}

// The rows of a batch: one text per output (each CSV file, or standard
// output).
class TTextRows::Batch final : public TLineBatch {
 public:
  // Made before the writer is prepared: outputs are counted as rows come.
  explicit Batch(const TTextRows& w) : w_(w) {}
  void Line(std::int64_t line, std::size_t record, const TLineValues& values) override {
    const std::size_t k = w_.csv_ ? w_.slots_[record].fileIndex : 0;
    row_.clear();
    w_.PutRow(row_, views_, line, record, values);
    TRawBytes& o = Out(k);
    std::memcpy(o.Make(o.Size + row_.size(), o.Size) + o.Size, row_.data(), row_.size());
    o.Size += row_.size();
    rows_.push_back({k, o.Size});
  }
  // The values go straight between the row's fixed texts when neither the
  // line nor what the plan adds needs escaping; other lines go to Line.
  bool LineWhole(std::int64_t line, std::size_t record, std::string_view whole,
                 const TLinePlan& plan) override {
    const RecordSlots& s = w_.slots_[record];
    const TLinePlan::Record& r = plan.Of(record);
    if (!s.direct || !r.Whole || r.Values != s.columns.names.size() || whole.size() < r.Size)
      return false;
    const unsigned special = w_.csv_ ? 1u : 4u;
    if (!ownKnown_) {
      const std::string own = plan.OwnBytes();
      ownClasses_ = rowtext::Classes(own);
      // A CSV value that has a comma of the plan's (a decimal comma) is
      // quoted here; quotes or line breaks of the plan's are left to Line.
      ownComma_ = w_.csv_ && own.find(',') != std::string::npos;
      if (ownComma_ && own.find_first_of("\"\r\n") == std::string::npos) ownClasses_ &= ~1u;
      ownKnown_ = true;
    }
    if (ownClasses_ & (special | 2u)) return false;
    const rowtext::LineClasses classes =
        w_.csv_ ? rowtext::ClassesOfLine<1>(whole) : rowtext::ClassesOfLine<4>(whole);
    if (classes.all & special) return false;
    const std::size_t k = w_.csv_ ? s.fileIndex : 0;
    TRawBytes& o = Out(k);
    // Room for the longest row: every byte of the line three bytes in UTF-8.
    const std::size_t most = kJsonPrefixMost + s.jsonRecord.size() + s.jsonKeyText.size() +
                             r.MaxBytes + 2 * whole.size() + 3 * r.Values + 4;
    char* const start = o.Make(o.Size + most, o.Size) + o.Size;
    const std::uint64_t* high = HighBlocksOf(record, r);
    char* p = !w_.csv_    ? PutValues<false, false>(s, r, whole, classes, high, plan,
                                                 w_.PutJsonPrefix(start, line, record))
              : ownComma_ ? PutValues<true, true>(s, r, whole, classes, high, plan, start)
                          : PutValues<true, false>(s, r, whole, classes, high, plan, start);
    if (!p) return false;
    o.Size += static_cast<std::size_t>(p - start);
    rows_.push_back({k, o.Size});
    return true;
  }
  // LineWhole's row after its prefix, at p; nullptr for a value left to Line.
  // high: per value, the sixteen-byte blocks of the line it lies in.
  // Quote: CSV values the plan writes may hold a comma.
  template <bool Csv, bool Quote>
  static char* PutValues(const RecordSlots& s, const TLinePlan::Record& r, std::string_view whole,
                         const rowtext::LineClasses& classes, const std::uint64_t* high,
                         const TLinePlan& plan, char* p) {
    const char* keys = s.jsonKeyText.data();
    const std::uint32_t* keyAt = s.jsonKeyAt.data();
    const char* const first = p;
    std::size_t c = 0;
    for (const TLinePlan::Entry& e : r.Entries) {
      if (e.How == TLinePlan::Kind::Skip) continue;
      if constexpr (Csv) {
        if (c) *p++ = ',';
      } else {
        p = PutBytes(p, keys + keyAt[c], keyAt[c + 1] - keyAt[c]);
      }
      // Every entry lies within the line (LineWhole has its whole size):
      // cut without substr's check, which costs as much as a short value.
      const std::string_view raw(whole.data() + e.Offset, e.Size);
      if ((classes.highBlocks & high[c]) != 0 &&
          (e.How == TLinePlan::Kind::Raw || (rowtext::Classes(raw) & 2u))) {
        // Only text is written as it is read; other values with such bytes
        // are Line's.
        if (e.How != TLinePlan::Kind::Raw) return nullptr;
        p = PutCp1252AsUtf8(p, raw);
      } else {
        char* const value = p;
        p = plan.Put(e, raw, p);
        if (!p) return nullptr;
        if constexpr (Quote) {
          const auto n = static_cast<std::size_t>(p - value);
          if (e.How != TLinePlan::Kind::Raw && n > 0 && std::memchr(value, ',', n)) {
            std::memmove(value + 1, value, n);
            *value = '"';
            p = value + n + 1;
            *p++ = '"';
          }
        }
      }
      ++c;
    }
    if constexpr (Csv) {
      if (c == 1 && p == first) p = PutBytes(p, kEmptyCsvValue.data(), kEmptyCsvValue.size());
      return PutBytes(p, "\r\n", 2);
    }
    return c ? PutBytes(p, "\"}}\n", 4) : PutBytes(p, "}}\n", 3);
  }
  // The blocks each value of the record type lies in, worked out once.
  const std::uint64_t* HighBlocksOf(std::size_t record, const TLinePlan::Record& r) {
    if (record >= highBlocks_.size()) highBlocks_.resize(record + 1);
    std::vector<std::uint64_t>& masks = highBlocks_[record];
    if (masks.empty()) {
      for (const TLinePlan::Entry& e : r.Entries)
        if (e.How != TLinePlan::Kind::Skip)
          masks.push_back(rowtext::LineClasses::Blocks(e.Offset, std::size_t{e.Offset} + e.Size));
      masks.push_back(0);  // never empty once worked out
    }
    return masks.data();
  }
  void Clear() override {
    for (TRawBytes& o : outs_) o.Size = 0;
    rows_.clear();
  }
  // Each row in line order: its output and where it ends there.
  struct Row {
    std::size_t out;
    std::size_t end;
  };
  std::string_view Text(std::size_t out) const {
    return out < outs_.size() ? std::string_view(outs_[out].Data.get(), outs_[out].Size)
                              : std::string_view();
  }
  std::size_t Outs() const { return outs_.size(); }
  TRawBytes& OutBytes(std::size_t out) { return outs_[out]; }
  const std::vector<Row>& Rows() const { return rows_; }

 private:
  TRawBytes& Out(std::size_t k) {
    if (k >= outs_.size()) outs_.resize(k + 1);
    return outs_[k];
  }

  const TTextRows& w_;
  std::vector<TRawBytes> outs_;
  std::vector<Row> rows_;
  std::string row_;
  std::vector<std::string_view> views_;
  bool ownKnown_ = false;
  unsigned ownClasses_ = 0;  // of what the plan writes of its own
  bool ownComma_ = false;
  std::vector<std::vector<std::uint64_t>> highBlocks_;  // by record type
};

std::unique_ptr<TLineBatch> TTextRows::NewBatch() {
  return std::make_unique<Batch>(*this);
}

// Each output is written where the rows, coming one by one, would have
// filled its buffer (so a full disk is met in the same file, after the
// same rows), but most bytes go out from the batch without a copy.
void TTextRows::Write(TLineBatch& batch) {
  auto& b = static_cast<Batch&>(batch);
  cut_.assign(b.Outs(), 0);  // what of each output has gone
  for (const Batch::Row& row : b.Rows()) {
    TOutFile& out = csv_ ? Out(*files_[row.out]) : *stdout_;
    const std::size_t from = cut_[row.out];
    if (out.Pending() + (row.end - from) < TOutFile::kFlushAt) continue;
    out.WriteWith(b.Text(row.out).substr(from, row.end - from));
    cut_[row.out] = row.end;
  }
  for (std::size_t k = 0; k < b.Outs(); ++k) {
    const std::string_view text = b.Text(k);
    if (cut_[k] >= text.size()) continue;
    TOutFile& out = csv_ ? Out(*files_[k]) : *stdout_;
    // A batch's rows are most of what is written: taken as they are where
    // they can be rather than copied into the buffer.
    if (out.Take(b.OutBytes(k), cut_[k])) continue;
    out.Buffer().append(text.substr(cut_[k]));
  }
}

void TTextRows::PutRow(std::string& b, std::vector<std::string_view>& views, std::int64_t line,
                       std::size_t index, const TLineValues& v) const {
  const RecordSlots& s = slots_[index];
  const rowtext::LineClasses classes =
      csv_ ? rowtext::ClassesOfLine<1>(v.Bytes) : rowtext::ClassesOfLine<4>(v.Bytes);
  const unsigned cls = classes.all;
  const std::string_view* values = nullptr;
  std::size_t count = v.Count;
  if (!s.direct) {
    // A name used twice keeps one column, in the place it first had, with
    // the later value.
    views.assign(s.columns.names.size(), std::string_view());
    for (std::size_t k = 0; k < v.Count && k < s.slotOfField.size(); ++k)
      views[static_cast<std::size_t>(s.slotOfField[k])] = v[k];
    values = views.data();
    count = views.size();
  }
  auto value = [&](std::size_t c) { return values ? values[c] : v[c]; };
  const bool escapes = (cls & (csv_ ? 1 : 4)) != 0;
  if (escapes) {
    // Rare: quotes, separators or control bytes in some value.
    if (csv_) {
      for (std::size_t c = 0; c < count; ++c) {
        if (c) b += ',';
        AppendCsv(b, value(c));
      }
      b += "\r\n";
    } else {
      JsonPrefix(b, line, index);
      for (std::size_t c = 0; c < count; ++c) {
        b += s.jsonKeys[c];
        AppendJson(b, value(c));
        b += '"';
      }
      b += "}}\n";
    }
    return;
  }
  // The row is written once, in place: each value after its lead (a comma,
  // or its JSON key, UTF-8 already) and before its tail; only values in
  // blocks with bytes above 0x7F are made UTF-8 byte by byte.
  if (!csv_) JsonPrefix(b, line, index);
  std::size_t size = v.Bytes.size() + 2 * classes.HighBytes(v.Bytes.size()) + count + 3;
  if (!csv_) size += s.jsonKeyText.size();  // at least the keys' bytes
  const std::size_t start = b.size();
  b.resize(start + size);
  char* p = b.data() + start;
  auto put = [&p](std::string_view x) { p = PutBytes(p, x.data(), x.size()); };
  for (std::size_t c = 0; c < count; ++c) {
    if (csv_) {
      if (c) *p++ = ',';
    } else {
      put(s.jsonKeys[c]);
    }
    const std::string_view x = value(c);
    const auto at = x.empty() ? 0 : static_cast<std::size_t>(x.data() - v.Bytes.data());
    if (classes.HighIn(at, at + x.size()))
      p = PutCp1252AsUtf8(p, x);
    else
      put(x);
    if (!csv_) *p++ = '"';
  }
  if (csv_ && count == 1 && value(0).empty()) put(kEmptyCsvValue);
  put(csv_ ? std::string_view("\r\n") : std::string_view("}}\n"));
  b.resize(static_cast<std::size_t>(p - b.data()));
}

void TTextRows::LineFailed(std::int64_t, std::size_t index, const TDetailParams&,
                           const TLineValues& before) {
  RecordSlots& s = slots_[index];
  if (csv_ && s.direct && before.Count > 0) Out(*s.file);
}

void TTextRows::Commit() {
  if (stdout_) stdout_->Commit();
  if (!csv_) return;
  // Every record id has its file, its header alone when no line had it, so
  // the folder holds this run's set and no file of an earlier one. Each is
  // synced (and closed) in turn; then all replace their old versions at
  // once, or none does.
  std::vector<TFileReplacer*> set;
  for (auto& f : files_) {
    TOutFile& out = Out(*f);
    out.Sync();
    out.Buffer().shrink_to_fit();  // a layout may have thousands of ids
    if (TFileReplacer* file = out.File()) set.push_back(file);
  }
  CommitTogether(set);
}

void TTextRows::Abort() {
  // Each file not committed removes its temporary file as it goes.
  stdout_.reset();
  files_.clear();
}

void TTextRows::JsonPrefix(std::string& b, std::int64_t line, std::size_t index) const {
  char prefix[kJsonPrefixMost];
  b.append(prefix, static_cast<std::size_t>(PutJsonPrefix(prefix, line, index, false) - prefix));
  b += slots_[index].jsonRecord;
}

char* TTextRows::PutJsonPrefix(char* p, std::int64_t line, std::size_t index, bool record) const {
  static constexpr std::string_view kLine = "{\"line\": ";
  p = PutBytes(p, kLine.data(), kLine.size());
  p = std::to_chars(p, p + 20, line).ptr;
  if (record) p = PutBytes(p, slots_[index].jsonRecord.data(), slots_[index].jsonRecord.size());
  return p;
}

TOutFile& TTextRows::Out(CsvFile& f) {
  if (!f.out) {
    std::string path = (std::filesystem::path(outDir_) / CsvFileName(f.id)).string();
    f.out = std::make_unique<TOutFile>(path);
    std::string& b = f.out->Buffer();
    for (std::size_t c = 0; c < f.columns.names.size(); ++c) {
      if (c) b += ',';
      AppendCsv(b, *f.columns.names[c]);
    }
    if (f.columns.names.size() == 1 && f.columns.names[0]->empty()) b += kEmptyCsvValue;
    b += "\r\n";
  }
  return *f.out;
}

}  // namespace ravelin
