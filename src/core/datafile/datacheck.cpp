#include "datafile/datacheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  Collector(TCheckReport& report, std::size_t limit, std::string file)
      : report_(report), limit_(limit), file_(std::move(file)) {}
  void Add(CheckKind kind, std::int64_t line, std::int64_t column, std::string field,
           std::string message) {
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
  void SetFile(std::string file) { file_ = std::move(file); }

 private:
  TCheckReport& report_;
  std::size_t limit_;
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

// A copy of a stream in an unnamed temporary file, which the system removes
// when it is closed.
std::unique_ptr<TDataStream> SpoolToTemporaryFile(TDataStream& in, const std::string& name) {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env && *env ? env : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string tmpl = dir + "/ravelin-XXXXXX";
    fd = mkstemp(tmpl.data());
    if (fd < 0) ThrowFileError("Não foi possível criar um arquivo temporário em ", dir, errno);
    ::unlink(tmpl.c_str());
  }
  for (;;) {
    in.Release(in.Position());
    std::string_view chunk = in.Read(1 << 20);
    if (chunk.empty()) break;
    while (!chunk.empty()) {
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = n < 0 ? errno : EIO;
        ::close(fd);
        ThrowFileError("Erro ao gravar a cópia temporária de ", name, err);
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return std::make_unique<TBufferedFileStream>(fd, name);
}

}  // namespace

TCheckReport CheckDataFile(const std::string& layoutPath, const std::string& dataPath,
                           const TCheckOptions& options) {
  TCheckReport report;
  TLoadedLayout layout;
  std::string layoutBytes;
  try {
    layoutBytes = ReadFileBytes(layoutPath);
    layout = LoadFileLayout(layoutBytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    Collector layoutProblems(report, options.MaxListedPerKind, layoutPath);
    auto* line = dynamic_cast<const ELineError*>(&e);
    auto* file = dynamic_cast<const EFileError*>(&e);
    layoutProblems.Add(CheckKind::Layout, line ? line->Line : 0, 0, {},
                       file ? file->WithoutPath() : e.what());
    layoutProblems.Finish();
    return report;
  }
  for (const auto& r : layout.Records) report.RecordIds.push_back(r.LineId);
  report.LinesPerRecord.assign(layout.Records.size(), 0);

  Collector problems(report, options.MaxListedPerKind, dataPath);
  std::unique_ptr<TDataStream> opened = OpenDataFile(dataPath, true);
  // The check reads the data twice; a stream is kept in a temporary file.
  if (opened->Size() == 0 && dynamic_cast<TPipeStream*>(opened.get()))
    opened = SpoolToTemporaryFile(*opened, dataPath);
  TDataStream& data = *opened;
  const std::uint64_t size = data.Size();

  // The real line structure: CR LF, LF, CR (and LF CR when the layout says so)
  // end a line; read in chunks so memory stays flat.
  const bool lfcr = layout.Params.LineTerminator == "\n\r";
  const std::int64_t trailerStart = static_cast<std::int64_t>(size) - layout.TrailerSize;
  bool trailerOnBoundary = layout.TrailerSize == 0 || trailerStart == 0;
  LineScanner scanner(layout, problems);
  std::uint64_t offset = 0;  // file offset of the next line
  constexpr std::size_t kChunk = 1 << 20;
  char pending = 0;  // a CR or LF that ended a chunk: its pair may follow
  auto endLine = [&](std::string_view terminator) {
    offset += static_cast<std::uint64_t>(scanner.Length()) + terminator.size();
    scanner.End(terminator);
    if (static_cast<std::int64_t>(offset) == trailerStart) trailerOnBoundary = true;
  };
  static const std::string kTerminators[] = {"\r", "\n", "\r\n", "\n\r"};
  auto terminator = [](char first, bool pair) -> const std::string& {
    if (!pair) return kTerminators[first == '\r' ? 0 : 1];
    return kTerminators[first == '\r' ? 2 : 3];
  };
  for (;;) {
    const std::string_view buf = data.Read(kChunk);
    // Reads come short only at the end of the data.
    const bool last = buf.size() < kChunk;
    std::size_t p = 0;
    if (pending) {
      const bool pair = !buf.empty() && ((pending == '\r' && buf[0] == '\n') ||
                                         (pending == '\n' && lfcr && buf[0] == '\r'));
      endLine(terminator(pending, pair));
      if (pair) p = 1;
      pending = 0;
    }
    std::size_t start = p;
    while (p < buf.size()) {
      p = FindLineEnd(buf, p);
      if (p >= buf.size()) break;
      const char c = buf[p];
      scanner.Feed(buf.substr(start, p - start));
      if (p + 1 >= buf.size() && !last) {
        pending = c;
        start = p = buf.size();
        break;
      }
      const bool pair = p + 1 < buf.size() && ((c == '\r' && buf[p + 1] == '\n') ||
                                               (c == '\n' && lfcr && buf[p + 1] == '\r'));
      endLine(terminator(c, pair));
      p += pair ? 2 : 1;
      start = p;
    }
    if (start < buf.size()) scanner.Feed(buf.substr(start));
    if (last) {
      if (scanner.InLine()) endLine({});
      break;
    }
  }
  report.Lines = scanner.Lines();
  if (layout.TrailerSize > 0 && trailerStart < 0)
    problems.Add(CheckKind::Trailer, 0, 0, {},
                 "o arquivo (" + std::to_string(size) +
                     W1252(" bytes) é menor que a região de trailer (") +
                     std::to_string(layout.TrailerSize) + " bytes)");
  else if (!trailerOnBoundary)
    problems.Add(
        CheckKind::Trailer, 0, 0, {},
        W1252("a região de trailer (os últimos ") + std::to_string(layout.TrailerSize) +
            W1252(" bytes, pelo LINESIZE dos trailers) não começa no início de uma linha"));

  // Then the decoder itself, for every conversion error and whatever else
  // ends its run: values are not kept, so only conversions that can fail
  // are made.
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
  reader.OnConvertError = [&](const EDecodeError& e) {
    problems.Add(CheckKind::Decode, e.Line, e.Column, e.Field, e.Detail);
  };
  data.Seek(0);
  try {
    reader.DecodeWithLayout(layoutBytes, data);
  } catch (const EDecodeError& e) {
    problems.Add(CheckKind::Decode, e.Line, e.Column, e.Field, e.Detail);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    problems.Add(CheckKind::Decode, 0, 0, {}, e.what());
  }
  problems.Finish();
  return report;
}

}  // namespace ravelin
