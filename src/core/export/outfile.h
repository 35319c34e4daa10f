// Buffered output of UTF-8 text for the row formats that write text (JSON
// Lines, CSV) and for the command line.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text/cp1252.h"
#include "text/fileio.h"
#include "text/rawbytes.h"

namespace ravelin {

// Rows are gathered in a buffer and written in large pieces, with every
// write checked. A file goes to a temporary file beside it and replaces the
// target only at Commit; standard output is written as it comes.
class TOutFile {
 public:
  // Standard output.
  TOutFile() : name_(kStdoutName) { buf_.reserve(kFlushAt + 4096); }
  // A file in place of path, replaced at Commit. It is created at the first
  // write, which comes between lines, so its failure is never taken for an
  // error of a data line.
  explicit TOutFile(const std::string& path) : toFile_(true), name_(path) {
    buf_.reserve(kFlushAt + 4096);
  }
  TOutFile(const TOutFile&) = delete;
  TOutFile& operator=(const TOutFile&) = delete;

  std::string& Buffer() { return buf_; }
  // Bytes waiting to be written: rows handed over whole, then the buffer.
  std::size_t Pending() const { return handedSize_ + buf_.size(); }
  void MaybeFlush() {
    if (Pending() >= kFlushAt) Flush();
  }
  // Rows made elsewhere (their bytes from `from` on), kept to be written
  // after what waits, without a copy: rows takes room to reuse in their
  // place. Only while the buffer is empty (rows then stay in order); false,
  // and nothing taken, otherwise.
  bool Take(TRawBytes& rows, std::size_t from) {
    if (!buf_.empty() || handed_.size() == kMostHanded) return false;
    handedSize_ += rows.Size - from;
    handed_.push_back({std::move(rows), from});
    rows = TRawBytes();
    if (!spare_.empty()) {
      rows = std::move(spare_.back());
      spare_.pop_back();
    }
    rows.Size = 0;
    return true;
  }
  // What waits, then rows made elsewhere, written as they are.
  void WriteWith(std::string_view rows) {
    Flush();
    WriteOut(rows);
  }
  void Flush() {
    // Each piece leaves the list as it is written: after a failed write
    // nothing is written twice.
    while (!handed_.empty()) {
      Handed piece = std::move(handed_.front());
      handed_.erase(handed_.begin());
      const std::size_t size = piece.bytes.Size - piece.from;
      handedSize_ -= size;
      WriteOut(std::string_view(piece.bytes.Data.get() + piece.from, size));
      if (spare_.size() < kMostHanded) spare_.push_back(std::move(piece.bytes));
    }
    if (buf_.empty()) return;
    WriteOut(buf_);
    buf_.clear();
  }
  // Writes what is left and puts it on disk, without replacing the target.
  void Sync() {
    Flush();
    if (file_) file_->Sync();
  }
  // The file being written (after Sync, for CommitTogether); null for
  // standard output.
  TFileReplacer* File() { return file_.get(); }
  // Writes what is left and makes the output final.
  void Commit() {
    Flush();
    if (file_) {
      file_->Commit();
      file_.reset();
    } else if (!toFile_) {
      SyncStdout();
    }
  }

  static constexpr const char* kStdoutName = "a saída padrão";
  // Rows are written once the buffer holds this many bytes.
  static constexpr std::size_t kFlushAt = 1 << 20;

  // A regular file behind standard output may only report a full disk when
  // it is synced; pipes and terminals cannot be synced and need not be.
  static void SyncStdout() {
    struct stat st {};
    if (::fstat(1, &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (::fsync(1) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
      ThrowFileError("Erro ao gravar ", kStdoutName, errno);
  }

 private:
  void WriteOut(std::string_view bytes) {
    if (toFile_ && !file_) file_ = std::make_unique<TFileReplacer>(name_);
    if (file_)
      file_->Write(bytes);
    else
      WriteAllToFd(1, bytes, name_);
  }

  // Pieces waiting (each a batch's rows, many kilobytes), and room kept to
  // give back, at most. Room given up rather than kept costs far more than
  // it saves (memory taken anew is faulted in page by page), so as much is
  // kept as waits.
  static constexpr std::size_t kMostHanded = 8;

  bool toFile_ = false;
  std::unique_ptr<TFileReplacer> file_;
  std::string name_;
  std::string buf_;
  struct Handed {
    TRawBytes bytes;
    std::size_t from = 0;
  };
  std::vector<Handed> handed_;  // taken, in order, before buf_
  std::size_t handedSize_ = 0;
  std::vector<TRawBytes> spare_;  // room of pieces written, to give back
};

namespace rowtext {
// Byte classes: 0 plain ASCII, 1 a CSV special (, " CR LF), 2 a byte above
// 0x7F (needs UTF-8), 4 a JSON special (" \ control characters).
constexpr std::array<unsigned char, 256> MakeClasses() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    unsigned char c = 0;
    if (b >= 0x80) c |= 2;
    if (b == ',' || b == '"' || b == '\r' || b == '\n') c |= 1;
    if (b == '"' || b == '\\' || b < 0x20 || b == 0x7F) c |= 4;
    t[static_cast<std::size_t>(b)] = c;
  }
  return t;
}
inline constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

inline unsigned Classes(std::string_view s) {
  unsigned all = 0;
  for (char ch : s) all |= kClasses[static_cast<unsigned char>(ch)];
  return all;
}

// The classes of a row's values, and which sixteen-byte blocks of them hold
// bytes above 0x7F (bit j: block j; bit 63: any block from the 63rd on), so
// only the values in those blocks are made UTF-8 byte by byte.
struct LineClasses {
  unsigned all = 0;
  std::uint64_t highBlocks = 0;
  // The blocks that bytes [from, to) of the row lie in, as highBlocks
  // counts them.
  static std::uint64_t Blocks(std::size_t from, std::size_t to) {
    if (from >= to) return 0;
    const std::size_t a = std::min<std::size_t>(from / 16, 63),
                      b = std::min<std::size_t>((to - 1) / 16, 63);
    const std::uint64_t upTo = b == 63 ? ~0ull : (2ull << b) - 1;
    return upTo & ~((1ull << a) - 1);
  }
  // Whether bytes [from, to) of the row may hold a byte above 0x7F.
  bool HighIn(std::size_t from, std::size_t to) const {
    return highBlocks != 0 && (highBlocks & Blocks(from, to)) != 0;
  }
  // At most this many bytes hold a byte above 0x7F.
  std::size_t HighBytes(std::size_t size) const {
    if (highBlocks >> 63) return size;
    return std::min<std::size_t>(static_cast<std::size_t>(__builtin_popcountll(highBlocks)) * 16,
                                 size);
  }
};

// Every byte of a block is compared at once (the compiler's vector types;
// plain SSE2 on x86-64), and only the tail goes through the table. Special
// picks the classes looked for besides 2: 1 (CSV), 4 (JSON) or both.
template <unsigned Special = 5>
[[gnu::always_inline]] inline LineClasses ClassesOfLine(std::string_view s) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Mask = signed char __attribute__((vector_size(16)));
  auto same = [](Bytes w, unsigned char b) { return w == (Bytes{} + b); };
  auto any = [](auto v, std::uint64_t bits) {
    std::uint64_t h[2];
    std::memcpy(h, &v, 16);
    return ((h[0] | h[1]) & bits) != 0;
  };
  auto bit = [](std::size_t at) { return 1ull << std::min<std::size_t>(at / 16, 63); };
  Mask csv{}, json{};
  LineClasses out;
  std::size_t i = 0;
  for (; i + 16 <= s.size(); i += 16) {
    Bytes w;
    std::memcpy(&w, s.data() + i, 16);
#ifdef __SSE2__
    using Chars = char __attribute__((vector_size(16)));
    Chars c;
    std::memcpy(&c, &w, 16);
    if (__builtin_ia32_pmovmskb128(c)) out.highBlocks |= bit(i);
#else
    if (any(w, 0x8080808080808080ull)) out.highBlocks |= bit(i);
#endif
    if constexpr ((Special & 1) != 0)
      csv |= same(w, ',') | same(w, '"') | same(w, '\r') | same(w, '\n');
    if constexpr ((Special & 4) != 0)
      json |= same(w, '"') | same(w, '\\') | same(w, 0x7F) |
              (w < (Bytes{} + static_cast<unsigned char>(0x20)));
  }
  const unsigned tail = Classes(s.substr(i));
  if (tail & 2) out.highBlocks |= bit(i);
  out.all = (tail & (Special | 2u)) | (out.highBlocks ? 2u : 0u) | (any(csv, ~0ull) ? 1u : 0u) |
            (any(json, ~0ull) ? 4u : 0u);
  return out;
}
}  // namespace rowtext

// Windows-1252 bytes as a JSON string body (no quotes), in UTF-8.
inline void AppendJson(std::string& out, std::string_view cp1252) {
  const unsigned cls = rowtext::Classes(cp1252);
  if ((cls & 6) == 0) {
    out.append(cp1252);
    return;
  }
  if ((cls & 4) == 0) {
    AppendCp1252AsUtf8(out, cp1252);
    return;
  }
  for (char ch : cp1252) {
    auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (b < 0x20 || b == 0x7F) {
      static const char* hex = "0123456789abcdef";
      out.append("\\u00");
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    } else if (b < 0x80) {
      out.push_back(ch);
    } else {
      AppendCp1252AsUtf8(out, std::string_view(&ch, 1));
    }
  }
}

// One CSV field (RFC 4180): quoted when it holds a comma, quote, CR or LF.
inline void AppendCsv(std::string& out, std::string_view cp1252) {
  const unsigned cls = rowtext::Classes(cp1252);
  if ((cls & 3) == 0) {
    out.append(cp1252);
    return;
  }
  if ((cls & 1) == 0) {
    AppendCp1252AsUtf8(out, cp1252);
    return;
  }
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < cp1252.size(); ++i) {
    if (cp1252[i] == '"') {
      AppendCp1252AsUtf8(out, cp1252.substr(start, i + 1 - start));
      out.push_back('"');
      start = i + 1;
    }
  }
  AppendCp1252AsUtf8(out, cp1252.substr(start));
  out.push_back('"');
}

}  // namespace ravelin
