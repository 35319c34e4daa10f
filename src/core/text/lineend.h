// The bytes that end a line in a data file, CR and LF: where a line's own
// bytes hold one, the file's lines are not the ones its layout declares
// (the decoder refuses the line, the check splits there).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ravelin {

inline bool IsLineEndByte(char c) {
  return c == '\r' || c == '\n';
}

// The first CR or LF of bytes, or bytes.size(); sixteen bytes a step where
// the machine has SSE2 (eight otherwise), as most lines hold none.
inline std::size_t FindLineEndByte(std::string_view bytes) {
  std::size_t p = 0;
  const std::size_t n = bytes.size();
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; p + 16 <= n; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + p));
    const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (m) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  // A byte of w that is zero sets its top bit (exact as a yes or no).
  auto zero = [](std::uint64_t w) { return (w - k01) & ~w & k80; };
  while (p + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + p, 8);
    if (zero(w ^ (k01 * '\r')) | zero(w ^ (k01 * '\n'))) break;
    p += 8;
  }
  while (p < n && !IsLineEndByte(bytes[p])) ++p;
  return p;
}

}  // namespace ravelin
