// A part deflated in pieces (each on its own deflater, as the sheets' threads
// do, or one deflater reused, fed in slices or whole) joined in order and
// ended by kDeflateEnd is one raw deflate stream that zlib inflates back to
// the bytes given, with the CRC combined from the pieces': empty pieces,
// pieces past the deflater's room (incompressible bytes), repeated XML, at
// both levels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "export/zipwriter.h"

using namespace ravelin;

namespace {

std::string Inflate(const std::string& deflated, std::size_t size) {
  std::string out(size + 16, '\0');
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

std::vector<std::string> Pieces() {
  std::mt19937 rng(7);
  std::string noise(300 << 10, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  std::string xml;
  for (int r = 2; r < 20000; ++r)
    xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
           std::to_string(r * 7) + "</v></c><c r=\"B" + std::to_string(r) +
           "\" t=\"inlineStr\"><is><t>CONCEI\xC3\x87\xC3\x83O</t></is></c></row>";
  return {xml.substr(0, 1000), "", noise, xml, "x", std::string(200000, 'a'), noise.substr(5, 7)};
}

TEST(DeflatePieces, JoinedPiecesInflateToTheirBytes) {
  const std::vector<std::string> pieces = Pieces();
  std::string whole;
  for (const std::string& p : pieces) whole += p;
  const std::uint32_t crc = Crc32(0, whole);
  for (const int level : {1, 2}) {
    for (const int way : {0, 1, 2}) {
      std::string deflated;
      std::uint32_t combined = 0;
      TDeflater shared(level);
      for (const std::string& p : pieces) {
        std::string piece;
        if (way == 0) {
          TDeflater own(level);  // a thread's own
          own.Piece(p, piece);
        } else if (way == 1) {
          shared.Piece(p, piece);  // reused
        } else {
          shared.Start();  // fed in slices
          for (std::size_t at = 0; at < p.size(); at += 48 << 10)
            shared.Feed(std::string_view(p).substr(at, 48 << 10), piece);
          shared.End(piece);
        }
        deflated += piece;
        combined = Crc32Combine(combined, Crc32(0, p), p.size());
      }
      deflated.append(kDeflateEnd);
      EXPECT_TRUE(Inflate(deflated, whole.size()) == whole) << "level " << level << ", way " << way;
      EXPECT_EQ(combined, crc);
      if (way == 0) {
        EXPECT_LT(deflated.size(), whole.size() * 7 / 10) << "level " << level;
      }
    }
  }
}

}  // namespace
