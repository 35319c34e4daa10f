// The base of the row formats that type their values (XLSX, SQLite): each
// record type's columns (a field name used twice keeps one column, in the
// place it first had, with the later value, as in JSON Lines and CSV), the
// type of each value read back from its ISO form, and rows made on the
// reader's worker threads, written here in line order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/filereader.h"
#include "export/rowformat.h"

namespace ravelin {

// What a value is in a typed output.
enum class TCellKind : std::uint8_t {
  Empty,    // no value: a blank number or date
  Text,     // the text as it stands
  Integer,  // Integer holds it
  Decimal,  // Text holds its digits, with "." and Decimals after it
  Date,     // Year, Month, Day
};

// A value as a format takes it (a row given alone; the batches keep the
// smaller TTypedLines::Cell).
struct TCell {
  std::string_view Text;  // the value as converted (ISO forms), in UTF-8
  std::int64_t Integer = 0;
  std::int16_t Year = 0;
  std::int8_t Month = 0, Day = 0;
  std::int8_t Decimals = 0;  // a field's decimals (a spreadsheet's number holds 15 digits)
  TCellKind Kind = TCellKind::Text;
  // Decimal: the number as a double, exact to its 15 significant digits.
  double Number() const;
};

// The type of a value of field f in its ISO form, decided by the field so
// that a column holds one kind: a number without decimals (an agency, a nosso
// número, a count) is text; one with decimals is a Decimal, but for a value
// of more than 15 significant digits (more than a spreadsheet's number holds)
// or one that is not a plain number, which stays text.
TCell CellOf(const TField& f, std::string_view iso);

// Typed rows of many lines, as a batch made them: a line's cells are
// Cells[Cell, Cell + Count), each cell's text in Bytes. A kept cell takes
// half a TCell's room (a batch keeps one for every value of its lines, and
// the batches under way are most of an export's memory), for every typed
// format alike.
struct TTypedLines {
  struct Item {
    std::int64_t Line;
    std::size_t Record, Cell, Count;
  };
  struct Cell {
    std::uint32_t TextAt = 0, TextSize = 0;  // in Bytes (a batch is small)
    std::int16_t YearOrInteger = 0;          // a Date's year; an Integer's value
    std::int8_t Month = 0, Day = 0;
    std::int8_t Decimals = 0;
    TCellKind Kind = TCellKind::Text;
  };
  std::string Bytes;
  std::vector<Item> Lines;
  std::vector<Cell> Cells;
  void Clear() {
    Bytes.clear();
    Lines.clear();
    Cells.clear();
  }
  // c, whose text lies at `at` in Bytes, as kept.
  static Cell Keep(const TCell& c, std::size_t at) {
    Cell k;
    k.TextAt = static_cast<std::uint32_t>(at);
    k.TextSize = static_cast<std::uint32_t>(c.Text.size());
    k.Kind = c.Kind;
    k.Decimals = c.Decimals;
    k.Month = c.Month;
    k.Day = c.Day;
    k.YearOrInteger = c.Year;
    if (c.Kind == TCellKind::Integer) {
      // A logical's 0 or 1; a value past the room kept stays its text.
      if (c.Integer >= INT16_MIN && c.Integer <= INT16_MAX)
        k.YearOrInteger = static_cast<std::int16_t>(c.Integer);
      else
        k.Kind = TCellKind::Text;
    }
    return k;
  }
  std::string_view TextOf(const Cell& k) const { return {Bytes.data() + k.TextAt, k.TextSize}; }
  TCell CellOf(const Cell& k) const {
    TCell c;
    c.Text = k.TextSize ? TextOf(k) : std::string_view();
    c.Kind = k.Kind;
    c.Decimals = k.Decimals;
    if (k.Kind == TCellKind::Integer) {
      c.Integer = k.YearOrInteger;
    } else {
      c.Year = k.YearOrInteger;
      c.Month = k.Month;
      c.Day = k.Day;
    }
    return c;
  }
};

class TTypedRows : public TRowFormat {
 public:
  void Begin(const std::vector<TDetailParams>& records) final;
  void Row(std::int64_t line, std::size_t record, const TLineValues& values) final;
  std::unique_ptr<TLineBatch> NewBatch() final;
  void Write(TLineBatch& batch) final;

 protected:
  struct Column {
    std::string Name;                // Windows-1252
    const TField* Field = nullptr;   // the field of the column's first place
  };
  struct Record {
    std::vector<Column> Columns;
    // By ordinal among the record's data fields: its column, and itself.
    std::vector<int> ColumnOfField;
    std::vector<const TField*> Fields;
  };
  // The columns are known: the outputs are made (sheets, tables).
  virtual void Open(const std::vector<TDetailParams>& records) = 0;
  // One row: cells[c] is column c's value (Empty where no field gave one).
  virtual void Put(std::int64_t line, std::size_t record, std::span<const TCell> cells) = 0;
  // A batch's rows, in line order: a Put each, unless the format takes
  // them whole (it may take lines' buffers, leaving others in their place).
  virtual void PutLines(TTypedLines& lines);

  std::vector<Record> records_;

 private:
  class Batch;
  // A row's cells from its values in UTF-8 (on a worker, for a batch).
  void CellsOf(std::size_t record, const TLineValues& utf8, std::vector<TCell>& cells) const;
  std::vector<TCell> cells_;
  TLineScratch utf8_;  // Row's values in UTF-8
};

}  // namespace ravelin
