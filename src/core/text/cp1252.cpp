/*
 * Converts text between Windows-1252 and UTF-8, and upper-cases, compares and escapes text within
 * the code page. Both directions rest on kHigh: FromCodePoint searches it, while MakeUtf8Table
 * turns it at compile time into ready sequences for PutCp1252AsUtf8 to copy. AppendCp1252AsUtf8
 * and Cp1252ToUtf8 only supply the room that function needs. Upper-casing maps one byte to one
 * byte, so it never changes a text's length.
 */
#include "text/cp1252.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace ravelin {
namespace {

// Unicode code points of bytes 0x80-0x9F.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80-0x9F byte and code point are the same number; the rest is searched, so 0x20AC, at
// index 0, gives byte 0x80. Returns -1 when the code page has no such character.
int FromCodePoint(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

}  // namespace

std::string Utf8ToCp1252(std::string_view s, bool* ok) {
  std::string out;
  out.reserve(s.size());
  bool good = true;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else {
      // A byte that cannot start a sequence costs one "?" and decoding resumes at the next byte.
      out.push_back('?');
      good = false;
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text is invalid, and the loop below then reads none of
    // its bytes.
    bool valid = i + len <= s.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      // Each following byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      out.push_back('?');
      good = false;
      // Only the lead byte is skipped, so what follows is decoded on its own: C3 followed by "A"
      // gives "?A", and the "A" is not lost.
      ++i;
      continue;
    }
    int byte = FromCodePoint(cp);
    // A well-formed character without a place in the code page gives a single "?" for its whole
    // sequence.
    if (byte < 0) {
      out.push_back('?');
      good = false;
    } else {
      out.push_back(static_cast<char>(byte));
    }
    i += len;
  }
  if (ok) *ok = good;
  return out;
}

namespace {
// The UTF-8 form of every byte from 0x80 on: its length, then its bytes.
struct Utf8Of {
  unsigned char Size;
  char Bytes[3];
};
constexpr std::array<Utf8Of, 128> MakeUtf8Table() {
  std::array<Utf8Of, 128> t{};
  for (int b = 0x80; b < 0x100; ++b) {
    const char32_t cp =
        b < 0xA0 ? kHigh[static_cast<std::size_t>(b - 0x80)] : static_cast<char32_t>(b);
    Utf8Of& u = t[static_cast<std::size_t>(b - 0x80)];
    // Below 0x800 two bytes are enough, and the third is padding that Size leaves out. Others take
    // three: 0x20AC becomes E2 82 AC.
    if (cp < 0x800) {
      u = {2, {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}};
    } else {
      u = {3,
           {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))}};
    }
  }
  return t;
}
constexpr std::array<Utf8Of, 128> kUtf8 = MakeUtf8Table();
}  // namespace

char* PutCp1252AsUtf8(char* p, std::string_view bytes) {
  const char* in = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, the usual case, are found eight bytes at a time and
    // copied whole.
    std::size_t run = i;
    while (run + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, in + run, 8);
      // The mask tests the top bit of all eight bytes at once, in either byte order. The loop
      // after this one finds the exact place of the first byte that is not ASCII.
      if (w & 0x8080808080808080ull) break;
      run += 8;
    }
    while (run < n && static_cast<unsigned char>(in[run]) < 0x80) ++run;
    std::memcpy(p, in + i, run - i);
    p += run - i;
    if (run == n) break;
    i = run;
    // The run ended on a byte of 0x80 or more, so the index lies in 0 to 127.
    const Utf8Of& u = kUtf8[static_cast<unsigned char>(in[i++]) - 0x80];
    // Three bytes always fit (the room is three per byte); Size of them count.
    std::memcpy(p, u.Bytes, 3);
    p += u.Size;
  }
  return p;
}

void AppendCp1252AsUtf8(std::string& out, std::string_view bytes) {
  // In pieces, so a long text never asks for three times its size at once.
  constexpr std::size_t kPiece = 1 << 16;
  // A cut may fall anywhere, since in Windows-1252 every character is one byte.
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::string_view piece = bytes.substr(at, kPiece);
    const std::size_t start = out.size();
    // Grown to the worst case for this piece, then cut back to the end that PutCp1252AsUtf8
    // returns.
    out.resize(start + 3 * piece.size());
    out.resize(static_cast<std::size_t>(PutCp1252AsUtf8(out.data() + start, piece) - out.data()));
  }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  AppendCp1252AsUtf8(out, bytes);
  return out;
}

unsigned char UpperCp1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // 0xF7 is the division sign among the letters and has no capital. 0xFF is handled below because
  // 32 less would be 0xDF, the sharp s.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A:
      return 0x8A;  // š
    case 0x9C:
      return 0x8C;  // œ
    case 0x9E:
      return 0x8E;  // ž
    case 0xFF:
      return 0x9F;  // ÿ
    default:
      return c;
  }
}

bool SameTextCp1252(std::string_view a, std::string_view b) {
  // Lengths can be compared first because upper-casing keeps them.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperCp1252(static_cast<unsigned char>(a[i])) !=
        UpperCp1252(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string UpperCaseCp1252(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = static_cast<char>(UpperCp1252(static_cast<unsigned char>(ch)));
  return out;
}

std::string EscapeControlBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto b = static_cast<unsigned char>(ch);
    // A backslash already in the text passes unchanged, so the result is for reading and cannot be
    // reliably turned back.
    if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      static const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace ravelin
