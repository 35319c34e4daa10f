// Conversion of one raw field text into the text the decoder reports.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "datafile/filelay.h"
#include "formats/dateformat.h"

namespace ravelin {

// What the user's locale contributes. Pinned in tests; the editor and the
// command line fill it from Qt's locale (or ISO forms on request).
struct TLocaleSettings {
  char DecimalSeparator = ',';
  // Qt-style pattern: d, dd, M, MM, yy, yyyy; other characters are literal,
  // text in single quotes too.
  std::string ShortDateFormat = "dd/MM/yyyy";
  int CurrentYear = 0;  // 0: this year by the system clock

  static TLocaleSettings Iso();
};

int SystemCurrentYear();

// Writes date in the pattern to out (replacing it).
void FormatDate(std::string_view pattern, int year, int month, int day, std::string& out);

enum class TConvertError : std::uint8_t {
  None,
  UnknownDateFormat,  // the layout's date format has a letter other than d, m, y
  ShortDate,          // the text is shorter than the date format
  BadDate,            // the digits do not make a date
};

// How a conversion went. A failure is a value, not an exception: the reader
// decides whether it ends the run or is only reported.
struct TConvertResult {
  TConvertError Error = TConvertError::None;
  std::string Text;    // UnknownDateFormat: the date format; BadDate: the raw text
  int FieldIndex = 0;  // BadDate
  bool Ok() const { return Error == TConvertError::None; }
  // The message as the reader shows it (Windows-1252, control bytes escaped).
  std::string Message() const;
};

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
  return static_cast<unsigned char>(c) <= 32;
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

// Converts raw into out (replacing it; after a failure out means nothing).
// fieldIndex counts every entry of the record definition from 0, fixed texts
// included.
[[nodiscard]] TConvertResult ConvertValue(const TParams& params, const TDetailParams& current,
                                          int fieldIndex, std::string_view raw,
                                          const TLocaleSettings& locale, std::string& out);

}  // namespace ravelin
