// The user's short date pattern (Qt's letters: d, dd, M, MM, yy, yyyy; other
// characters literal, text in single quotes too), compiled once and used
// both ways: dates are written in it and read back from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravelin {

class TShortDate {
 public:
  static TShortDate Compile(std::string_view pattern) { return TShortDate(pattern); }
  // The same, kept from the last call on this thread (see TDateFormat::Cached).
  static const TShortDate& Cached(std::string_view pattern);
  explicit TShortDate(std::string_view pattern);

  void Append(int year, int month, int day, std::string& out) const;
  // Writes the date at p, which has room for MaxSize() bytes; returns the end.
  char* Put(int year, int month, int day, char* p) const;
  std::size_t MaxSize() const { return maxSize_; }
  // Every byte a date may be written with, digits aside.
  const std::string& Template() const { return template_; }

  // Reads s whole as a date of the pattern: d and M take one or two digits,
  // yyyy four, yy two (this century; twoDigitYear is then set) or, where no
  // digit of the pattern follows, the whole year. False for any other text,
  // and for a pattern that names a part by a word or lacks one.
  bool Parse(std::string_view s, int currentYear, int& y, int& m, int& d, bool& twoDigitYear) const;

  // A pattern of dd, MM and yyyy once each between separators that are
  // neither letters, digits nor quotes reads exactly those digits: its shape
  // ('0' where a digit goes) and where the day, month and year start; an
  // empty shape for any other pattern.
  struct TShape {
    std::string Text;
    std::size_t At[3] = {0, 0, 0};  // day, month, year
  };
  const TShape& Shape() const { return shape_; }

  // The pattern with every two-digit year written whole: a year read back
  // from two digits has lost its century.
  static std::string WholeYears(std::string pattern);

 private:
  struct Op {
    char Kind;            // 'd', 'M', 'y', or 'L': Text
    int Width;            // digits written: 1 or 2 for d and M, 2 or 4 for y
    std::size_t Run = 0;  // letters in the pattern
    std::string Text;
  };
  std::vector<Op> ops_;
  std::size_t maxSize_ = 0;
  bool wordLetters_ = false;  // letters outside quotes other than d, M, y
  bool quoted_ = false;
  // Patterns of two-digit days and months and two- or four-digit years (the
  // usual ones) are a template whose digits are filled in place.
  bool fixed_ = false;
  std::string template_;
  std::vector<std::pair<std::uint16_t, char>> slots_;  // where each part goes
  TShape shape_;
};

// What the line plan's tests know it by.
using TDatePattern = TShortDate;

// The ISO date yyyy-mm-dd, digits only.
bool ParseIsoDate(std::string_view s, int& y, int& m, int& d);

}  // namespace ravelin
