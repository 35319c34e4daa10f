// How the viewer sorts and filters a grid's rows: each cell's text (UTF-8,
// as the grid shows it) made into a key of its field's kind, so numbers and
// dates sort by their value and not as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/valuekind.h"

namespace ravelin {

// A cell's sort key: Valid (a number or date read) sorts before the rest,
// which sort by their text (empty first).
struct TSortKey {
  bool Valid = false;
  double Number = 0;      // numbers, and dates as yyyymmdd
  std::string Text;       // text, folded for case and accents
};

// What a cell's text keys as, for a field of kind `kind`. Numbers read
// with the decimal separator given; dates by the pattern they are shown in
// (Qt-style: d, M, y and literals).
TSortKey SortKeyOf(std::string_view utf8, TValueKind kind, char decimalSeparator,
                   std::string_view datePattern);

// Whether a key goes before another (ascending).
bool SortsBefore(const TSortKey& a, const TSortKey& b);

// A number as the grids show it ("-0001234,50"), or false.
bool ReadShownNumber(std::string_view utf8, char decimalSeparator, double& out);

}  // namespace ravelin
