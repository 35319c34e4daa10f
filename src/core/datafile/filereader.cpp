#include "datafile/filereader.h"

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

void TFileReader::ReadWhole(std::size_t cur, TDataStream& data, std::uint64_t lineStart) {
  const TDetailParams& rec = records_[cur];
  const TLinePlan::Record& plan = plan_->Of(cur);
  lineBytes_.clear();
  ends_.clear();
  // The whole line in the stream's buffer: entries are cut from one view.
  std::string_view whole;
  bool inBuffer = false;
  if (plan.Whole) {
    whole = data.Peek(static_cast<std::size_t>(plan.Size));
    inBuffer = whole.size() == plan.Size;
  }
  const bool wanted = LineConsumer->WantsValues;
  for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
    const TLinePlan::Entry& e = plan.Entries[k];
    if (e.How == TLinePlan::Kind::Skip) {
      if (!inBuffer) data.Read(e.Size);
      continue;
    }
    const std::string_view raw = inBuffer ? whole.substr(e.Offset, e.Size) : data.Read(e.Size);
    const bool canFail = e.How == TLinePlan::Kind::Date || e.How == TLinePlan::Kind::Slow;
    if (wanted || canFail) {
      const TField& f = rec.Fields[k];
      const std::size_t before = lineBytes_.size();
      if (e.How == TLinePlan::Kind::Raw) {
        lineBytes_.append(raw);  // the usual text field, without a call
      } else if (!plan_->Append(f, e.How, raw, lineBytes_)) {
        try {
          ConvertValue(Params, rec, static_cast<int>(k), raw, Locale, value_);
        } catch (const std::exception& ex) {
          column_ = e.Column;
          // The stream stays where reading entry by entry would leave it.
          if (inBuffer) data.Seek(lineStart + e.Offset + e.Size);
          LineConsumer->LineFailed(line_, cur, rec, TLineValues{lineBytes_, ends_.data(), ends_.size()});
          throw EDecodeError(DecodeMessage(line_, column_, ex.what()), line_, column_, f.Name,
                             ex.what());
        }
        lineBytes_.append(value_);
      }
      if (!wanted) lineBytes_.resize(before);
    }
    ends_.push_back(lineBytes_.size());
  }
  if (!rec.Fields.empty()) column_ = plan.Entries.back().Column + rec.Fields.back().Size;
  if (inBuffer) data.Seek(lineStart + plan.Size);
}

void TFileReader::Pass(std::size_t start, TDataStream& data) {
  const std::size_t n = records_.size();
  std::size_t cur = start;
  if (current_->Fields.empty()) return;
  const std::uint64_t size = data.Size();
  // Below the limit: more bytes follow than the trailer region holds. Asked
  // of the stream, so a pipe whose end is not yet known can answer too.
  const std::int64_t reserved = current_->LineClass == 2 ? 0 : TrailerSize;
  auto belowLimit = [&] { return data.MoreThan(reserved); };
  const std::size_t termSize = Params.LineTerminator.size();

  Stopped = Send(frBegin, *current_, {}, {});
  while (!Stopped && belowLimit()) {
    if (cancelled_) return;
    std::size_t prev = cur;
    for (;;) {  // the line loop: each round reads one line
      if (cur != prev && Send(frSelect, records_[cur], {}, {})) break;
      prev = cur;
      const std::uint64_t lineStart = data.Position();
      data.Release(lineStart);
      column_ = 1;
      current_ = &records_[cur];
      const TDetailParams& rec = *current_;
      if (LineConsumer) ReadWhole(cur, data, lineStart);
      for (std::size_t k = 0; !LineConsumer && k < rec.Fields.size(); ++k) {
        const TField& f = rec.Fields[k];
        std::string_view raw = data.Read(static_cast<std::size_t>(std::max(f.Size, 0)));
        if (f.IsField) {
          bool abort;
          try {
            ConvertValue(Params, rec, static_cast<int>(k), raw, Locale, value_);
            abort = Send(frField, rec, f.Name, value_);
          } catch (const std::exception& e) {
            throw EDecodeError(DecodeMessage(line_, column_, e.what()), line_, column_, f.Name,
                               e.what());
          }
          if (abort)
            throw EDecodeError(DecodeMessage(line_, column_, "Data error"), line_, column_, f.Name,
                               "Data error");
        }
        column_ += f.Size;
      }
      data.Read(termSize);
      if (data.Position() == lineStart) {
        // Entries and terminator of size 0 would read the same place forever.
        std::string msg = W1252("O tipo de registro \"") + rec.LineId +
                          W1252("\" não ocupa nenhum byte: a leitura não avançaria.");
        throw EDecodeError(msg, line_, 0, {}, msg);
      }
      if (LineConsumer)
        LineConsumer->Line(line_, cur, rec, TLineValues{lineBytes_, ends_.data(), ends_.size()});
      if (OnLineRead) OnLineRead(line_, cur, rec);
      ++line_;
      if (OnProgress && line_ % kProgressEvery == 0) OnProgress(data.Position(), size);
      if (cancelled_) return;

      if (rec.IdSize > 0 || n == 1 || records_[cur].LineClass == 1) {
        if (!belowLimit()) {
          EndLine();
          Stopped = true;
          break;
        }
        if (rec.IdSize > 0) {
          const std::uint64_t p = data.Position();
          // What a seek to the identifier and a read of it would give.
          const bool peeked = idSpan_ <= kIdsInBuffer;
          const std::string_view ahead = peeked ? data.Peek(idSpan_) : std::string_view();
          auto idOf = [&](const TDetailParams& r) {
            const auto at = static_cast<std::size_t>(std::max(r.Position, 0));
            const auto size = static_cast<std::size_t>(std::max(r.IdSize, 0));
            if (peeked) return at < ahead.size() ? ahead.substr(at, size) : std::string_view();
            data.Seek(p + at);
            return data.Read(size);
          };
          if (idOf(rec) != rec.LineId) {
            std::string lastRead;
            bool found = false;
            for (std::size_t k = 0; k < n; ++k) {
              const TDetailParams& cand = records_[k];
              std::string_view got = idOf(cand);
              if (got == cand.LineId) {
                cur = k;
                found = true;
                break;
              }
              if (k + 1 == n) lastRead.assign(got);
            }
            if (!found) {
              std::string msg = "Detail " + EscapeControlBytes(lastRead) + " not found";
              throw EDecodeError(msg, line_, 0, {}, msg);
            }
          }
          data.Seek(p);
          EndLine();
        }
      } else {
        // Not a detail and no identifier: the next line is of the next type.
        if (cur + 1 >= n) {
          Stopped = true;  // nothing follows the last type of the layout
          break;
        }
        ++cur;
      }
      if (records_[cur].Group != group_) break;
      if (records_[cur].Group == -1 && rec.IdSize == 0) break;
    }
    // Leaving the line loop.
    current_ = &records_[cur];
    if (!Stopped) EndLine();
  }
}

}  // namespace ravelin
