#include "datafile/filereader.h"

#include <cstring>

#include "datafile/lineplan.h"
#include "text/cp1252.h"
#include "text/fileio.h"

namespace ravelin {

const std::string TFileReader::kEmptyId;

namespace {
constexpr int kProgressEvery = 4096;  // lines
// Identifiers within this many bytes of a line's start are compared in the
// stream's buffer; farther ones are read where they are.
constexpr std::size_t kIdsInBuffer = 1 << 16;

std::string DecodeMessage(std::int64_t line, std::int64_t column, const std::string& what) {
  return "Erro na linha " + std::to_string(line) + ", coluna " + std::to_string(column) + ":\r\n" +
         what;
}
}  // namespace

TFileReader::TFileReader() = default;
TFileReader::~TFileReader() = default;

bool TFileReader::Send(TReadEvent event, const TDetailParams& record, std::string_view field,
                       std::string_view value) {
  bool abort = false;
  if (OnValue) OnValue(*this, event, 0, IdOf(record), field, value, abort);
  return abort;
}

EDecodeError TFileReader::FieldError(const std::string& detail, const TField& field) const {
  return EDecodeError(DecodeMessage(line_, column_, detail), line_, column_, field.Name, detail);
}

// The one place a failed conversion becomes an error, at the current line and
// column.
EDecodeError TFileReader::ConversionError(const TConvertResult& failure,
                                          const TField& field) const {
  return FieldError(failure.Message(), field);
}

void TFileReader::EndLine() {
  if (current_->LineClass == 0 || current_->LineClass == 2) {
    Stopped = true;
    return;
  }
  Stopped = Send(frEndLine, *current_, {}, {});
}

void TFileReader::Decode(const std::string& layoutFileName, TDataStream& data) {
  LayoutFileName = layoutFileName;
  std::string bytes = ReadFileBytes(layoutFileName);
  DecodeWithLayout(bytes, data);
}

void TFileReader::DecodeWithLayout(std::string_view layoutBytes, TDataStream& data) {
  cancelled_ = false;
  Stopped = false;
  current_ = &kNoRecord;
  TLoadedLayout layout = LoadFileLayout(layoutBytes);
  Params = std::move(layout.Params);
  TrailerSize = layout.TrailerSize;
  records_ = std::move(layout.Records);
  line_ = 1;
  idSpan_ = 0;
  for (const TDetailParams& r : records_)
    idSpan_ = std::max(idSpan_, static_cast<std::size_t>(std::max(r.Position, 0)) +
                                    static_cast<std::size_t>(std::max(r.IdSize, 0)));
  plan_.reset();
  if (LineConsumer) plan_ = std::make_unique<TLinePlan>(Params, records_, Locale);
  const std::size_t n = records_.size();
  std::size_t i = 0;
  while (i < n && !cancelled_) {
    const std::int32_t g = records_[i].Group;
    group_ = g;
    current_ = &records_[i];
    Pass(i, data);
    ++i;
    while (i < n && g != -1 && records_[i].Group == g) ++i;
  }
  current_ = &kNoRecord;
  plan_.reset();
}

void TFileReader::Pass(std::size_t start, TDataStream& data) {
  if (current_->Fields.empty()) return;
  // Below the limit: more bytes follow than the trailer region holds. Asked
  // of the stream, so a pipe whose end is not yet known can answer too.
  const std::int64_t reserved = current_->LineClass == 2 ? 0 : TrailerSize;
  std::size_t cur = start;
  Stopped = Send(frBegin, *current_, {}, {});
  while (!Stopped && data.MoreThan(reserved)) {
    if (cancelled_) return;
    const std::optional<std::size_t> left = ReadLines(cur, data, reserved);
    if (!left) return;
    cur = *left;
    current_ = &records_[cur];
    if (!Stopped) EndLine();
  }
}

// Reads lines from record type cur on while they stay in the pass's group.
// Returns the record type the reading stopped at, or none when the run was
// cancelled at the end of a line.
std::optional<std::size_t> TFileReader::ReadLines(std::size_t cur, TDataStream& data,
                                                  std::int64_t reserved) {
  std::size_t prev = cur;
  for (;;) {
    // A refused frSelect leaves the line to be read as the type it names.
    if (cur != prev && Send(frSelect, records_[cur], {}, {})) return cur;
    prev = cur;
    ReadLine(cur, data);
    if (cancelled_) return std::nullopt;
    const bool hadId = records_[cur].IdSize > 0;
    const std::optional<std::size_t> next = NextRecordType(cur, data, reserved);
    if (!next) return cur;
    cur = *next;
    if (records_[cur].Group != group_) return cur;
    if (records_[cur].Group == -1 && !hadId) return cur;
  }
}

void TFileReader::ReadLine(std::size_t cur, TDataStream& data) {
  const std::uint64_t lineStart = data.Position();
  data.Release(lineStart);
  column_ = 1;
  current_ = &records_[cur];
  if (LineConsumer)
    ReadWhole(cur, data, lineStart);
  else
    ReadFields(*current_, data);
  FinishLine(cur, data, lineStart);
}

void TFileReader::ReadFields(const TDetailParams& rec, TDataStream& data) {
  for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
    const TField& f = rec.Fields[k];
    const std::string_view raw = data.Read(static_cast<std::size_t>(std::max(f.Size, 0)));
    if (f.IsField) {
      const TConvertResult converted =
          ConvertValue(Params, rec, static_cast<int>(k), raw, Locale, value_);
      if (!converted.Ok()) {
        EDecodeError failure = ConversionError(converted, f);
        if (!OnConvertError) throw failure;
        OnConvertError(failure);
        value_.clear();
      }
      SendField(rec, f, value_);
    }
    column_ += f.Size;
  }
}

void TFileReader::SendField(const TDetailParams& rec, const TField& field, std::string_view value) {
  bool abort;
  try {
    abort = Send(frField, rec, field.Name, value);
  } catch (const std::exception& e) {
    // What the handler throws is told as a failure of the field it was given.
    throw FieldError(e.what(), field);
  }
  if (abort) throw FieldError("Data error", field);
}

void TFileReader::ReadWhole(std::size_t cur, TDataStream& data, std::uint64_t lineStart) {
  const TDetailParams& rec = records_[cur];
  const TLinePlan::Record& plan = plan_->Of(cur);
  lineUsed_ = 0;
  ends_.clear();
  // Room for every value the plan writes, so they go in without checks.
  if (lineBytes_.size() < plan.MaxBytes) lineBytes_.resize(plan.MaxBytes);
  // The whole line in the stream's buffer: entries are cut from one view.
  std::string_view whole;
  bool inBuffer = false;
  if (plan.Whole) {
    whole = data.Peek(static_cast<std::size_t>(plan.Size));
    inBuffer = whole.size() == plan.Size;
  }
  const bool wanted = LineConsumer->WantsValues;
  if (!wanted && inBuffer && QuietLine(cur, whole)) {
    // Nothing failed and no value is wanted: every value is empty.
    ends_.assign(plan.Values, 0);
  } else {
    ReadEntries(cur, data, lineStart, whole, inBuffer);
  }
  if (!rec.Fields.empty()) column_ = plan.Entries.back().Column + rec.Fields.back().Size;
  if (inBuffer) data.Seek(lineStart + plan.Size);
}

// Whether every entry of a line in the buffer converts, as far as the plan
// can tell without ConvertValue.
bool TFileReader::QuietLine(std::size_t cur, std::string_view whole) const {
  const TLinePlan::Record& plan = plan_->Of(cur);
  for (std::uint32_t k : plan.MayFail) {
    const TLinePlan::Entry& e = plan.Entries[k];
    if (!plan_->Converts(e, whole.substr(e.Offset, e.Size))) return false;
  }
  return true;
}

void TFileReader::ReadEntries(std::size_t cur, TDataStream& data, std::uint64_t lineStart,
                              std::string_view whole, bool inBuffer) {
  const TDetailParams& rec = records_[cur];
  const TLinePlan::Record& plan = plan_->Of(cur);
  const bool wanted = LineConsumer->WantsValues;
  for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
    const TLinePlan::Entry& e = plan.Entries[k];
    if (e.How == TLinePlan::Kind::Skip) {
      if (!inBuffer) data.Read(e.Size);
      continue;
    }
    const std::string_view raw = inBuffer ? whole.substr(e.Offset, e.Size) : data.Read(e.Size);
    if (wanted) {
      if (char* end = plan_->Put(e, raw, lineBytes_.data() + lineUsed_)) {
        lineUsed_ = static_cast<std::size_t>(end - lineBytes_.data());
        ends_.push_back(lineUsed_);
        continue;
      }
    } else if (plan_->Converts(e, raw)) {
      ends_.push_back(0);
      continue;
    }
    const TConvertResult converted =
        ConvertValue(Params, rec, static_cast<int>(k), raw, Locale, value_);
    if (!converted.Ok()) {
      LineFieldFailed(converted, cur, k, data,
                      inBuffer ? std::optional(lineStart + e.Offset + e.Size) : std::nullopt);
    } else if (wanted) {
      if (lineBytes_.size() < lineUsed_ + value_.size() + plan.MaxBytes)
        lineBytes_.resize(lineUsed_ + value_.size() + plan.MaxBytes);
      if (!value_.empty()) std::memcpy(lineBytes_.data() + lineUsed_, value_.data(), value_.size());
      lineUsed_ += value_.size();
    }
    ends_.push_back(lineUsed_);
  }
}

// A field of a line read whole failed to convert: handed to OnConvertError
// (the value stays empty), or the run ends with the values before it given
// to LineFailed and the stream at resumeAt, where reading entry by entry
// would have left it.
void TFileReader::LineFieldFailed(const TConvertResult& failure, std::size_t cur, std::size_t k,
                                  TDataStream& data, std::optional<std::uint64_t> resumeAt) {
  const TDetailParams& rec = records_[cur];
  column_ = plan_->Of(cur).Entries[k].Column;
  EDecodeError error = ConversionError(failure, rec.Fields[k]);
  if (OnConvertError) {
    OnConvertError(error);
    return;
  }
  if (resumeAt) data.Seek(*resumeAt);
  LineConsumer->LineFailed(line_, cur, rec, LineValues());
  throw error;
}

// The terminator, then the line is handed on and counted.
void TFileReader::FinishLine(std::size_t cur, TDataStream& data, std::uint64_t lineStart) {
  const TDetailParams& rec = records_[cur];
  data.Read(Params.LineTerminator.size());
  if (data.Position() == lineStart) {
    // Entries and terminator of size 0 would read the same place forever.
    std::string msg = W1252("O tipo de registro \"") + rec.LineId +
                      W1252("\" não ocupa nenhum byte: a leitura não avançaria.");
    throw EDecodeError(msg, line_, 0, {}, msg);
  }
  if (LineConsumer)
    LineConsumer->Line(line_, cur, rec, LineValues());
  if (OnLineRead) OnLineRead(line_, cur, rec);
  ++line_;
  if (OnProgress && line_ % kProgressEvery == 0) OnProgress(data.Position(), data.Size());
}

// After a line of type cur: the type of the next line, or none when the pass
// ends with this line (Stopped is then set).
std::optional<std::size_t> TFileReader::NextRecordType(std::size_t cur, TDataStream& data,
                                                       std::int64_t reserved) {
  const TDetailParams& rec = records_[cur];
  if (rec.IdSize == 0 && records_.size() > 1 && rec.LineClass != 1) {
    // Not a detail and no identifier: the next line is of the next type.
    if (cur + 1 >= records_.size()) {
      Stopped = true;  // nothing follows the last type of the layout
      return std::nullopt;
    }
    return cur + 1;
  }
  if (!data.MoreThan(reserved)) {
    EndLine();
    Stopped = true;
    return std::nullopt;
  }
  if (rec.IdSize == 0) return cur;  // a detail without identifier repeats
  const std::optional<std::size_t> found = FindRecordType(data);
  if (!found) DetailNotFound(data);
  EndLine();
  return found;
}

namespace {

// The identifier bytes of each record type for the line at the stream's
// position, as a seek to the identifier and a read of it would give them.
class TIdsAhead {
 public:
  TIdsAhead(TDataStream& data, std::size_t span)
      : data_(data),
        lineStart_(data.Position()),
        peeked_(span <= kIdsInBuffer),
        ahead_(peeked_ ? data.Peek(span) : std::string_view()) {}
  // Valid until the next call.
  std::string_view Of(const TDetailParams& r) {
    const auto at = static_cast<std::size_t>(std::max(r.Position, 0));
    const auto size = static_cast<std::size_t>(std::max(r.IdSize, 0));
    if (peeked_) return at < ahead_.size() ? ahead_.substr(at, size) : std::string_view();
    data_.Seek(lineStart_ + at);
    return data_.Read(size);
  }
  std::uint64_t LineStart() const { return lineStart_; }

 private:
  TDataStream& data_;
  std::uint64_t lineStart_;
  bool peeked_;
  std::string_view ahead_;
};

}  // namespace

// The index of the record type whose identifier the line at the stream's
// position has: the current type first, then the first in the layout. The
// position is kept.
std::optional<std::size_t> TFileReader::FindRecordType(TDataStream& data) const {
  TIdsAhead ids(data, idSpan_);
  // Identifiers are a byte or two: compared in line, not by a call.
  auto same = [](std::string_view a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  };
  std::optional<std::size_t> found;
  if (same(ids.Of(*current_), current_->LineId)) {
    found = CurrentIndex();
  } else {
    for (std::size_t k = 0; k < records_.size() && !found; ++k)
      if (same(ids.Of(records_[k]), records_[k].LineId)) found = k;
  }
  data.Seek(ids.LineStart());
  return found;
}

// No type matched: the message shows what the last type's identifier read.
void TFileReader::DetailNotFound(TDataStream& data) const {
  TIdsAhead ids(data, idSpan_);
  const std::string msg = "Detail " + EscapeControlBytes(ids.Of(records_.back())) + " not found";
  throw EDecodeError(msg, line_, 0, {}, msg);
}

}  // namespace ravelin
