#include "datafile/datacheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <new>

#include "datafile/filereader.h"
#include "text/cp1252.h"
#include "text/fileio.h"

namespace ravelin {

const char* CheckKindName(CheckKind kind) {
  switch (kind) {
    case CheckKind::Layout:
      return "Layout";
    case CheckKind::Length:
      return "Tamanho de linha diferente do declarado";
    case CheckKind::NoRecordType:
      return "Linhas sem tipo de registro";
    case CheckKind::Bytes:
      return "Bytes inesperados";
    case CheckKind::Terminator:
      return "Terminador de linha diferente do layout";
    case CheckKind::Trailer:
      return "Trailer fora do limite de linha";
    case CheckKind::Decode:
      return "Erro ao decodificar";
  }
  return "";
}

namespace {

class Collector {
 public:
  // stopAfter: problems taken in all before the rest are refused (0: all).
  Collector(TCheckReport& report, std::size_t limit, std::int64_t stopAfter, std::string file)
      : report_(report), limit_(limit), stopAfter_(stopAfter), file_(std::move(file)) {}
  void Add(CheckKind kind, std::int64_t line, std::int64_t column, std::string field,
           std::string message) {
    if (Full()) return;
    ++total_;
    auto& k = byKind_[kind];
    k.Kind = kind;
    ++k.Total;
    if (k.Listed.size() < limit_)
      k.Listed.push_back(Problem{file_, static_cast<int>(line), static_cast<int>(column),
                                 std::move(field), std::move(message)});
  }
  void Finish() {
    for (auto& [kind, k] : byKind_) report_.Kinds.push_back(std::move(k));
  }
  bool Full() const { return stopAfter_ > 0 && total_ >= stopAfter_; }

 private:
  TCheckReport& report_;
  std::size_t limit_;
  std::int64_t stopAfter_;
  std::int64_t total_ = 0;
  std::string file_;
  std::map<CheckKind, TCheckReport::KindProblems> byKind_;
};

// Word-at-a-time tests: exact as yes/no answers for n <= 0x80.
constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
inline std::uint64_t Below(std::uint64_t w, std::uint64_t n) {
  return (w - k01 * n) & ~w & k80;
}
inline std::uint64_t Has(std::uint64_t w, std::uint64_t b) {
  return Below(w ^ (k01 * b), 1);
}
inline std::uint64_t Word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The first CR or LF from p on, or buf.size().
std::size_t FindLineEnd(std::string_view buf, std::size_t p) {
  while (p + 8 <= buf.size()) {
    const std::uint64_t w = Word(buf.data() + p);
    if (Has(w, '\r') | Has(w, '\n')) break;
    p += 8;
  }
  while (p < buf.size() && buf[p] != '\r' && buf[p] != '\n') ++p;
  return p;
}

std::string Quote(std::string_view s) {
  return "\"" + EscapeControlBytes(s) + "\"";
}

// Length of a well-formed UTF-8 multi-byte sequence at p, or 0.
std::size_t Utf8SequenceAt(std::string_view line, std::size_t p) {
  auto b = static_cast<unsigned char>(line[p]);
  std::size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
  if (len == 0 || p + len > line.size()) return 0;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(line[p + k]) & 0xC0) != 0x80) return 0;
  return len;
}

const char* TerminatorName(std::string_view t) {
  if (t == "\r\n") return "CRLF";
  if (t == "\n\r") return "LFCR";
  if (t == "\r") return "CR";
  if (t == "\n") return "LF";
  return "nenhum";
}

}  // namespace

namespace {

const TDetailParams* Identify(const std::vector<TDetailParams>& records, std::string_view line) {
  for (const TDetailParams& r : records) {
    if (r.IdSize < 0 || r.Position < 0) continue;
    std::size_t pos = static_cast<std::size_t>(r.Position);
    std::string_view got = pos < line.size() ? line.substr(pos, static_cast<std::size_t>(r.IdSize))
                                             : std::string_view();
    if (got == r.LineId) return &r;
  }
  return nullptr;
}

std::string FieldAt(const TDetailParams* rec, std::int64_t column) {
  if (!rec) return {};
  std::int64_t start = 1;
  for (const TField& f : rec->Fields) {
    if (column >= start && column < start + f.Size) return f.IsField ? f.Name : std::string();
    start += f.Size;
  }
  return {};
}

// Takes a line in pieces, as the chunks of the file bring it: a line with no
// terminator in sight may be as long as the file, so only what the checks
// need of it is kept (the bytes up to the farthest identifier, counts and
// first positions), and every byte is looked at once.
class LineScanner {
 public:
  LineScanner(const TLoadedLayout& layout, Collector& problems)
      : layout_(layout), problems_(problems) {
    keep_ = 20;  // the start of an unknown line is quoted
    for (const TDetailParams& r : layout.Records)
      if (r.Position >= 0 && r.IdSize > 0)
        keep_ = std::max<std::size_t>(
            keep_, static_cast<std::size_t>(r.Position) + static_cast<std::size_t>(r.IdSize));
  }

  void Feed(std::string_view piece) {
    if (piece.empty()) return;
    length_ += static_cast<std::int64_t>(piece.size());
    if (prefix_.size() < keep_) prefix_.append(piece.substr(0, keep_ - prefix_.size()));
    if (tail_.empty()) {
      Scan(piece, false);
    } else {
      std::string joined = tail_ + std::string(piece);
      tail_.clear();
      Scan(joined, false);
    }
  }

  // The line ends with the terminator that ended it (none at the end of file).
  void End(std::string_view terminator) {
    if (!tail_.empty()) {
      std::string rest = std::move(tail_);
      tail_.clear();
      Scan(rest, true);
    }
    ++number_;
    std::string_view line = prefix_;
    const TDetailParams* rec = Identify(layout_.Records, line);
    if (!rec) {
      if (!layout_.Records.empty())
        problems_.Add(CheckKind::NoRecordType, number_, 0, {},
                      W1252("nenhum tipo de registro reconhece a linha (início: ") +
                          Quote(line.substr(0, 20)) + ")");
    }
    if (firstControl_) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", control_);
      problems_.Add(CheckKind::Bytes, number_, firstControl_, FieldAt(rec, firstControl_),
                    std::string("caractere de controle ") + hex);
    }
    if (utf8Sequences_) {
      problems_.Add(CheckKind::Bytes, number_, firstUtf8_, FieldAt(rec, firstUtf8_),
                    std::to_string(utf8Sequences_) +
                        W1252(" sequência(s) UTF-8 onde se esperam caracteres de um byte "
                              "(Windows-1252); cada uma ocupa mais de uma coluna"));
    }
    if (rec) {
      std::int64_t declared = rec->EntriesSize();
      std::int64_t actual = length_;
      if (declared != actual) {
        std::string msg = "a linha tem " + std::to_string(actual) +
                          W1252(" bytes; o tipo de registro ") + Quote(rec->LineId) + " declara " +
                          std::to_string(declared);
        if (utf8Extra_ > 0 && actual - utf8Extra_ == declared)
          msg += W1252(" (a diferença vem das sequências UTF-8: o arquivo parece estar em UTF-8)");
        problems_.Add(CheckKind::Length, number_, 0, {}, msg);
      }
    }
    if (!terminator.empty() && terminator != layout_.Params.LineTerminator)
      problems_.Add(CheckKind::Terminator, number_, 0, {},
                    std::string("a linha termina em ") + TerminatorName(terminator) +
                        "; o layout declara " + TerminatorName(layout_.Params.LineTerminator));
    prefix_.clear();
    length_ = scanned_ = 0;
    utf8Sequences_ = utf8Extra_ = firstUtf8_ = firstControl_ = 0;
    control_ = 0;
  }

  bool InLine() const { return length_ > 0; }
  std::int64_t Length() const { return length_; }
  std::int64_t Lines() const { return number_; }

 private:
  // Looks at bytes from column scanned_ + 1 on. A UTF-8 sequence that the
  // piece cuts waits in tail_ for the next piece, unless the line ends there.
  void Scan(std::string_view buf, bool final) {
    std::size_t p = 0;
    for (; p < buf.size(); ++p) {
      // Printable ASCII, the bulk of a data file, eight bytes at a time.
      while (p + 8 <= buf.size()) {
        const std::uint64_t w = Word(buf.data() + p);
        if ((w & k80) | Below(w, 0x20) | Has(w, 0x7F)) break;
        p += 8;
      }
      if (p >= buf.size()) break;
      auto b = static_cast<unsigned char>(buf[p]);
      if (b >= 0x20 && b < 0x7F) continue;
      const std::int64_t column = scanned_ + static_cast<std::int64_t>(p) + 1;
      if (b < 0x20 || b == 0x7F) {
        if (!firstControl_) {
          firstControl_ = column;
          control_ = b;
        }
        continue;
      }
      const std::size_t want = b >= 0xC2 && b <= 0xDF   ? 2
                               : b >= 0xE0 && b <= 0xEF ? 3
                               : b >= 0xF0 && b <= 0xF4 ? 4
                                                        : 0;
      if (want && p + want > buf.size() && !final) break;
      if (std::size_t len = Utf8SequenceAt(buf, p)) {
        if (!firstUtf8_) firstUtf8_ = column;
        ++utf8Sequences_;
        utf8Extra_ += static_cast<std::int64_t>(len) - 1;
        p += len - 1;
      }
    }
    tail_.assign(buf.substr(p));
    scanned_ += static_cast<std::int64_t>(p);
  }

  const TLoadedLayout& layout_;
  Collector& problems_;
  std::size_t keep_ = 0;
  std::int64_t number_ = 0;
  std::string prefix_;  // the line's first keep_ bytes
  std::string tail_;    // at most 3 bytes of a cut UTF-8 sequence
  std::int64_t length_ = 0, scanned_ = 0;
  std::int64_t utf8Sequences_ = 0, utf8Extra_ = 0, firstUtf8_ = 0, firstControl_ = 0;
  unsigned char control_ = 0;
};

// Cuts the bytes into lines as they come, in pieces of any size, and hands
// each line to the scanner. CR LF, LF, CR (and LF CR when the layout says
// so) end a line.
class LineSplitter {
 public:
  LineSplitter(const TLoadedLayout& layout, LineScanner& scanner, Collector& problems)
      : scanner_(scanner),
        problems_(problems),
        lfcr_(layout.Params.LineTerminator == "\n\r"),
        trailerSize_(layout.TrailerSize) {}

  // Pieces after the limit of problems are not looked at.
  void Feed(std::string_view buf) {
    if (buf.empty() || problems_.Full()) return;
    taken_ += buf.size();
    std::size_t p = 0;
    if (pending_) {
      const char first = pending_;
      pending_ = 0;
      const bool pair = (first == '\r' && buf[0] == '\n') || (first == '\n' && lfcr_ && buf[0] == '\r');
      EndLine(Terminator(first, pair));
      if (problems_.Full()) return;
      if (pair) p = 1;
    }
    std::size_t start = p;
    while (p < buf.size()) {
      p = FindLineEnd(buf, p);
      if (p >= buf.size()) break;
      const char c = buf[p];
      scanner_.Feed(buf.substr(start, p - start));
      if (p + 1 >= buf.size()) {
        // Its pair, if any, comes with the next piece.
        pending_ = c;
        return;
      }
      const bool pair = (c == '\r' && buf[p + 1] == '\n') || (c == '\n' && lfcr_ && buf[p + 1] == '\r');
      EndLine(Terminator(c, pair));
      if (problems_.Full()) return;
      p += pair ? 2 : 1;
      start = p;
    }
    if (start < buf.size()) scanner_.Feed(buf.substr(start));
  }

  // The end of the data.
  void Finish() {
    if (problems_.Full()) return;
    if (pending_) {
      const char first = pending_;
      pending_ = 0;
      EndLine(Terminator(first, false));
    }
    if (scanner_.InLine() && !problems_.Full()) EndLine({});
  }

  std::uint64_t Taken() const { return taken_; }

  // Whether the last trailerSize_ bytes of what was taken start a line.
  bool TrailerOnBoundary() const {
    if (trailerSize_ == 0 || taken_ == static_cast<std::uint64_t>(trailerSize_)) return true;
    const std::uint64_t start = taken_ - static_cast<std::uint64_t>(trailerSize_);
    return std::find(lineEnds_.begin(), lineEnds_.end(), start) != lineEnds_.end();
  }

 private:
  static const std::string& Terminator(char first, bool pair) {
    static const std::string kTerminators[] = {"\r", "\n", "\r\n", "\n\r"};
    if (!pair) return kTerminators[first == '\r' ? 0 : 1];
    return kTerminators[first == '\r' ? 2 : 3];
  }

  void EndLine(const std::string& terminator) {
    offset_ += static_cast<std::uint64_t>(scanner_.Length()) + terminator.size();
    scanner_.End(terminator);
    // The size of a stream is known only at its end: the line ends that may
    // yet turn out to be where the trailer region starts are kept.
    if (trailerSize_ > 0) {
      const auto window = static_cast<std::uint64_t>(trailerSize_);
      while (!lineEnds_.empty() && lineEnds_.front() + window < offset_) lineEnds_.pop_front();
      lineEnds_.push_back(offset_);
    }
  }

  LineScanner& scanner_;
  Collector& problems_;
  const bool lfcr_;
  const std::int64_t trailerSize_;
  char pending_ = 0;  // a CR or LF that ended a piece: its pair may follow
  std::uint64_t taken_ = 0;
  std::uint64_t offset_ = 0;  // file offset of the next line
  std::deque<std::uint64_t> lineEnds_;
};

// The decoder's view of the data: the bytes it reads go on to the line
// splitter the first time, in file order and a block ahead, so the file is
// read once for both and the splitter sees large pieces. The decoder looks
// ahead (identifiers, whole lines) and goes back; it may also seek past
// bytes (a far identifier), which the splitter then gets first.
class TScannedStream final : public TDataStream {
 public:
  TScannedStream(TDataStream& in, LineSplitter& lines, const Collector& problems,
                 TFileReader& reader)
      : in_(in), lines_(lines), problems_(problems), reader_(reader) {}

  std::uint64_t Size() const override { return in_.Size(); }
  std::uint64_t Position() const override { return in_.Position(); }
  void Seek(std::uint64_t position) override { in_.Seek(position); }
  bool MoreThan(std::int64_t n) override { return in_.MoreThan(n); }
  void Release(std::uint64_t position) override { in_.Release(position); }

  std::string_view Read(std::size_t n) override {
    const std::uint64_t at = in_.Position();
    if (at + n > fed_ && !eof_) {
      FeedAhead(at, at + n, kAhead);
      in_.Seek(at);
      // Enough problems: the decoder ends at its next line boundary.
      if (problems_.Full()) reader_.Cancel();
    }
    return in_.Read(n);
  }

  // The rest of the data, from where the decoder stopped, for the splitter.
  void ReadRest() {
    while (!eof_ && !problems_.Full()) {
      in_.Release(fed_);
      FeedAhead(fed_, fed_, kRest);
    }
  }

 private:
  static constexpr std::size_t kAhead = 1 << 16, kRest = 1 << 20;

  // Feeds the splitter up to end and a block beyond. The read starts where
  // the decoder is, so a buffered stream refills from there and the
  // decoder's next read finds its bytes in the buffer.
  void FeedAhead(std::uint64_t from, std::uint64_t end, std::size_t block) {
    from = std::min(from, fed_);
    const std::uint64_t want = std::max(end, fed_ + block) - from;
    in_.Seek(from);
    const std::string_view got = in_.Read(static_cast<std::size_t>(want));
    // Reads come short only at the end of the data.
    if (got.size() < want) eof_ = true;
    if (from + got.size() > fed_) {
      lines_.Feed(got.substr(static_cast<std::size_t>(fed_ - from)));
      fed_ = from + got.size();
    }
  }

  TDataStream& in_;
  LineSplitter& lines_;
  const Collector& problems_;
  TFileReader& reader_;
  std::uint64_t fed_ = 0;  // bytes before this offset went to the splitter
  bool eof_ = false;
};

}  // namespace

namespace {

// Loads the layout and fills the report's record lists; false, with the
// Layout problem in the report, when it cannot be loaded.
bool LoadLayout(const std::string& layoutPath, const TCheckOptions& options, TCheckReport& report,
                TLoadedLayout& layout, std::string& layoutBytes) {
  try {
    layoutBytes = ReadFileBytes(layoutPath);
    layout = LoadFileLayout(layoutBytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    Collector layoutProblems(report, options.MaxListedPerKind, 0, layoutPath);
    auto* line = dynamic_cast<const ELineError*>(&e);
    auto* file = dynamic_cast<const EFileError*>(&e);
    layoutProblems.Add(CheckKind::Layout, line ? line->Line : 0, 0, {},
                       file ? file->WithoutPath() : e.what());
    layoutProblems.Finish();
    return false;
  }
  for (const auto& r : layout.Records) report.RecordIds.push_back(r.LineId);
  report.LinesPerRecord.assign(layout.Records.size(), 0);
  return true;
}

TCheckReport CheckData(TCheckReport report, const TLoadedLayout& layout,
                       const std::string& layoutBytes, TDataStream& in,
                       const std::string& dataName, const TCheckOptions& options) {
  Collector problems(report, options.MaxListedPerKind, options.StopAfterProblems, dataName);
  LineScanner scanner(layout, problems);
  LineSplitter lines(layout, scanner, problems);

  // The decoder, for every conversion error and whatever else ends its run:
  // values are not kept, so only conversions that can fail are made. What it
  // reads reaches the scanner on the way.
  struct NoValues final : TLineConsumer {
    void Line(std::int64_t, std::size_t, const TDetailParams&, const TLineValues&) override {}
  } noValues;
  noValues.WantsValues = false;
  TFileReader reader;
  reader.LineConsumer = &noValues;
  reader.Locale = options.Locale;
  reader.OnLineRead = [&](std::int64_t, std::size_t record, const TDetailParams&) {
    ++report.LinesPerRecord[record];
  };
  TScannedStream data(in, lines, problems, reader);
  reader.OnConvertError = [&](const EDecodeError& e) {
    problems.Add(CheckKind::Decode, e.Line, e.Column, e.Field, e.Detail);
    // Enough problems: the decoder ends at the end of this line.
    if (problems.Full()) reader.Cancel();
  };
  try {
    reader.DecodeWithLayout(layoutBytes, data);
  } catch (const EDecodeError& e) {
    problems.Add(CheckKind::Decode, e.Line, e.Column, e.Field, e.Detail);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    problems.Add(CheckKind::Decode, 0, 0, {}, e.what());
  }

  // The lines after the decoder's last.
  data.ReadRest();
  lines.Finish();
  report.Lines = scanner.Lines();
  report.BytesRead = lines.Taken();
  // Where the trailer region starts is known only at the end of the data.
  if (!problems.Full()) {
    const std::uint64_t size = lines.Taken();
    if (layout.TrailerSize > 0 && size < static_cast<std::uint64_t>(layout.TrailerSize))
      problems.Add(CheckKind::Trailer, 0, 0, {},
                   "o arquivo (" + std::to_string(size) +
                       W1252(" bytes) é menor que a região de trailer (") +
                       std::to_string(layout.TrailerSize) + " bytes)");
    else if (!lines.TrailerOnBoundary())
      problems.Add(
          CheckKind::Trailer, 0, 0, {},
          W1252("a região de trailer (os últimos ") + std::to_string(layout.TrailerSize) +
              W1252(" bytes, pelo LINESIZE dos trailers) não começa no início de uma linha"));
  }
  report.Stopped = problems.Full();
  problems.Finish();
  return report;
}

}  // namespace

TCheckReport CheckDataFile(const std::string& layoutPath, const std::string& dataPath,
                           const TCheckOptions& options) {
  TCheckReport report;
  TLoadedLayout layout;
  std::string layoutBytes;
  if (!LoadLayout(layoutPath, options, report, layout, layoutBytes)) return report;
  const std::unique_ptr<TDataStream> data = OpenDataFile(dataPath, true);
  return CheckData(std::move(report), layout, layoutBytes, *data, dataPath, options);
}

TCheckReport CheckDataStream(const std::string& layoutPath, TDataStream& data,
                             const std::string& dataName, const TCheckOptions& options) {
  TCheckReport report;
  TLoadedLayout layout;
  std::string layoutBytes;
  if (!LoadLayout(layoutPath, options, report, layout, layoutBytes)) return report;
  return CheckData(std::move(report), layout, layoutBytes, data, dataName, options);
}

}  // namespace ravelin
