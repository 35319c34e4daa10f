// Logical fields: the decoder reads false only where the whole field is the
// layout's false text, and anything else as true; a value to write is 1 or
// 0, true or false in any case, or the layout's own texts.
#pragma once

#include <optional>
#include <string_view>

#include "text/cp1252.h"

namespace ravelin {

inline char LogicalDigit(std::string_view raw, std::string_view falseText) {
  return raw == falseText ? '0' : '1';
}

// In this order: 1 or 0, true or false in any case, then the layout's own
// texts (a layout may write false as "1", and "1" still means true).
inline std::optional<bool> ReadLogical(std::string_view value, std::string_view trueText,
                                       std::string_view falseText) {
  if (value == "1" || SameTextCp1252(value, "true")) return true;
  if (value == "0" || SameTextCp1252(value, "false")) return false;
  if (value.empty()) return std::nullopt;
  if (value == trueText) return true;
  if (value == falseText) return false;
  return std::nullopt;
}

}  // namespace ravelin
