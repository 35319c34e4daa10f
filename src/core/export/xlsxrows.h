// Decoded rows as an Excel workbook (libxlsxwriter): a sheet per record
// type, named after its identifier and name, with a title row and a first
// column "Linha"; a column's kind is its field's (amounts numbers, numbers
// without decimals text with their zeros, dates dates), text as text. Only a
// workbook (or an empty file) is replaced. A sheet that
// reaches Excel's 1,048,576 rows goes on in a sheet of its own ("... (2)").
// The workbook is written in libxlsxwriter's constant-memory mode, to a
// temporary file beside the target, which it replaces only when complete.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/typedrows.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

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

 private:
  void Open(const std::vector<TDetailParams>& records) override;
  void Put(std::int64_t line, std::size_t record, std::span<const TCell> cells) override;
  struct Sheet {
    std::string Base;  // the name, before " (2)"
    std::vector<lxw_worksheet*> Parts;
    std::uint32_t Row = 0;  // the next row of the last part
  };
  lxw_worksheet* AddSheet(Sheet& s, std::size_t record);
  lxw_format* DecimalFormat(int decimals);
  // Ends the workbook (its files go) and throws.
  [[noreturn]] void Fail(int error, std::int64_t line);

  TRowFormatOptions options_;
  std::unique_ptr<TFileReplacer> file_;
  lxw_workbook* book_ = nullptr;
  lxw_format* title_ = nullptr;
  lxw_format* date_ = nullptr;
  std::map<int, lxw_format*> decimals_;
  std::vector<Sheet> sheets_;
  std::vector<std::string> names_;  // every sheet's, upper-cased: Excel compares them so
  std::string text_;                // a value, NUL-terminated
  std::string tmpdir_;              // where libxlsxwriter keeps the rows
};

}  // namespace ravelin
