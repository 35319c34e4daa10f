// The layout's DATEFORMAT, compiled once and read in both directions: the
// decoder reads dates by it, the encoders write them, lint says what is
// wrong with it. One date validity rule and one year completion beside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin {

// Years 1 to 9999 of the Gregorian calendar.
inline bool IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr std::uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The first year of the millennium of `year`: a year of fewer than four
// digits is counted from it.
constexpr int MillenniumOf(int year) {
  return year - year % 1000;
}

enum class TDatePart : std::uint8_t { Day, Month, Year };

// How the text of a date field reads.
enum class TDateRead : std::uint8_t {
  Date,           // Day, Month, Year hold a calendar date
  NoDate,         // all zeros or all nines: no date
  ShortText,      // the text is shorter than the format's letters
  UnknownFormat,  // the format has a character that is no part and no separator
  BadDate,        // the parts are not numbers or make no date
};
struct TDateValue {
  int Year = 0, Month = 0, Day = 0;
};

class TDateFormat {
 public:
  static TDateFormat Compile(std::string_view format);
  // The same, kept from the last call on this thread: the value-by-value
  // paths convert millions of values with one or two formats.
  static const TDateFormat& Cached(std::string_view format);

  const std::string& Text() const { return text_; }
  // Every character a part letter (d, m, y in either case) or a separator.
  bool Readable() const { return readable_; }
  // What is wrong with the format for lint, "" when it reads each of day,
  // month and year from one run of letters.
  std::string Fault() const;

  // Which part the character at i stands for, -1 for a separator or any
  // other character (written as it is).
  int PartAt(std::size_t i) const { return partAt_[i]; }
  // Which digit of its part the character at i is.
  std::uint32_t DigitAt(std::size_t i) const { return digitAt_[i]; }
  // Where the letters of a part stand, in order.
  const std::vector<std::uint32_t>& Positions(TDatePart p) const {
    return positions_[static_cast<std::size_t>(p)];
  }
  std::size_t Letters(TDatePart p) const { return Positions(p).size(); }
  bool HasAllParts() const {
    return Letters(TDatePart::Day) && Letters(TDatePart::Month) && Letters(TDatePart::Year);
  }
  // One past the last letter before the first character that is none: a text
  // shorter than this is too short to read.
  std::size_t LastLetter() const { return lastLetter_; }

  // The year its year letters give, in `now`'s millennium when they are
  // fewer than four.
  int CompleteYear(int yearPart, int now) const {
    return Letters(TDatePart::Year) < 4 ? MillenniumOf(now) + yearPart : yearPart;
  }
  // The years the year letters hold when they are fewer than four: those of
  // `now`'s millennium that fit them (first, last).
  std::array<int, 2> YearsHeld(int now) const {
    int span = 1;
    for (std::size_t k = 0; k < Letters(TDatePart::Year); ++k) span *= 10;
    return {MillenniumOf(now), MillenniumOf(now) + span - 1};
  }
  // What the year letters hold of `year` (CompleteYear's inverse), false
  // when they cannot hold it.
  bool YearPart(int year, int now, int& part) const {
    if (Letters(TDatePart::Year) >= 4) {
      part = year;
      return true;
    }
    const auto [first, last] = YearsHeld(now);
    if (year < first || year > last) return false;
    part = year - first;
    return true;
  }
  // Digits read as they stand: all zeros or all nines is no date.
  static bool IsNoDate(int day, int month, int yearPart) {
    return (day == 0 && month == 0 && yearPart == 0) || (day == 9 && month == 9 && yearPart == 9);
  }

  // The date the raw text holds (the decoder's rule): parts read as signed
  // integers with leading blanks.
  TDateRead Read(std::string_view raw, int now, TDateValue& out) const;
  // The parts' digits in the format's places over width bytes (separators
  // as the format has them, blanks after it), appended to out.
  void Write(const std::array<std::string, 3>& parts, std::size_t width, std::string& out) const;

 private:
  std::string text_;
  std::vector<int> partAt_;
  std::vector<std::uint32_t> digitAt_;
  std::array<std::vector<std::uint32_t>, 3> positions_;
  std::size_t lastLetter_ = 0;
  bool readable_ = true;
  // The first fault in the order the format is read: a character that is
  // no part (faultChar_), or a part's letters again after others.
  enum class TFault : std::uint8_t { None, Character, Repeated };
  TFault fault_ = TFault::None;
  char faultChar_ = 0;
};

}  // namespace ravelin
