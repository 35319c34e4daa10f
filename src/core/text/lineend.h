// The bytes that end a line in a data file, CR and LF: where a line's own
// bytes hold one, the file's lines are not the ones its layout declares
// (the decoder refuses the line, the check splits there).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace ravelin {

inline bool IsLineEndByte(char c) {
  return c == '\r' || c == '\n';
}

// The first CR or LF of bytes, or bytes.size(); eight bytes a step, as most
// lines hold none.
inline std::size_t FindLineEndByte(std::string_view bytes) {
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  // A byte of w that is zero sets its top bit (exact as a yes or no).
  auto zero = [](std::uint64_t w) { return (w - k01) & ~w & k80; };
  std::size_t p = 0;
  while (p + 8 <= bytes.size()) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + p, 8);
    if (zero(w ^ (k01 * '\r')) | zero(w ^ (k01 * '\n'))) break;
    p += 8;
  }
  while (p < bytes.size() && !IsLineEndByte(bytes[p])) ++p;
  return p;
}

}  // namespace ravelin
