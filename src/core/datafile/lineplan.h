// The conversions of a decoding run, worked out once per run: each entry of
// each record type knows its offset in the line and how its value is made,
// and dates know where their digits are and how they are written. Anything
// the plan cannot convert the usual way is left to ConvertValue, so every
// value and every message stay ConvertValue's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/convertvalue.h"
#include "datafile/filelay.h"

namespace ravelin {

// A short-date pattern (d, dd, M, MM, yy, yyyy, quoted text) walked once.
class TDatePattern {
 public:
  explicit TDatePattern(std::string_view pattern);
  void Append(int year, int month, int day, std::string& out) const;

 private:
  struct Op {
    char Kind;  // 'd', 'M', 'y' (Width 2 or 4), or 'L': Text
    int Width;
    std::string Text;
  };
  std::vector<Op> ops_;
};

class TLinePlan {
 public:
  enum class Kind : std::uint8_t { Skip, Raw, Number, Bool, Date, Slow };
  struct Entry {
    Kind How = Kind::Skip;
    std::uint32_t Offset = 0;  // in the line
    std::uint32_t Size = 0;
    std::int64_t Column = 1;  // what an error in this entry names
  };
  struct Record {
    std::vector<Entry> Entries;  // every entry of the record type, in order
    std::uint64_t Size = 0;      // bytes of the entries, terminator excluded
    bool Whole = false;          // a line may be converted from one view
  };

  TLinePlan(const TParams& params, const std::vector<TDetailParams>& records,
            const TLocaleSettings& locale);

  const Record& Of(std::size_t record) const { return records_[record]; }
  // Appends the value of entry k to out; false when only ConvertValue can
  // tell (a failure, or a case the plan does not cover): out is then as it was.
  bool Append(const TField& field, Kind how, std::string_view raw, std::string& out) const;

 private:
  bool AppendDate(std::string_view raw, std::string& out) const;

  const TParams& params_;
  char decimal_;
  std::vector<Record> records_;
  // Where the day, month and year digits of a date are; empty parts, other
  // letters or a date format the reader refuses leave every date to
  // ConvertValue.
  std::vector<std::uint8_t> day_, month_, year_;
  std::size_t dateMinSize_ = 0;
  bool datesCompiled_ = false;
  int millennium_ = 0;
  TDatePattern shortDate_;
};

}  // namespace ravelin
