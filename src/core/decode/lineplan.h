// The conversions of a decoding run, worked out once per run: each entry of
// each record type knows its offset in the line and how its value is made,
// and dates know where their digits are and how they are written. Anything
// the plan cannot convert the usual way is left to ConvertValue, so every
// value and every message stay ConvertValue's.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/convertvalue.h"
#include "formats/filelay.h"
#include "formats/shortdate.h"
#include "text/shortcopy.h"

namespace ravelin {

class TLinePlan {
 public:
  enum class Kind : std::uint8_t { Skip, Raw, Number, Bool, Date, Slow };
  struct Entry {
    Kind How = Kind::Skip;
    std::uint32_t Offset = 0;  // in the line
    std::uint32_t Size = 0;
    std::int64_t Column = 1;  // what an error in this entry names
    // Number: how its separator is written (NumberPoint).
    std::int64_t Decimals = kNoPoint;
  };
  struct Record {
    std::vector<Entry> Entries;  // every entry of the record type, in order
    std::uint64_t Size = 0;      // bytes of the entries, terminator excluded
    bool Whole = false;          // a line may be converted from one view
    // At most this many bytes for the values Put writes, all entries together.
    std::size_t MaxBytes = 0;
    // The entries whose conversion may fail (dates, and what only
    // ConvertValue converts; numbers: NumbersRead), and the number of data
    // fields.
    std::vector<std::uint32_t> MayFail;
    std::size_t Values = 0;
    std::vector<std::uint32_t> Numbers;  // the entries that are numbers
    // One bit a byte of the line, set where a number's bytes are: a line
    // whose numbers are digits only is told so a word at a time.
    std::vector<std::uint64_t> NumberBytes;
  };

  TLinePlan(const TParams& params, const std::vector<TDetailParams>& records,
            const TLocaleSettings& locale);

  const Record& Of(std::size_t record) const { return records_[record]; }
  // Appends the value of the entry to out; false when only ConvertValue can
  // tell (a failure, or a case the plan does not cover): out is then as it was.
  bool Append(const Entry& entry, std::string_view raw, std::string& out) const;
  // The same at p, with room for MaxBytes(entry, raw.size()): the end of
  // what was written, or nullptr where Append says false.
  [[gnu::always_inline]] char* Put(const Entry& entry, std::string_view raw, char* p) const {
    switch (entry.How) {
      case Kind::Raw:
        return PutBytes(p, raw.data(), raw.size());
      case Kind::Number:
        return PutNumber(entry, raw, p);
      case Kind::Bool:
        *p = LogicalDigit(raw, params_.BoolText[0]);
        return p + 1;
      case Kind::Date:
        return PutDate(raw, p);
      default:
        return nullptr;
    }
  }
  std::size_t MaxBytes(const Entry& entry) const { return MaxBytes(entry, entry.Size); }
  // The same for raw bytes of rawSize (fewer than the entry's at the end of
  // a file): a layout may declare sizes far beyond any file.
  std::size_t MaxBytes(const Entry& entry, std::size_t rawSize) const;
  // The bytes Put writes that are not the line's own (the decimal separator,
  // the texts and digits of a date, a flag's 0 and 1), so that a consumer
  // can tell once whether the values it is given may need escaping.
  std::string OwnBytes() const {
    return std::string(1, decimal_) + shortDate_.Template() + "0123456789";
  }
  // Whether every number of a line of the record type (whole: the line,
  // at least its entries' bytes) is a number (NumberReads), as Converts
  // tells one by one; told a word of the line at a time where they are
  // digits only, as most are.
  bool NumbersRead(std::size_t record, std::string_view whole) const;
  // The two halves of NumbersRead. DigitsOnly: whether every byte of the
  // line's numbers is a digit, a word at a time; a blank is no digit, so a
  // line it holds for has no blank in a number either, and one scan serves
  // both questions. EachNumberReads: each number told by NumberReads.
  bool DigitsOnly(std::size_t record, std::string_view whole) const;
  bool EachNumberReads(std::size_t record, std::string_view whole) const;
  // Whether ConvertValue would convert the raw bytes of the entry without a
  // failure, as far as the plan can tell (false: ask ConvertValue).
  bool Converts(const Entry& entry, std::string_view raw) const {
    if (entry.How == Kind::Date) {
      int d, m, y;
      return ReadDate(raw, d, m, y) != DateRead::Other;
    }
    if (entry.How == Kind::Number) return NumberReads(raw, params_.DecimalSeparator);
    return entry.How != Kind::Slow;
  }

 private:
  enum class DateRead : std::uint8_t { Date, NoDate, Other };
  DateRead ReadDate(std::string_view raw, int& d, int& m, int& y) const;
  char* PutDate(std::string_view raw, char* p) const {
    int d, m, y;
    switch (ReadDate(raw, d, m, y)) {
      case DateRead::NoDate:
        return p;
      case DateRead::Date:
        return shortDate_.Put(y, m, d, p);
      default:
        return nullptr;
    }
  }
  // Numbers are most of a bank file's values: the usual one, digits that
  // fill the field, is written here, in the caller; blanks to trim and
  // separators to find are PutNumberText's.
  // A number that is no number is ConvertValue's to fail (NumberReads).
  char* PutNumber(const Entry& entry, std::string_view raw, char* p) const {
    const std::size_t n = raw.size();
    if (!AllDigits(raw)) {
      if (!NumberTextReads(raw, params_.DecimalSeparator)) return nullptr;
      return PutNumberText(raw, entry.Decimals, params_.DecimalSeparator, decimal_, p);
    }
    if (entry.Decimals == kLayoutPoint)
      return PutNumberText(raw, entry.Decimals, params_.DecimalSeparator, decimal_, p);
    if (entry.Decimals == kNoPoint) return PutBytes(p, raw.data(), n);
    // The text fills its field: no zeros to add.
    const std::size_t at = ImpliedPoint(n, n, entry.Decimals).At;
    p = PutBytes(p, raw.data(), at);
    *p++ = decimal_;
    return PutBytes(p, raw.data() + at, n - at);
  }
  Entry EntryOf(const TField& field) const;

  const TParams& params_;
  char decimal_;
  std::vector<Record> records_;
  // Where the day, month and year digits of a date are; empty parts, other
  // letters or a date format the reader refuses leave every date to
  // ConvertValue.
  std::vector<std::uint8_t> day_, month_, year_;
  std::size_t dateMinSize_ = 0;
  bool datesCompiled_ = false;
  bool pairs_ = false;  // day, month and year each in digits side by side
  int now_ = 0;         // the year a year of fewer than four digits is completed by
  TDateFormat dateFormat_;
  TShortDate shortDate_;
};

}  // namespace ravelin
