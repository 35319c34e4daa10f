// Writes data lines through the decoder's own model of a layout: each field
// value is turned into the raw characters that ConvertValue reads back as
// that value, strictly (nothing is cut, rounded or guessed).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/convertvalue.h"
#include "decode/datastream.h"
#include "formats/filelay.h"
#include "rules/rules.h"

namespace ravelin {

// Appends to out the Size characters that stand for value in field fieldIndex
// of current, value being text in the form the decoder reports (the user's or
// ISO decimal separator and short date). Throws std::runtime_error with the
// reason alone (Windows-1252); the caller says where.
void EncodeValue(const TParams& params, const TDetailParams& current, int fieldIndex,
                 std::string_view value, const TLocaleSettings& locale, std::string& out);

// The logical value a row's text stands for: 1 or 0, true or false in any
// case, then the layout's own true and false texts; nothing for anything
// else (the empty text included).
std::optional<bool> ReadLogicalValue(std::string_view value, const TParams& params);

// A row that cannot be written. what() is the whole message: input row,
// record type, field and value when they are known, then the reason.
class EEncodeError : public std::runtime_error {
 public:
  EEncodeError(std::int64_t row, std::string record, std::string field, std::string value,
               std::string detail);
  std::int64_t Row;  // 1-based line of the rows input; 0 when not known
  std::string Record;
  std::string Field;
  std::string Value;
  std::string Detail;  // the reason alone
  // Record type, field and value as far as they are known, without the row.
  std::string Place() const;
};

// One input row: a record type named by identifier (and, when identifiers
// repeat, by LINENAME) and values by field name, all Windows-1252.
struct TEncodeRow {
  std::int64_t Row = 0;
  std::string Record;
  bool HasName = false;
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Fields;
};

class TEncoder {
 public:
  TLocaleSettings Locale;

  // Loads the layout as the decoder does (same failures, ELineError with the
  // layout line), plus each record line's LINENAME.
  void Load(std::string_view layoutBytes);

  const TParams& Params() const { return params_; }
  const std::vector<TDetailParams>& Records() const { return records_; }
  const std::vector<std::string>& LineNames() const { return names_; }
  // The layout's bank rules, compiled by Load (which refuses a layout with a
  // rule it cannot use: the file would lack what the rule computes).
  const TLayoutRules& Rules() const { return rules_; }

  // The record type a row is for (index into Records()); throws EEncodeError.
  std::size_t Select(const TEncodeRow& row) const;

  // Appends the row's line and the layout's terminator to out; returns the
  // record type used. On failure out is left as it was and EEncodeError is
  // thrown.
  std::size_t Encode(const TEncodeRow& row, std::string& out);

  // The data field of a record type that a row's name stands for: its place
  // among the record's data fields (the first of that name), or kNoField.
  static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);
  std::size_t DataFieldOf(std::size_t record, std::string_view name) const;

  // The same for a record type chosen by index, values given in the order of
  // the record's data fields (nullptr: empty).
  void EncodeLine(std::int64_t row, std::size_t record,
                  const std::vector<const std::string*>& values, std::string& out) const;

 private:
  TParams params_;
  std::vector<TDetailParams> records_;
  std::vector<std::string> names_;
  TLayoutRules rules_;
  std::unordered_map<std::string, std::vector<std::size_t>> byId_;
  // Per record type: for each of its data fields, the entry index.
  std::vector<std::vector<int>> dataFields_;
  // Per record type: a data field name, the first data field of that name
  // and how many have it. Rows may name a record's fields in any order.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Named {
    std::size_t First;
    std::size_t Count;
  };
  std::vector<std::unordered_map<std::string, Named, NameHash, std::equal_to<>>> byName_;
  std::vector<const std::string*> values_;  // reused by Encode
};

// Writes what the layout's rules compute into the lines of a file being
// written, in file order (counts, sums and sequence numbers run from line
// to line, so trailers, written after the lines they count, get their
// totals), and refuses a row whose given value disagrees. Not shared: one
// filler follows one file.
class TRuleFiller {
 public:
  explicit TRuleFiller(const TEncoder& encoder) : encoder_(encoder), run_(encoder.Rules()) {}
  bool Active() const { return !encoder_.Rules().Empty(); }
  std::size_t Entries(std::size_t record) const { return encoder_.Records()[record].Fields.size(); }
  // A line just written for input row `row` (its entries, terminator
  // excluded); leftOut marks by entry the fields the row did not give.
  // Throws EEncodeError with the row, field, value and what was expected.
  void Line(std::int64_t row, std::size_t record, char* line, std::size_t size,
            const std::vector<char>& leftOut);

 private:
  const TEncoder& encoder_;
  TRuleRun run_;
};

// Checks that the decoder reads a written file back as the record types it
// was written for, line by line: the encoder writes each line on its own, but
// the decoder identifies lines by passes, identifiers and the trailer region.
// Throws EEncodeError naming the first row that would not read back.
class TReadBackCheck {
 public:
  explicit TReadBackCheck(const TEncoder& encoder) : encoder_(encoder) {}
  // One written line: the input row it came from and its record type.
  struct Line {
    std::int64_t Row;
    std::uint32_t Record;
  };
  // next() gives the written lines in order (the caller keeps them where it
  // likes); false when there are no more. data may be made while it is read:
  // finish is then called once the reader is done with it, before the
  // verdict, to make the rest (a failure it throws is the run's).
  void Run(std::string_view layoutBytes, TDataStream& data, const std::function<bool(Line&)>& next,
           const std::function<void(std::uint64_t, std::uint64_t)>& progress = {},
           const std::function<void()>& finish = {}) const;

 private:
  const TEncoder& encoder_;
};

}  // namespace ravelin
