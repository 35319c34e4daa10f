#include "formats/number.h"

namespace ravelin {

bool NumberTextReads(std::string_view raw, std::string_view layoutSeparator) {
  const std::string_view t = TrimBlanks(raw);
  if (t.empty()) return true;
  // The separator the reader replaces is its first occurrence in the
  // trimmed text: only that one is passed over.
  std::size_t sepAt = std::string_view::npos;
  if (!layoutSeparator.empty()) sepAt = t.find(layoutSeparator);
  bool digit = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i == sepAt) {
      i += layoutSeparator.size() - 1;
      continue;
    }
    const char c = t[i];
    if (IsDigit(c)) {
      digit = true;
    } else if (i == 0 && (c == '-' || c == '+')) {
      // The sign before the digits.
    } else if (!IsBlank(c)) {
      return false;
    }
  }
  return digit;
}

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
