// The strip under the viewer's grids: the current row's line as its bytes
// stand in the data file, one character a column under a column ruler, the
// current field's bytes highlighted, fixed texts greyed and the columns no
// entry of the record type covers marked. A click picks the field there.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/filelay.h"

namespace ravelin {

class TViewerRawLine final : public QWidget {
 public:
  explicit TViewerRawLine(QWidget* parent = nullptr);

  // The line's bytes (Windows-1252, its terminator included when read) and
  // its record type's entries; lineSize the layout's LINESIZE.
  void SetLine(std::int64_t line, std::string bytes, const std::vector<TField>& entries,
               std::int64_t lineSize, std::size_t terminatorSize);
  void ClearLine();
  std::int64_t Line() const { return line_; }
  // The entry (index into the entries) shown highlighted; -1 none.
  void SetCurrentEntry(int entry);
  int CurrentEntry() const { return current_; }
  // The entry covering a column (1-based), -1 for none.
  int EntryAtColumn(int column) const;
  // The column's place in the strip's coordinates (tests click there).
  QRect ColumnRect(int column) const;
  // The byte row as shown: control bytes as visible signs.
  QString ShownText() const;
  // Whether the column (1-based) is marked as covered by no entry.
  bool Uncovered(int column) const;
  std::function<void(int entry)> OnEntryClicked;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  int CharWidth() const;
  int RowHeight() const;
  int Columns() const;
  static QChar Shown(unsigned char byte);

  std::int64_t line_ = 0;
  std::string bytes_;
  std::vector<int> entryOf_;  // per column (from 0): its entry, -1 none
  std::vector<bool> fixed_;   // per entry: a fixed text
  std::int64_t lineSize_ = 0;
  std::size_t terminator_ = 0;
  int current_ = -1;
};

}  // namespace ravelin
