// Conversion of one raw field text into the text the decoder reports.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "datafile/filelay.h"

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
bool IsValidDate(int year, int month, int day);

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
inline bool NumberHasBlanks(std::string_view raw) {
  // Most numbers have no blank at all: their digits are passed over eight
  // at a time (a byte below 0x21 sets its top bit in the test).
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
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

// Converts raw into out (replacing it; after a failure out means nothing).
// fieldIndex counts every entry of the record definition from 0, fixed texts
// included.
[[nodiscard]] TConvertResult ConvertValue(const TParams& params, const TDetailParams& current,
                                          int fieldIndex, std::string_view raw,
                                          const TLocaleSettings& locale, std::string& out);

}  // namespace ravelin
