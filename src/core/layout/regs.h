// The editor's in-memory layout: record types and their fields, plus the
// formatting options that the window keeps as texts.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin {

// The field types, one row each: the display name (Windows-1252) the
// layout keeps, the FORMAT code of the layout file ("" for "Fixo", which is
// written as TEXT) and the letter the user types in the field grid.
struct TFieldTypeInfo {
  std::string_view Name;
  std::string_view FileCode;
  char Letter;
};
inline constexpr TFieldTypeInfo kFieldTypes[] = {
    {"Alfab\xE9tico", "A", 'A'}, {"Num\xE9rico", "N", 'N'}, {"Data", "D", 'D'},
    {"L\xF3gico", "B", 'L'},     {"Fixo", "", 'F'},
};
enum class TFieldKind { Alfabetico, Numerico, Data, Logico, Fixo };
inline constexpr const TFieldTypeInfo& FieldTypeInfo(TFieldKind kind) {
  return kFieldTypes[static_cast<int>(kind)];
}

// Field type display names, in Windows-1252.
const std::string& TypeAlfabetico();  // "Alfabético"
const std::string& TypeNumerico();    // "Numérico"
const std::string& TypeData();        // "Data"
const std::string& TypeLogico();      // "Lógico"
const std::string& TypeFixo();        // "Fixo"

// The FORMAT code of a field type; a type outside the table keeps its first
// character (empty for an empty type).
std::string FieldTypeCode(const std::string& fieldType);
// The field type a FORMAT code reads as; an unknown code stays as it is.
std::string FieldTypeFromCode(const std::string& code);

// The columns of the field grid, in order; the row under them is one field.
enum TFieldColumn : int {
  fcId,
  fcName,
  fcType,
  fcSize,
  fcDecimals,
  fcStart,
  fcEnd,
  fcRemarks,
  fcRules,  // the field's bank rules as the file writes them (its kept rule items)
  kFieldColumnCount
};

// An item of a layout file that the editor has no box for (a key of a
// field's group such as CHECK, or a group of a record line or of the
// formatting line), kept so that a save writes it back where it stood.
struct TExtraItem {
  std::string Key;    // as written in the file; empty for a value without a key
  std::string Value;  // the value as written in the file (quotes, #nn codes); for a
                      // group, all of it after "KEY="
  // Where it stood: after how many of the items (or groups) that the writer
  // writes itself, in the writer's order. A field's group counts FIELD, SIZE,
  // FORMAT, OBSERV (TEXT, SIZE, OBSERV); a record line LINEID, LINENAME,
  // POSITION, CLASS, GROUP, LINESIZE and then its fields; the formatting line
  // DATEFORMAT, DECIMALSEPARATOR, BOOLFORMAT, LINETERMINATOR.
  int Place = 0;
};

// The keys the writer writes itself, in the order it writes them; a kept item's
// Place counts along these.
inline constexpr std::string_view kFieldKeys[] = {"FIELD", "SIZE", "FORMAT", "OBSERV"};
inline constexpr std::string_view kTextKeys[] = {"TEXT", "SIZE", "OBSERV"};
inline constexpr std::string_view kRecordKeys[] = {"LINEID", "LINENAME", "POSITION",
                                                   "CLASS",  "GROUP",    "LINESIZE"};
inline constexpr std::string_view kFormatKeys[] = {"DATEFORMAT", "DECIMALSEPARATOR", "BOOLFORMAT",
                                                   "LINETERMINATOR"};

class TRegFld {
 public:
  TRegFld() = default;
  TRegFld(std::string name, std::string fieldType, std::string observ, std::int32_t size,
          std::int32_t decimals)
      : Name(std::move(name)),
        FieldType(std::move(fieldType)),
        Observ(std::move(observ)),
        Size(size),
        Decimals(decimals) {}

  static TRegFld Create(std::string name, std::string fieldType, std::string observ,
                        std::int32_t size, std::int32_t decimals) {
    return TRegFld(std::move(name), std::move(fieldType), std::move(observ), size, decimals);
  }
  // One row of the field grid, indexed by TFieldColumn; missing cells read
  // as empty.
  static TRegFld CreateFromGrid(const std::vector<std::string>& cells);

  std::string Name;  // for "Fixo" the fixed text itself
  std::string FieldType;
  std::string Observ;
  std::int32_t Size = 0;
  std::int32_t Decimals = 0;
  std::vector<TExtraItem> Extra;  // the group's items the editor does not know
};

// The keys the writer writes itself for this field's group.
inline std::span<const std::string_view> OwnKeys(const TRegFld& f) {
  if (f.FieldType == TypeFixo()) return kTextKeys;
  return kFieldKeys;
}

class TRegs {
 public:
  TRegs() = default;
  TRegs(std::string lineId, std::string lineName, std::string group, std::int32_t position,
        std::int32_t lineSize, std::int32_t lineClass)
      : LineName(std::move(lineName)),
        LineId(std::move(lineId)),
        Group(std::move(group)),
        Position(position),
        LineSize(lineSize),
        LineClass(lineClass) {}

  std::vector<TRegFld> Fields;
  std::string LineName;
  std::string LineId;
  std::string Group;
  std::int32_t Position = 0;
  std::int32_t LineSize = 0;
  std::int32_t LineClass = 0;
  std::vector<TExtraItem> Extra;  // the line's groups the editor does not know
  // The layout line it was read from (0: made in the editor): lint and the
  // problem list match it with the reader's record type of that line.
  int SourceLine = 0;

  // The record list's text: id, one blank, name.
  std::string DisplayText() const { return LineId + " " + LineName; }
};

// Class names offered by the record dialog, by LineClass.
inline constexpr const char* kLineClassNames[] = {"Header", "Detail", "Trailer"};

struct TFormatting {
  std::string DateFormat = "ddmmyyyy";
  std::string DecimalSeparator;
  std::string TrueText = "T";
  std::string FalseText = "F";
  std::string LineTerminator = "CRLF";
  std::vector<TExtraItem> Extra;  // the formatting line's unknown groups
};

// One entry of the record list: its display text and the record type it owns.
struct TRecordEntry {
  std::string Text;
  std::unique_ptr<TRegs> Regs;
};

struct TLayout {
  TFormatting Format;
  std::vector<TRecordEntry> Records;
};

}  // namespace ravelin
