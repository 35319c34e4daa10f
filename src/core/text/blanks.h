// Blanks: the space and the control bytes below it, trimmed from values,
// numbers and history lines alike.
#pragma once

#include <string_view>

namespace ravelin {

inline bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

inline std::string_view TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace ravelin
