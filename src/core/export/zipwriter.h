// A zip archive written front to back (APPNOTE 6.3): the container of an
// XLSX workbook. Parts are deflated (raw deflate by ISA-L's igzip: at its
// fastest level four times zlib's fastest on sheet XML, and 10% smaller;
// the CRCs are zlib's), and a large part
// may be deflated in pieces on many threads: each piece is a run of blocks
// made from a fresh stream and ended on a byte boundary, so the pieces
// joined in order, then kDeflateEnd, are one deflate stream, and their CRCs
// combine into the part's. ZIP64 records are written for a part, an offset
// or a count past the classic fields; times are fixed (1980-01-01 00:00), so
// the same parts give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct isal_zstream;

namespace ravelin {

// The end of a deflate stream made of pieces: an empty final block.
inline constexpr std::string_view kDeflateEnd{"\x03\x00", 2};

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);
// The CRC of a then b, from theirs and b's length.
std::uint32_t Crc32Combine(std::uint32_t a, std::uint32_t b, std::uint64_t sizeOfB);

// Deflates pieces (one thread at a time uses one).
class TDeflater {
 public:
  // level: 1 the fastest (for the sheets), more a little smaller output.
  explicit TDeflater(int level);
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
  // Appends to out the piece of data: blocks that refer to nothing before
  // them, none final, ending on a byte boundary.
  void Piece(std::string_view data, std::string& out);
  // The same piece given in parts: Start, Feed each, End.
  void Start();
  void Feed(std::string_view data, std::string& out) { Run(data, false, out); }
  void End(std::string& out) { Run({}, true, out); }

 private:
  void Run(std::string_view data, bool end, std::string& out);
  isal_zstream* z_;
  int level_;
  std::string levelBuf_;  // the level's own tables
  std::string room_;  // what deflate writes, before it is appended to out
};

class TZipWriter {
 public:
  // Where the archive's bytes go, in order (a write that fails throws).
  using Sink = std::function<void(std::string_view)>;
  explicit TZipWriter(Sink sink) : sink_(std::move(sink)) {}

  // A part held whole, deflated here.
  void Add(const std::string& name, std::string_view data);
  // A part deflated elsewhere: its CRC and sizes first, then its deflated
  // bytes in Data calls that add up to `deflated`.
  void Begin(const std::string& name, std::uint32_t crc, std::uint64_t deflated,
             std::uint64_t size);
  void Data(std::string_view deflated);
  // The central directory, after the last part.
  void Finish();

  // Past these a field holds 0xFFFF... and the value goes in a ZIP64 record.
  static constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
  static constexpr std::uint64_t kMax16 = 0xFFFFu;

 private:
  struct Entry {
    std::string Name;
    std::uint32_t Crc;
    std::uint64_t Deflated, Size, Offset;
  };
  void Put(std::string_view bytes);
  Sink sink_;
  std::vector<Entry> entries_;
  std::uint64_t offset_ = 0;
  std::uint64_t left_ = 0;  // of the part begun, bytes still to come
};

}  // namespace ravelin
