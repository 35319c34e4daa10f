// Decoded rows as an Excel workbook of our own making: a sheet per record
// type, named after its identifier and name, with a title row and a first
// column "Linha"; a column's kind is its field's (amounts numbers, numbers
// without decimals text with their zeros, dates dates), text as text. Only a
// workbook (or an empty file) is replaced. A sheet that reaches Excel's
// 1,048,576 rows goes on in a sheet of its own ("... (2)").
//
// The sheets' XML is made and deflated in pieces on threads of this writer
// (a batch of the reader's lines a piece), and the pieces are kept, in line
// order, in an unnamed file beside the target (nothing of it outlives the
// process). Commit writes the workbook (the zip of its parts, each sheet's
// pieces joined) to a temporary file beside the target, which then
// replaces it. Memory stays flat: only so many pieces are in the making.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "export/typedrows.h"

namespace ravelin {

class TFileReplacer;

class TXlsxRows final : public TTypedRows {
 public:
  explicit TXlsxRows(TRowFormatOptions options);
  ~TXlsxRows() override;

  void Commit() override;
  void Abort() override;

  // The rows a sheet holds, its title row included (Excel's limit), and
  // the columns.
  static constexpr std::uint32_t kMaxRows = 1048576;
  static constexpr std::uint32_t kMaxColumns = 16384;
  // An Excel format for a date pattern of Qt's letters (dd/MM/yyyy).
  static std::string ExcelDatePattern(std::string_view pattern);
  // Excel's serial day of a date from 1900 on (its 1900-02-29 counted).
  static std::int64_t ExcelSerial(int year, int month, int day);

  // Rows given one by one (not in the reader's batches) make a piece every
  // this many lines; threads deflating pieces, at most (0: one a core).
  std::size_t PieceLines = 2048;
  unsigned Threads = 0;

 private:
  void Open(const std::vector<TDetailParams>& records) override;
  void Put(std::int64_t line, std::size_t record, std::span<const TCell> cells) override;
  void PutLines(TTypedLines& lines) override;

  struct Book;
  struct Job;
  struct Scratch;
  void AddPart(std::size_t record);
  // The sheet and row of the next line of record, counted in line order.
  void Place(Job& job, std::size_t record);
  void Submit(std::unique_ptr<Job> job);
  // A thread making pieces, until the book ends.
  void Run(Book& book);
  void MakePiece(const Book& book, Job& job, Scratch& scratch) const;
  void WriteBook();
  // Ends the workbook (its files go) and throws what the threads met.
  [[noreturn]] void Fail();

  TRowFormatOptions options_;
  std::unique_ptr<TFileReplacer> file_;
  std::unique_ptr<Book> book_;
  // What ended the run: told again to a caller that goes on (a row, or a
  // Commit that would otherwise write nothing and say nothing).
  std::exception_ptr failed_;
};

}  // namespace ravelin
