#include "datafile/filereader.h"

#include "text/cp1252.h"
#include "text/fileio.h"

namespace ravelin {

const std::string TFileReader::kEmptyId;

namespace {
constexpr int kProgressEvery = 4096;  // lines
}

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
      for (std::size_t k = 0; k < rec.Fields.size(); ++k) {
        const TField& f = rec.Fields[k];
        std::string_view raw = data.Read(static_cast<std::size_t>(std::max(f.Size, 0)));
        if (f.IsField) {
          bool abort;
          try {
            ConvertValue(Params, rec, static_cast<int>(k), raw, Locale, value_);
            abort = Send(frField, rec, f.Name, value_);
          } catch (const std::exception& e) {
            throw EDecodeError("Erro na linha " + std::to_string(line_) + ", coluna " +
                                   std::to_string(column_) + ":\r\n" + e.what(),
                               line_, column_, f.Name, e.what());
          }
          if (abort)
            throw EDecodeError("Erro na linha " + std::to_string(line_) + ", coluna " +
                                   std::to_string(column_) + ":\r\nData error",
                               line_, column_, f.Name, "Data error");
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
      if (OnLineRead) OnLineRead(line_, rec);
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
          data.Seek(p + static_cast<std::uint64_t>(std::max(rec.Position, 0)));
          if (data.Read(static_cast<std::size_t>(rec.IdSize)) != rec.LineId) {
            std::string lastRead;
            bool found = false;
            for (std::size_t k = 0; k < n; ++k) {
              const TDetailParams& cand = records_[k];
              data.Seek(p + static_cast<std::uint64_t>(std::max(cand.Position, 0)));
              std::string_view got = data.Read(static_cast<std::size_t>(std::max(cand.IdSize, 0)));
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
