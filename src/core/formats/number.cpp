#include "formats/number.h"

namespace ravelin {

// Out of line: the line plan's own path for the usual number stays small
// enough to be inlined where lines are converted.
char* PutNumberText(std::string_view raw, std::int64_t point, std::string_view layoutSeparator,
                    char userSeparator, char* p) {
  const std::string_view t = TrimBlanks(raw);
  const std::size_t n = t.size();
  const char* v = t.data();
  if (n == 0) return p;
  if (point == kNoPoint) return PutBytes(p, v, n);
  if (point == kLayoutPoint) {
    PutBytes(p, v, n);
    const auto at = t.find(layoutSeparator);
    if (at != std::string_view::npos) p[at] = userSeparator;
    return p + n;
  }
  const TImpliedPoint at = ImpliedPoint(n, raw.size(), point);
  p = PutBytes(p, v, at.At);
  *p++ = userSeparator;
  std::memset(p, '0', at.Zeros);
  return PutBytes(p + at.Zeros, v + at.At, n - at.At);
}

}  // namespace ravelin
