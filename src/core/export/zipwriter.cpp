#include "export/zipwriter.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <limits>
#include <new>
#include <stdexcept>

namespace ravelin {
namespace {

// 1980-01-01 00:00, the earliest a zip's MS-DOS fields hold.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

void U16(std::string& out, std::uint64_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void U32(std::string& out, std::uint64_t v) {
  U16(out, v & 0xFFFF);
  U16(out, (v >> 16) & 0xFFFF);
}
void U64(std::string& out, std::uint64_t v) {
  U32(out, v & 0xFFFFFFFFu);
  U32(out, v >> 32);
}
std::uint64_t Clamp32(std::uint64_t v) { return v >= TZipWriter::kMax32 ? TZipWriter::kMax32 : v; }

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
  // zlib takes a length of 32 bits at a time.
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = static_cast<std::uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n)));
    bytes.remove_prefix(n);
  }
  return crc;
}

std::uint32_t Crc32Combine(std::uint32_t a, std::uint32_t b, std::uint64_t sizeOfB) {
  return static_cast<std::uint32_t>(::crc32_combine64(a, b, static_cast<z_off64_t>(sizeOfB)));
}

TDeflater::TDeflater(int level)
    : z_(new isal_zstream{}), level_(level <= 1 ? 1 : 2) {
  levelBuf_.resize(level_ == 1 ? ISAL_DEF_LVL1_DEFAULT : ISAL_DEF_LVL2_DEFAULT);
  Start();
}

TDeflater::~TDeflater() {
  delete z_;
}

void TDeflater::Piece(std::string_view data, std::string& out) {
  Start();
  Feed(data, out);
  End(out);
}

void TDeflater::Start() {
  // A fresh stream: the piece's blocks refer to nothing before them. Raw
  // deflate (no gzip or zlib header: the zip's headers are its own), and
  // never the final block (the part's end is kDeflateEnd).
  ::isal_deflate_init(z_);
  z_->level = static_cast<std::uint32_t>(level_);
  z_->level_buf = reinterpret_cast<std::uint8_t*>(levelBuf_.data());
  z_->level_buf_size = static_cast<std::uint32_t>(levelBuf_.size());
  z_->end_of_stream = 0;
}

void TDeflater::Run(std::string_view data, bool end, std::string& out) {
  // Deflate writes into room of a fixed size, and out grows by what it
  // made only: a piece's memory is its deflated size, not its XML's.
  constexpr std::size_t kRoom = 64 << 10;
  if (room_.size() < kRoom) room_.resize(kRoom);
  z_->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.data()));
  std::size_t inLeft = data.size();
  z_->avail_in = 0;
  // The end of a piece is a sync flush: its last block ends on a byte
  // boundary, and the next piece's blocks follow it.
  z_->flush = end ? SYNC_FLUSH : NO_FLUSH;
  for (;;) {
    if (z_->avail_in == 0 && inLeft > 0) {
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(inLeft, 1u << 30));
      z_->avail_in = n;
      inLeft -= n;
    }
    z_->next_out = reinterpret_cast<std::uint8_t*>(room_.data());
    z_->avail_out = static_cast<std::uint32_t>(kRoom);
    if (::isal_deflate(z_) != COMP_OK) throw std::runtime_error("deflate");
    out.append(room_.data(), kRoom - z_->avail_out);
    // Everything taken (and, at the end, flushed with room to spare).
    if (inLeft == 0 && z_->avail_in == 0 && z_->avail_out > 0) break;
  }
}

void TZipWriter::Put(std::string_view bytes) {
  sink_(bytes);
  offset_ += bytes.size();
}

void TZipWriter::Add(const std::string& name, std::string_view data) {
  TDeflater d(2);
  std::string deflated;
  d.Piece(data, deflated);
  deflated.append(kDeflateEnd);
  Begin(name, Crc32(0, data), deflated.size(), data.size());
  Data(deflated);
}

void TZipWriter::Begin(const std::string& name, std::uint32_t crc, std::uint64_t deflated,
                       std::uint64_t size) {
  if (left_ != 0) throw std::logic_error("zip: part not ended");
  entries_.push_back({name, crc, deflated, size, offset_});
  const bool big = deflated >= kMax32 || size >= kMax32;
  std::string h;
  U32(h, 0x04034b50);
  U16(h, big ? 45 : 20);  // the version needed: 4.5 reads ZIP64
  U16(h, 0);              // no flags: sizes and CRC are here, names ASCII
  U16(h, 8);              // deflated
  U16(h, kDosTime);
  U16(h, kDosDate);
  U32(h, crc);
  U32(h, Clamp32(deflated));
  U32(h, Clamp32(size));
  U16(h, name.size());
  U16(h, big ? 20 : 0);
  h += name;
  if (big) {
    // A local header's ZIP64 record holds both sizes.
    U16(h, 1);
    U16(h, 16);
    U64(h, size);
    U64(h, deflated);
  }
  Put(h);
  left_ = deflated;
}

void TZipWriter::Data(std::string_view deflated) {
  if (deflated.size() > left_) throw std::logic_error("zip: more data than begun");
  left_ -= deflated.size();
  Put(deflated);
}

void TZipWriter::Finish() {
  if (left_ != 0) throw std::logic_error("zip: part not ended");
  const std::uint64_t start = offset_;
  std::string cd;
  for (const Entry& e : entries_) {
    std::string extra;
    if (e.Size >= kMax32) U64(extra, e.Size);
    if (e.Deflated >= kMax32) U64(extra, e.Deflated);
    if (e.Offset >= kMax32) U64(extra, e.Offset);
    const bool big = !extra.empty();
    U32(cd, 0x02014b50);
    U16(cd, big ? 45 : 20);  // made by: MS-DOS attributes, version
    U16(cd, big ? 45 : 20);
    U16(cd, 0);
    U16(cd, 8);
    U16(cd, kDosTime);
    U16(cd, kDosDate);
    U32(cd, e.Crc);
    U32(cd, Clamp32(e.Deflated));
    U32(cd, Clamp32(e.Size));
    U16(cd, e.Name.size());
    U16(cd, big ? extra.size() + 4 : 0);
    U16(cd, 0);  // comment
    U16(cd, 0);  // disk
    U16(cd, 0);  // internal attributes
    U32(cd, 0);  // external attributes
    U32(cd, Clamp32(e.Offset));
    cd += e.Name;
    if (big) {
      U16(cd, 1);
      U16(cd, extra.size());
      cd += extra;
    }
    // Written as it grows, so a workbook of many sheets holds little.
    if (cd.size() >= (1u << 20)) {
      Put(cd);
      cd.clear();
    }
  }
  Put(cd);
  const std::uint64_t size = offset_ - start;
  const std::uint64_t count = entries_.size();
  std::string end;
  if (count >= kMax16 || size >= kMax32 || start >= kMax32) {
    const std::uint64_t at = offset_;
    U32(end, 0x06064b50);
    U64(end, 44);
    U16(end, 45);
    U16(end, 45);
    U32(end, 0);
    U32(end, 0);
    U64(end, count);
    U64(end, count);
    U64(end, size);
    U64(end, start);
    U32(end, 0x07064b50);
    U32(end, 0);
    U64(end, at);
    U32(end, 1);
  }
  U32(end, 0x06054b50);
  U16(end, 0);
  U16(end, 0);
  U16(end, count >= kMax16 ? kMax16 : count);
  U16(end, count >= kMax16 ? kMax16 : count);
  U32(end, Clamp32(size));
  U32(end, Clamp32(start));
  U16(end, 0);
  Put(end);
}

}  // namespace ravelin
