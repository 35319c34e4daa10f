// One line of JSON Lines rows, in the shape `decode --format jsonl` writes:
// {"record": "<LINEID>", "name": "<LINENAME>", "fields": {"NAME": "value", ...}}
// ("line" is accepted and ignored; "name" and "fields" may be left out).
#pragma once

#include <cstddef>
#include <string_view>

#include "encode/encoder.h"
#include "text/blanks.h"

namespace ravelin {

// Fills row (keeping its Row) from one UTF-8 line; texts become
// Windows-1252. Returns false for a blank line. Throws std::runtime_error
// (message in Windows-1252) for anything else than one such object, and for a
// character Windows-1252 cannot hold. Numbers are taken as they are written,
// true and false as those words, null as the empty value.
bool ParseJsonRow(std::string_view line, TEncodeRow& row);

// Moves i past the JSON number that starts at s[i] (a '-' or a digit):
// false, with i where it stopped, when what stands there is none.
inline bool ScanJsonNumber(std::string_view s, std::size_t& i) {
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i - from;
  };
  if (s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0')
    ++i;
  else if (digits() == 0)
    return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return true;
}

}  // namespace ravelin
