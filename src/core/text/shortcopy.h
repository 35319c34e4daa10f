// Copies of the few bytes a value usually has, without a call for each.
#pragma once

#include <cstddef>
#include <cstring>

namespace ravelin {

// Copies n bytes from s to p and returns the end. Up to 32 bytes go with
// fixed-size moves that may overlap (no byte beyond either range is touched);
// longer runs go to memcpy.
inline char* PutBytes(char* p, const char* s, std::size_t n) {
  if (n <= 16) {
    if (n >= 8) {
      std::memcpy(p, s, 8);
      std::memcpy(p + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(p, s, 4);
      std::memcpy(p + n - 4, s + n - 4, 4);
    } else if (n > 0) {
      p[0] = s[0];
      p[n / 2] = s[n / 2];
      p[n - 1] = s[n - 1];
    }
  } else if (n <= 32) {
    std::memcpy(p, s, 16);
    std::memcpy(p + n - 16, s + n - 16, 16);
  } else {
    std::memcpy(p, s, n);
  }
  return p + n;
}

}  // namespace ravelin
