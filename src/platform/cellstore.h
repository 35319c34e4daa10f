// The grid's cell texts in standard C++ only, so they can be tested without
// widgets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin {

// Texts of rows a grid shows without holding them (a viewer of a large data
// file decodes them when asked). A view stays valid until the next Get.
class TCellSource {
 public:
  virtual std::string_view Get(int col, int row) const = 0;

 protected:
  ~TCellSource() = default;
};

// Cell texts, row by row: each row one byte string of length-prefixed UTF-8
// cells, so a million rows of thirty short cells stay compact.
class TCellStore {
 public:
  std::string_view Get(int col, int row) const;
  void Set(int col, int row, std::string_view utf8);
  void Resize(int rows) {
    if (rows <= lastRow_) lastRow_ = -1;
    rows_.resize(static_cast<std::size_t>(source_ ? std::min(rows, sourceFrom_) : rows));
  }
  void InsertRow(int at) {
    lastRow_ = -1;
    if (static_cast<std::size_t>(at) <= rows_.size()) rows_.insert(rows_.begin() + at, std::string());
  }
  void EraseRow(int at) {
    lastRow_ = -1;
    if (static_cast<std::size_t>(at) < rows_.size()) rows_.erase(rows_.begin() + at);
  }
  // Rows from firstRow on are read from source, read-only and not held
  // (null: every row held again, empty). Call Resize after it.
  void SetSource(const TCellSource* source, int firstRow) {
    lastRow_ = -1;
    source_ = source;
    sourceFrom_ = firstRow;
  }
  void ClearRow(int row) {
    lastRow_ = -1;
    rows_[static_cast<std::size_t>(row)].clear();
  }
  std::size_t Rows() const { return rows_.size(); }
  std::size_t BytesUsed() const;

 private:
  std::vector<std::string> rows_;
  const TCellSource* source_ = nullptr;
  int sourceFrom_ = 0;
  std::size_t rowHint_ = 0;
  // The cell set last when it was appended: the next one to its right
  // appends without walking the row.
  int lastRow_ = -1, lastCol_ = -1;
  std::size_t lastEnd_ = 0;
};

}  // namespace ravelin
