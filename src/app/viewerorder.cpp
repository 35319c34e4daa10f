#include "viewerorder.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "viewersearch.h"

namespace ravelin {

bool ReadShownNumber(std::string_view utf8, char decimalSeparator, double& out) {
  std::string plain;
  plain.reserve(utf8.size());
  bool digits = false;
  for (char c : utf8) {
    if (c >= '0' && c <= '9') {
      plain += c;
      digits = true;
    } else if (c == decimalSeparator) {
      plain += '.';
    } else if ((c == '-' || c == '+') && plain.empty()) {
      plain += c;
    } else if (c != ' ') {
      return false;
    }
  }
  if (!digits) return false;
  char* end = nullptr;
  out = std::strtod(plain.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

namespace {
// The date's parts in the order the pattern shows them: 'y', 'M', 'd'.
std::vector<char> DateOrder(std::string_view pattern) {
  std::vector<char> order;
  bool quoted = false;
  char last = 0;
  for (char c : pattern) {
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if ((c == 'y' || c == 'M' || c == 'd') && c != last) order.push_back(c);
    last = c;
  }
  return order;
}

bool ReadShownDate(std::string_view utf8, std::string_view pattern, double& out) {
  const std::vector<char> order = DateOrder(pattern);
  std::vector<long> parts;
  long value = 0;
  bool in = false;
  for (char c : utf8) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      in = true;
    } else if (in) {
      parts.push_back(value);
      value = 0;
      in = false;
    }
  }
  if (in) parts.push_back(value);
  if (parts.size() != order.size() || order.size() != 3) return false;
  long y = 0, m = 0, d = 0;
  for (std::size_t i = 0; i < 3; ++i) (order[i] == 'y' ? y : order[i] == 'M' ? m : d) = parts[i];
  out = static_cast<double>(y * 10000 + m * 100 + d);
  return true;
}
}  // namespace

TSortKey SortKeyOf(std::string_view utf8, TValueKind kind, char decimalSeparator,
                   std::string_view datePattern) {
  TSortKey key;
  switch (kind) {
    case TValueKind::Number:
      key.Valid = ReadShownNumber(utf8, decimalSeparator, key.Number);
      if (key.Valid) return key;
      break;
    case TValueKind::Date:
      key.Valid = ReadShownDate(utf8, datePattern, key.Number);
      if (key.Valid) return key;
      break;
    case TValueKind::Text:
    case TValueKind::Logical:
    case TValueKind::Unconverted:
      break;
  }
  // Text, and what is not of its kind after every value that is.
  key.Valid = false;
  key.Text = FoldForSearch(utf8);
  return key;
}

bool SortsBefore(const TSortKey& a, const TSortKey& b) {
  // Numbers and dates first by value; the rest by their text.
  if (a.Valid != b.Valid) return a.Valid;
  if (a.Valid) return a.Number < b.Number;
  return a.Text < b.Text;
}

}  // namespace ravelin
