// Text to integer as layout files and data files need it: optional leading
// blanks, an optional sign, decimal digits, nothing after them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ravelin {

// "'%s' is not a valid integer value"
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::optional<std::int32_t> TryStrToInt(std::string_view s) noexcept;
std::int32_t StrToInt(std::string_view s);  // throws EConvertError
// A layout's SIZE value, "n" or "n.d": the integer before the first "."
// and the decimals after it (0 without one); throws EConvertError.
struct TSizeValue {
  std::int32_t Size = 0;
  std::int32_t Decimals = 0;
};
TSizeValue ReadSizeValue(std::string_view s);

// The decimal digits of a value of 0 or more, at least width of them (zeros
// in front), at p; the end. At most kMaxDecimalDigits digits of its own.
inline constexpr std::size_t kMaxDecimalDigits = 15;
inline char* PutDecimal(int value, int width, char* p) {
  char digits[16];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && k < static_cast<int>(kMaxDecimalDigits));
  for (int i = k; i < width; ++i) *p++ = '0';
  while (k > 0) *p++ = digits[--k];
  return p;
}
std::int32_t StrToIntDef(std::string_view s, std::int32_t def) noexcept;

}  // namespace ravelin
