// What the round trip of encode and decode calls the same value: a value
// given to the encoder and what decoding the written field gives back. One
// oracle for the encoder's tests and its fuzzer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "formats/filelay.h"
#include "text/cp1252.h"

namespace ravelin::roundtrip {

inline std::string_view Trim(std::string_view v) {
  while (!v.empty() && static_cast<unsigned char>(v.front()) <= 32) v.remove_prefix(1);
  while (!v.empty() && static_cast<unsigned char>(v.back()) <= 32) v.remove_suffix(1);
  return v;
}

// A decimal number as sign, integer digits without leading zeros and
// fraction digits without trailing zeros; nullopt for the empty value.
inline std::optional<std::tuple<bool, std::string, std::string>> Decimal(std::string_view v) {
  v = Trim(v);
  if (v.empty()) return std::nullopt;
  bool neg = v[0] == '-';
  if (neg) v.remove_prefix(1);
  std::size_t sep = v.find_first_of(",.");
  std::string in(v.substr(0, sep)), fr;
  if (sep != std::string_view::npos) fr = std::string(v.substr(sep + 1));
  while (!in.empty() && in[0] == '0') in.erase(0, 1);
  while (!fr.empty() && fr.back() == '0') fr.pop_back();
  if (in.empty() && fr.empty()) neg = false;
  return std::make_tuple(neg, in, fr);
}

// Up to three numbers separated by '-' or '/', as (year, month, day).
inline std::optional<std::tuple<int, int, int>> DateOf(std::string_view v) {
  v = Trim(v);
  if (v.empty()) return std::nullopt;
  int n[3] = {0, 0, 0};
  int k = 0;
  char sep = 0;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      n[k] = n[k] * 10 + (c - '0');
      if (n[k] > 100000) return std::make_tuple(-1, -1, -1);
    } else if (k < 2) {
      sep = c;
      ++k;
    } else {
      return std::make_tuple(-1, -1, -1);
    }
  }
  if (sep == '-') return std::make_tuple(n[0], n[1], n[2]);
  return std::make_tuple(n[2], n[1], n[0]);
}

// A number by its value, a date by its day, a logical value by its truth as
// the encoder reads it, a text without the blanks that pad it.
inline bool Same(const TParams& p, char format, std::string_view given, std::string_view decoded) {
  switch (format) {
    case 'N':
      return Decimal(given) == Decimal(decoded);
    case 'D':
      return DateOf(given) == DateOf(decoded);
    case 'B': {
      bool truth = given == "1" || SameTextCp1252(given, "true") ||
                   (given != "0" && !SameTextCp1252(given, "false") && given == p.BoolText[1]);
      return decoded == (truth ? "1" : "0");
    }
    default: {
      while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
      while (!decoded.empty() && decoded.back() == ' ') decoded.remove_suffix(1);
      return given == decoded;
    }
  }
}

}  // namespace ravelin::roundtrip
