// The numbers of a data file: how the decoder writes a number's text (blanks
// trimmed, the decimal separator put in or replaced) and how blanks in a
// number are told, for the line plan, ConvertValue and the check alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/blanks.h"
#include "text/shortcopy.h"

namespace ravelin {

// A number without the layout's separator carries its decimals implied: the
// last `decimals` characters of its text are the decimals, as the value
// stands right-aligned in its field, so "01234" and " 1234" in a field of
// SIZE=5.2 are both 12,34 (blanks to its right are trimmed as well). A text
// shorter than its decimals has zeros after the separator (" 5" is ,05). No
// more decimals than the field has bytes are taken: a layout that declares
// more reads its digits all as decimals.
struct TImpliedPoint {
  std::size_t At = 0;     // the separator goes before this character of the text
  std::size_t Zeros = 0;  // zeros written after it, before the text's own digits
};
// digits: the number's text (blanks trimmed) in characters; fieldBytes: the
// field's raw bytes.
inline TImpliedPoint ImpliedPoint(std::size_t digits, std::size_t fieldBytes,
                                  std::int64_t decimals) {
  const std::size_t d =
      decimals <= 0 ? 0 : std::min(static_cast<std::size_t>(decimals), fieldBytes);
  return digits >= d ? TImpliedPoint{digits - d, 0} : TImpliedPoint{0, d - digits};
}

// Whether a number's raw field has blanks (bytes a number's text is trimmed
// of) around or inside its digits. The banks' files pad numbers with zeros;
// a field of blanks only is no number, and not counted here.
inline bool IsNumberBlank(char c) {
  return IsBlank(c);
}

inline bool NumberHasBlanks(std::string_view raw) {
  // Most numbers have no blank at all: their digits are passed over eight
  // at a time (a byte below 0x21 sets its top bit in the test).
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  auto blank = IsNumberBlank;
  const std::size_t n = raw.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, raw.data() + i, 8);
    if ((w - k01 * 0x21) & ~w & k80) break;
  }
  while (i < n && !blank(raw[i])) ++i;
  if (i == n) return false;
  if (i > 0) return true;  // a digit, then a blank
  while (i < n && blank(raw[i])) ++i;
  return i < n;  // blanks, then a digit
}

// One bit a byte of a line, set where IsNumberBlank holds: each of the
// line's numbers is then told free of blanks in a word or two, and only one
// that has some goes to NumberHasBlanks.
class TBlankBytes {
 public:
  void Mark(std::string_view line) {
    const std::size_t n = line.size();
    bits_.assign(n / 64 + 1, 0);
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(32);
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
      const auto m =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)));
      bits_[i / 64] |= std::uint64_t{m} << (i % 64);
    }
#endif
    for (; i < n; ++i)
      if (IsNumberBlank(line[i])) bits_[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  // The bytes [from, from + count) set in a mask of the same shape: a
  // record type's numbers, so one test a word tells a line free of blanks.
  static void AddRange(std::vector<std::uint64_t>& mask, std::size_t from, std::size_t count) {
    const std::size_t end = from + count;
    if (mask.size() < end / 64 + 1) mask.resize(end / 64 + 1, 0);
    for (; from < end; ++from) mask[from / 64] |= std::uint64_t{1} << (from % 64);
  }
  bool AnyIn(const std::vector<std::uint64_t>& mask) const {
    const std::size_t n = std::min(mask.size(), bits_.size());
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < n; ++w) any |= bits_[w] & mask[w];
    return any != 0;
  }
  // Whether a byte of [from, from + count) of the marked line is a blank.
  bool Any(std::size_t from, std::size_t count) const {
    const std::size_t end = from + count;
    while (from < end) {
      const std::size_t b = from % 64, take = std::min<std::size_t>(64 - b, end - from);
      const std::uint64_t mask = (take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1)
                                 << b;
      if (bits_[from / 64] & mask) return true;
      from += take;
    }
    return false;
  }

 private:
  std::vector<std::uint64_t> bits_;
};

// Whether a number field's raw bytes are a number: blanks around it (and
// between its digits: the check reports those, the reader takes them), one
// "-" or "+" before its digits, and at most one occurrence of the layout's
// own separator (its first, the one the reader replaces); every other byte a
// digit, and at least one digit. A field of blanks only is no number and
// reads as empty. Anything else ("ABC.DE", "12A45") fails the conversion
// rather than reach a row as if it were an amount.
bool NumberTextReads(std::string_view raw, std::string_view layoutSeparator);

// The usual number, digits that fill the field, told a word at a time: a
// number of 8 bytes or more in words (the last one overlapping), a shorter
// one in two overlapping halves; anything else goes to NumberTextReads.
inline bool AllDigits(std::string_view raw) {
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  // A byte below '0' borrows into its top bit; one above '9' reaches it
  // once 0x46 is added ('9' + 0x46 = 0x7F). Exact for the lowest bad byte.
  auto bad = [](std::uint64_t w) { return ((w - k01 * '0') | (w + k01 * 0x46) | w) & k80; };
  const std::size_t n = raw.size();
  const char* p = raw.data();
  if (n >= 8) {
    std::uint64_t w;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, p + i, 8);
      if (bad(w)) return false;
    }
    std::memcpy(&w, p + n - 8, 8);
    return !bad(w);
  }
  if (n >= 4) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return !bad(lo | (std::uint64_t{hi} << 32));
  }
  if (n == 0) return false;
  // One to three bytes: the first, the middle and the last, padded with '0'.
  const std::uint64_t w = k01 * '0' & ~std::uint64_t{0xFFFFFF};
  return !bad(w | static_cast<unsigned char>(p[0]) |
              std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
              std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
}

inline bool NumberReads(std::string_view raw, std::string_view layoutSeparator) {
  return AllDigits(raw) || NumberTextReads(raw, layoutSeparator);
}

// How a number field's separator is written: kNoPoint (no decimals), kLayoutPoint
// (the layout's own separator is replaced by the user's), or the implied
// decimals the separator is put in front of.
inline constexpr std::int64_t kNoPoint = -1, kLayoutPoint = -2;
inline std::int64_t NumberPoint(std::int32_t decimals, std::string_view layoutSeparator) {
  if (decimals <= 0) return kNoPoint;
  return layoutSeparator.empty() ? decimals : kLayoutPoint;
}
// At most this many bytes for a number of rawSize bytes.
inline std::size_t NumberMaxBytes(std::size_t rawSize, std::int64_t point) {
  // The separator, and the zeros of a number shorter than its decimals.
  return rawSize + 1 +
         (point > 0 ? std::min<std::size_t>(rawSize, static_cast<std::size_t>(point)) : 0);
}
// The number's text as the decoder reports it, at p (room for
// NumberMaxBytes); the end. A number of blanks only is empty. The layout's
// separator: its first occurrence becomes the user's separator (one byte,
// whatever its length).
char* PutNumberText(std::string_view raw, std::int64_t point, std::string_view layoutSeparator,
                    char userSeparator, char* p);

}  // namespace ravelin
