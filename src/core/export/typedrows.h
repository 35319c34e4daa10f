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

// (Small: a batch keeps one for every value of its lines.)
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

// Typed rows of many lines, as a batch made them: every cell's text lies in
// Bytes (at TextAt from its start, kept as offsets since Bytes may move), a
// line's cells are Cells[Cell, Cell + Count).
struct TTypedLines {
  struct Item {
    std::int64_t Line;
    std::size_t Record, Cell, Count;
  };
  std::string Bytes;
  std::vector<Item> Lines;
  std::vector<TCell> Cells;
  std::vector<std::uint32_t> TextAt;
  void Clear() {
    Bytes.clear();
    Lines.clear();
    Cells.clear();
    TextAt.clear();
  }
  // The cells' texts pointed into Bytes where it now lies.
  void Point() {
    for (std::size_t c = 0; c < Cells.size(); ++c)
      if (!Cells[c].Text.empty())
        Cells[c].Text = std::string_view(Bytes.data() + TextAt[c], Cells[c].Text.size());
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
