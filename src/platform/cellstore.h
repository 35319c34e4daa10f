// The grid's cell texts in standard C++ only, so they can be tested without
// widgets.
#pragma once

#include <algorithm>
#include <any>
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
    FitObjects();
  }
  void InsertRow(int at) {
    lastRow_ = -1;
    if (at < 0 || static_cast<std::size_t>(at) > rows_.size()) return;
    rows_.insert(rows_.begin() + at, std::string());
    if (!objects_.empty()) objects_.insert(objects_.begin() + at, std::any());
  }
  void EraseRow(int at) {
    lastRow_ = -1;
    if (at < 0 || static_cast<std::size_t>(at) >= rows_.size()) return;
    rows_.erase(rows_.begin() + at);
    if (!objects_.empty()) objects_.erase(objects_.begin() + at);
  }
  // The row at `from` goes to `to`, the rows between close up; its cells and
  // its object go with it.
  void MoveRow(int from, int to);
  // An object the owner keeps with a row (what its cells do not show): it
  // follows the row through InsertRow, EraseRow and MoveRow; a new row has
  // none, and neither has a row read from a source.
  const std::any& RowObject(int row) const;
  void SetRowObject(int row, std::any object);
  // Rows from firstRow on are read from source, read-only and not held
  // (null: every row held again, empty). Call Resize after it.
  void SetSource(const TCellSource* source, int firstRow) {
    lastRow_ = -1;
    source_ = source;
    sourceFrom_ = firstRow;
  }
  // Empties the row's cells and drops its object.
  void ClearRow(int row) {
    lastRow_ = -1;
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return;
    rows_[static_cast<std::size_t>(row)].clear();
    if (static_cast<std::size_t>(row) < objects_.size())
      objects_[static_cast<std::size_t>(row)].reset();
  }
  std::size_t Rows() const { return rows_.size(); }
  std::size_t BytesUsed() const;

 private:
  // Objects are kept only once a row has one, then one per held row.
  void FitObjects() {
    if (!objects_.empty()) objects_.resize(rows_.size());
  }
  std::vector<std::string> rows_;
  std::vector<std::any> objects_;
  const TCellSource* source_ = nullptr;
  int sourceFrom_ = 0;
  std::size_t rowHint_ = 0;
  // The cell set last when it was appended: the next one to its right
  // appends without walking the row.
  int lastRow_ = -1, lastCol_ = -1;
  std::size_t lastEnd_ = 0;
};

}  // namespace ravelin
