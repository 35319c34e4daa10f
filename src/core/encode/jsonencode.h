// JSON rows parsed and encoded in one go. Each record type is worked out once
// per run: a line with its fixed texts already in place and, for each data
// field, where it goes, how wide it is and how it is written. Keys are
// compared with the record type's field names where they stand in the line,
// and plain values are taken where they stand too, so the usual row costs no
// allocation. Anything the quick way does not cover is handed, whole, to
// ParseJsonRow and TEncoder::Encode, which give every message: a row written
// the quick way has the very bytes those would give it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "encode/encoder.h"
#include "formats/shortdate.h"

namespace ravelin {

class TJsonEncoder {
 public:
  // The encoder must be loaded, its Locale set; it is used, not copied.
  explicit TJsonEncoder(TEncoder& encoder);

  // Appends the line's data line (terminator included) to out and sets
  // record; false for a blank line. Throws EEncodeError naming row (JSON
  // errors with only the reason), out then left as it was.
  bool Encode(std::int64_t row, std::string_view line, std::string& out, std::size_t& record);
  // The same through ParseJsonRow and TEncoder::Encode alone.
  bool EncodeReference(std::int64_t row, std::string_view line, std::string& out,
                       std::size_t& record);

  // After a row was encoded (Encode or EncodeReference gave true): by entry
  // of its record type, 1 for each data field the row did not give.
  void LeftOut(std::size_t record, std::vector<char>& out) const;

  // Rows that took the quick way, for tests that must know it was taken.
  std::uint64_t QuickRows = 0;

 private:
  struct Slot {
    std::uint32_t Entry = 0;   // index in the record type's Fields
    std::uint32_t Offset = 0;  // in the line
    std::uint32_t Width = 0;
    std::uint32_t Decimals = 0;
    TValueKind Kind = TValueKind::Text;
    std::string Name;        // compared with keys as the reference parser gives them
    bool PlainName = false;  // JSON writes it as it is, so it can be compared in the line
    std::string KeyColon;    // "Name": as it then stands in the line
    std::string KeyQuote;    // "Name": " as decode writes it before a text
    // Booleans: what true and false are written as, when they can be.
    bool TrueOk = false, FalseOk = false;
    std::string TrueBytes, FalseBytes;
    bool DateOk = false;  // the layout's date format fits and names day, month and year
    std::string EmptyDate;
  };
  struct Plan {
    bool Quick = false;    // no name used twice, every entry sized
    std::string Template;  // fixed texts in place, data fields blank
    std::vector<Slot> Slots;
    // Slot of each name, for rows that name the fields out of order (views
    // of the encoder's own record types, which outlive the plan).
    std::unordered_map<std::string_view, std::size_t> SlotOf;
    std::size_t IdAt = 0, IdLen = 0;
  };
  struct Value {
    std::string_view Text;
    std::uint64_t Stamp = 0;  // the row that set it
  };

  class Cursor;    // over one line of JSON
  struct RowKeys;  // what a row's top-level keys have said so far

  // Worked out once, in the constructor.
  void ReadNumberSeparator(const std::string& sep);
  void ReadDateFormat(const std::string& fmt);
  void PlanRecord(const TDetailParams& rec, Plan& plan) const;
  Slot PlanSlot(const TField& f, std::size_t entry, std::size_t offset) const;

  // Per row: read the object, choose the record type, write the line.
  enum class Outcome { Done, Slow };
  Outcome Quick(std::int64_t row, std::string_view line, std::string& out, std::size_t& record);
  bool ReadMember(Cursor& c, RowKeys& keys, std::size_t& record);
  bool ReadFields(Cursor& c, const Plan& plan, std::string& keyBuf);
  std::size_t FieldIndex(Cursor& c, const Plan& plan, std::size_t guess, std::string& keyBuf) const;
  bool Choose(RowKeys& keys, std::size_t& record);
  bool Select(std::string_view id, bool hasName, std::string_view name, std::size_t& record);
  bool SelectAll(std::string_view id, bool hasName, std::string_view name,
                 std::size_t& record) const;
  Outcome WriteLine(std::int64_t row, const Plan& plan, std::size_t record, std::string& out);

  // Per field: false when only EncodeValue can tell.
  bool EncodeSlot(const Slot& s, std::string_view v, char* dst) const;
  bool EncodeBoolSlot(const Slot& s, std::string_view v, char* dst) const;
  bool EncodeDecodedNumber(const Slot& s, std::string_view v, char* dst) const;
  bool EncodeNumberSlot(const Slot& s, std::string_view v, char* dst) const;
  bool EncodeDateSlot(const Slot& s, std::string_view v, char* dst) const;
  bool DateDigits(std::string_view v, const char* (&at)[3]) const;
  bool PutDate(const Slot& s, const char* const (&at)[3], const std::array<int, 3>& values,
               char* dst) const;

  TEncoder& enc_;
  std::vector<Plan> plans_;
  TEncodeRow row_;             // for the reference path
  bool lastQuick_ = false;     // the last row took the quick way
  std::vector<Value> values_;  // per data field of the row's record type
  std::uint64_t rowStamp_ = 0;
  std::vector<std::string> decoded_;  // values that needed unescaping, per data field
  std::string scratch_;               // one field written by EncodeValue
  // Identifiers chosen without a name, and what each chose: details of
  // several record types take turns, so more than the last one is kept.
  struct Chosen {
    std::string Id;
    std::size_t Record = 0;
    bool Found = false;
  };
  std::vector<Chosen> chosen_;
  // The layout's date format, compiled once.
  TDateFormat dateFormat_;
  // The user's short date when its shape is fixed: '0' where a digit goes,
  // the separators as they are; where the day, month and year digits start.
  TShortDate::TShape shortDate_;
  int dateCounts_[3] = {0, 0, 0};  // the format's digits of day, month, year
  int now_ = 0;
  // The layout's decimal separator as numbers write it.
  bool numSepOk_ = true;
  char numSep_ = 0;  // 0: implied decimals
};

}  // namespace ravelin
