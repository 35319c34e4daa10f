/*
 * Draws a scrollable grid of text cells and runs its current cell, in-place editor and mouse
 * resizing. The protected Qt event handlers turn events into key codes, shift states and points,
 * then pass them to overridable methods such as KeyDown, MouseDown and Paint. User moves end in
 * MoveCurrent, which asks SelectCell before it changes anything and then scrolls, handles the
 * editor and repaints. Painting, hit testing and editor placement share one geometry, built from
 * topRow_, leftCol_, the fixed counts and the sizes, so a change to any of these is followed by
 * UpdateScrollBars or a repaint. The editor writes back to the cell in inplaceCol_ and
 * inplaceRow_, which can differ from col_ and row_ during a move.
 */
#include "stringgrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "errordisplay.h"

namespace ravelin {

// ---------------------------------------------------------------- grid

TStringGridBase::TStringGridBase(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt does not erase the background of an opaque widget, so Paint has to cover the whole viewport
  // itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(false);
  // The store and the width list must match the counts before UpdateScrollBars measures the
  // columns.
  store_.Resize(rowCount_);
  colWidths_.assign(static_cast<std::size_t>(colCount_), defaultColWidth_);
  // The signal is application-wide, so it also reports focus moving between the grid and its child
  // editor; FocusChanged sorts out which changes concern the grid.
  focusConnection_ = connect(qApp, &QApplication::focusChanged, this,
                             [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
  UpdateScrollBars();
}

TStringGridBase::~TStringGridBase() {
  // Tearing down the base widget can still move the focus, and the lambda must not run on a grid
  // whose own members are already gone.
  disconnect(focusConnection_);
}

QString TStringGridBase::Cells(int col, int row) const {
  std::string_view s = store_.Get(col, row);
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

void TStringGridBase::SetCells(int col, int row, const QString& text) {
  // The view passed on points into this byte array, so the array has to stay alive until the call
  // returns.
  const QByteArray utf8 = text.toUtf8();
  SetCellUtf8(col, row, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// A write outside the table is dropped without notice. Typing reaches this method through
// EditorTextChanged, and comparing the editor's text with the cell keeps the editor from being
// reloaded by its own keystroke.
void TStringGridBase::SetCellUtf8(int col, int row, std::string_view utf8) {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return;
  store_.Set(col, row, utf8);
  // The editor showing this cell reloads it.
  if (editor_ && editor_->isVisible() && col == inplaceCol_ && row == inplaceRow_ &&
      editor_->text() != Cells(col, row))
    editor_->UpdateContents();
  InvalidateCell(col, row);
}

void TStringGridBase::SetCellSource(const TCellSource* source, int firstRow) {
  store_.SetSource(source, firstRow);
  store_.Resize(rowCount_);
  InvalidateGrid();
}

void TStringGridBase::SetColCount(int n) {
  n = std::max(n, 1);
  if (n == colCount_) return;
  const int oldCols = colCount_;
  colCount_ = n;
  colWidths_.resize(static_cast<std::size_t>(n), defaultColWidth_);
  // At least one column stays scrollable: with one fixed column, shrinking to a single column
  // leaves none fixed.
  if (fixedCols_ >= n) fixedCols_ = n - 1;
  // The current cell is pulled back inside directly, without asking SelectCell and without
  // OnClick.
  if (col_ >= n) col_ = anchorCol_ = n - 1;
  if (leftCol_ >= n) leftCol_ = std::max(fixedCols_, n - 1);
  // The new count is already in place here, so an override gets the old one as an argument and
  // reads the new one from the grid.
  SizeChanged(oldCols, rowCount_);
  ColWidthsChanged();
  UpdateScrollBars();
  InvalidateGrid();
}

void TStringGridBase::SetRowCount(int n) {
  n = std::max(n, 1);
  if (n == rowCount_) return;
  const int oldRows = rowCount_;
  // This comes before the count shrinks because the write-back would be dropped for a row past the
  // end. HideEdit leaves editorMode_ on, so the editor may open again at the new current cell.
  if (editorMode_ && inplaceRow_ >= n) HideEdit();
  rowCount_ = n;
  store_.Resize(n);
  // An empty list means uniform heights and stays empty; otherwise added rows get the default
  // height.
  if (!rowHeights_.empty()) rowHeights_.resize(static_cast<std::size_t>(n), rowHeight_);
  if (fixedRows_ >= n) fixedRows_ = n - 1;
  if (row_ >= n) row_ = anchorRow_ = n - 1;
  if (topRow_ >= n) topRow_ = std::max(fixedRows_, n - 1);
  SizeChanged(colCount_, oldRows);
  UpdateScrollBars();
  InvalidateGrid();
}

void TStringGridBase::SetFixedCols(int n) {
  // The upper bound leaves one scrolling column, and the view goes back to the first one, since
  // the old leftCol_ may now be a fixed column.
  fixedCols_ = std::clamp(n, 0, colCount_ - 1);
  if (col_ < fixedCols_) col_ = anchorCol_ = fixedCols_;
  leftCol_ = fixedCols_;
  UpdateScrollBars();
  InvalidateGrid();
}

void TStringGridBase::SetFixedRows(int n) {
  fixedRows_ = std::clamp(n, 0, rowCount_ - 1);
  if (row_ < fixedRows_) row_ = anchorRow_ = fixedRows_;
  topRow_ = fixedRows_;
  UpdateScrollBars();
  InvalidateGrid();
}

int TStringGridBase::ColWidths(int col) const {
  return col >= 0 && col < colCount_ ? colWidths_[static_cast<std::size_t>(col)] : 0;
}

void TStringGridBase::SetColWidths(int col, int width) {
  // An unchanged width returns early, so ColWidthsChanged runs only for a real change.
  if (col < 0 || col >= colCount_ || colWidths_[static_cast<std::size_t>(col)] == width) return;
  colWidths_[static_cast<std::size_t>(col)] = width;
  ColWidthsChanged();
  UpdateScrollBars();
  if (editorMode_) UpdateEdit();
  InvalidateGrid();
}

void TStringGridBase::SetDefaultRowHeight(int h) {
  rowHeight_ = std::max(h, 1);
  rowHeights_.clear();  // every row takes the new default
  UpdateScrollBars();
  InvalidateGrid();
}

void TStringGridBase::SetRowHeights(int row, int height) {
  height = std::max(height, 1);
  if (row < 0 || row >= rowCount_ || RowHeights(row) == height) return;
  // The list is filled on the first row that differs from the default. Setting a row to the height
  // it already has returned above, so it does not cost the uniform case its fast arithmetic.
  if (rowHeights_.empty()) rowHeights_.assign(static_cast<std::size_t>(rowCount_), rowHeight_);
  rowHeights_[static_cast<std::size_t>(row)] = height;
  UpdateScrollBars();
  if (editorMode_) UpdateEdit();
  InvalidateGrid();
}

int TStringGridBase::GridLineWidth() const {
  return 1;
}

void TStringGridBase::SetBaseOptions(TGridOptions options) {
  if (options == options_) return;
  options_ = options;
  // Closing the editor here writes its text back to its cell before editing is turned off.
  if (!(options_ & goEditing) || (options_ & goRowSelect))
    HideEditor();
  else if (options_ & goAlwaysShowEditor)
    ShowEditor();
  InvalidateGrid();
}

void TStringGridBase::SetScrollBars(TScrollStyle s) {
  scrollBars_ = s;
  UpdateScrollBars();
}

void TStringGridBase::SetColor(TColor c) {
  color_ = c;
  InvalidateGrid();
}

void TStringGridBase::SetFixedColor(TColor c) {
  fixedColor_ = c;
  InvalidateGrid();
}

QRect TStringGridBase::Selection() const {
  if (options_ & goRowSelect) return QRect(QPoint(fixedCols_, row_), QPoint(colCount_ - 1, row_));
  // QRect built from two corners includes both, so columns 1 to 3 give left 1, right 3 and width
  // 3.
  return QRect(QPoint(std::min(col_, anchorCol_), std::min(row_, anchorRow_)),
               QPoint(std::max(col_, anchorCol_), std::max(row_, anchorRow_)));
}

// ---------------------------------------------------------------- geometry

int TStringGridBase::RowSpan(int from, int to, int limit) const {
  const int lw = GridLineWidth();
  // With 24-pixel rows and a 1-pixel line, rows 2 up to but not including 5 span 3 * 25 = 75. The
  // limit is ignored here because nothing is looped over.
  if (rowHeights_.empty()) return std::max(0, to - from) * (rowHeight_ + lw);
  int sum = 0;
  // Once past the limit the sum only tells that the span is larger than it; it is not the full
  // height.
  for (int r = from; r < to && sum <= limit; ++r) sum += RowHeights(r) + lw;
  return sum;
}

int TStringGridBase::VisibleRowCount() const {
  const int lw = GridLineWidth();
  const int h = viewport()->height() - RowSpan(0, fixedRows_);
  // Only whole rows count: a 250-pixel viewport with one fixed row of 25 leaves 225, which is 9
  // rows. The result is at least 1, so paging moves even in a tiny view.
  if (rowHeights_.empty()) return std::max(1, h / (rowHeight_ + lw));
  // Past the last row, room counts as rows of the default height.
  int n = 0, used = 0;
  // The loop needs no bound on r, because RowHeights answers the default past the last row and
  // each step adds at least one pixel until the room is used up.
  for (int r = topRow_;; ++r, ++n) {
    used += RowHeights(r) + lw;
    if (used > h) break;
  }
  return std::max(1, n);
}

int TStringGridBase::TopShowingAtBottom(int row) const {
  // With 9 rows visible, row 20 is last when row 12 is on top, since 20 - 9 + 1 = 12.
  if (rowHeights_.empty()) return std::max(fixedRows_, row - VisibleRowCount() + 1);
  const int h = viewport()->height() - RowSpan(0, fixedRows_);
  const int lw = GridLineWidth();
  // The walk goes up from the wanted row as long as the one above still fits whole. The row itself
  // is taken even when it is taller than the view.
  int top = row, used = RowHeights(top) + lw;
  while (top > fixedRows_ && used + RowHeights(top - 1) + lw <= h) used += RowHeights(--top) + lw;
  return std::max(fixedRows_, top);
}

QRect TStringGridBase::CellRect(int col, int row) const {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return {};
  const int lw = GridLineWidth();
  int x = 0;
  if (col < fixedCols_) {
    for (int c = 0; c < col; ++c) x += ColWidths(c) + lw;
  } else {
    // Columns between the fixed ones and leftCol_ are scrolled away and have no place in the
    // viewport.
    if (col < leftCol_) return {};
    for (int c = 0; c < fixedCols_; ++c) x += ColWidths(c) + lw;
    for (int c = leftCol_; c < col; ++c) x += ColWidths(c) + lw;
  }
  int y;
  if (row < fixedRows_) {
    y = RowSpan(0, row);
  } else {
    if (row < topRow_) return {};
    // The viewport height as limit keeps a row far below from costing a walk over all rows
    // between; the sum then exceeds the height and the check below returns an empty rectangle.
    y = RowSpan(0, fixedRows_) + RowSpan(topRow_, row, viewport()->height());
  }
  if (x > viewport()->width() || y > viewport()->height()) return {};
  return QRect(x, y, ColWidths(col), RowHeights(row));
}

QPoint TStringGridBase::MouseCoord(int x, int y) const {
  const int lw = GridLineWidth();
  int col = -1, row = -1;
  int cx = 0;
  for (int c = 0; c < colCount_ && col < 0; ++c) {
    if (c >= fixedCols_ && c < leftCol_) continue;
    // A cell owns the grid line after it. With a width of 64, x = 64 still belongs to column 0 and
    // x = 65 starts column 1.
    int w = ColWidths(c) + lw;
    if (x >= cx && x < cx + w) col = c;
    cx += w;
    if (cx > x) break;
  }
  const int fixedH = RowSpan(0, fixedRows_);
  if (rowHeights_.empty()) {
    if (y >= 0 && y < fixedH) {
      row = y / (rowHeight_ + lw);
    } else if (y >= fixedH) {
      // With topRow_ 10, a fixed height of 25 and rows of 25, y = 80 gives 10 + 55 / 25 = row 12.
      row = topRow_ + (y - fixedH) / (rowHeight_ + lw);
      if (row >= rowCount_) row = -1;
    }
  } else if (y >= 0) {
    // The walk starts at row 0 inside the fixed rows and at topRow_ below them, as the rows
    // between are scrolled away.
    int r = y < fixedH ? 0 : topRow_, ry = y < fixedH ? 0 : fixedH;
    while (r < rowCount_ && ry + RowHeights(r) + lw <= y) ry += RowHeights(r++) + lw;
    if (r < rowCount_) row = r;
  }
  if (col < 0 || row < 0) return QPoint(-1, -1);
  return QPoint(col, row);
}

void TStringGridBase::InvalidateCell(int col, int row) {
  if (updating_) return;
  QRect r = CellRect(col, row);
  // The margin takes in the grid lines around the cell.
  if (!r.isEmpty()) viewport()->update(r.adjusted(-2, -2, 2, 2));
}

void TStringGridBase::InvalidateGrid() {
  viewport()->update();
}

bool TStringGridBase::HasFocusWithin() const {
  QWidget* f = QApplication::focusWidget();
  return f && (f == this || isAncestorOf(f));
}

void TStringGridBase::SetTopRow(int row) {
  // TopShowingAtBottom never answers less than fixedRows_, so the bounds given to clamp are in
  // order.
  row = std::clamp(row, fixedRows_, TopShowingAtBottom(rowCount_ - 1));
  if (row == topRow_) return;
  topRow_ = row;
  {
    // An unblocked value change would come back through scrollContentsBy and repeat the work done
    // here.
    const QSignalBlocker block(verticalScrollBar());
    verticalScrollBar()->setValue(topRow_ - fixedRows_);
  }
  if (editorMode_) UpdateEdit();
  InvalidateGrid();
}

void TStringGridBase::EndUpdate() {
  // Calls nest, and only the outermost one refreshes; a call without a matching BeginUpdate does
  // nothing.
  if (updating_ > 0 && --updating_ == 0) {
    UpdateScrollBars();
    InvalidateGrid();
  }
}

void TStringGridBase::UpdateScrollBars() {
  if (updating_) return;
  const int maxTopRow = TopShowingAtBottom(rowCount_ - 1);
  // The last scrolling column may become the first shown, less what fits.
  int width = viewport()->width();
  for (int c = 0; c < fixedCols_; ++c) width -= ColWidths(c) + GridLineWidth();
  // Columns are taken from the right while they fit. With column 0 fixed, columns 1 to 5 of 65
  // pixels with their line and 200 pixels of room, 5, 4 and 3 use 195 and the loop stops at 2.
  int maxLeft = colCount_ - 1, used = 0;
  while (maxLeft > fixedCols_ && used + ColWidths(maxLeft) + GridLineWidth() <= width) {
    used += ColWidths(maxLeft) + GridLineWidth();
    --maxLeft;
  }
  // If the column where the loop stopped fits too, all scrolling columns do and there is nothing
  // to scroll. Otherwise that column is one too many and the next is the limit, 3 in the example.
  // A last column wider than the room remains the limit itself.
  if (used + ColWidths(maxLeft) + GridLineWidth() <= width)
    maxLeft = fixedCols_;
  else if (maxLeft < colCount_ - 1)
    ++maxLeft;
  // A view that grew shows the rows and columns before the first one shown,
  // not empty room after the last: the first shown cell moves back.
  const bool moved = topRow_ > maxTopRow || leftCol_ > maxLeft;
  topRow_ = std::max(fixedRows_, std::min(topRow_, maxTopRow));
  leftCol_ = std::max(fixedCols_, std::min(leftCol_, maxLeft));
  QScrollBar* v = verticalScrollBar();
  {
    const QSignalBlocker block(v);
    // The bar counts the scrolling rows passed, so value 0 stands for topRow_ == fixedRows_.
    v->setRange(0, maxTopRow - fixedRows_);
    v->setPageStep(VisibleRowCount());
    v->setValue(topRow_ - fixedRows_);
  }
  QScrollBar* h = horizontalScrollBar();
  {
    const QSignalBlocker block(h);
    h->setRange(0, std::max(0, maxLeft - fixedCols_));
    h->setValue(leftCol_ - fixedCols_);
  }
  const bool vOn = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
  const bool hOn = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
  setVerticalScrollBarPolicy(vOn ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(hOn ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  if (moved) {
    // The editor goes with its cell, without loading it again.
    if (EditorShowing()) {
      const QRect r = EditorRect(inplaceCol_, inplaceRow_);
      if (r.isEmpty())
        editor_->hide();
      else
        editor_->SetCellBounds(r);
    }
    InvalidateGrid();
  }
}

void TStringGridBase::scrollContentsBy(int, int) {
  // The position is read from the bars rather than added up from the deltas, so it cannot drift
  // from what they show.
  topRow_ = fixedRows_ + verticalScrollBar()->value();
  leftCol_ = fixedCols_ + horizontalScrollBar()->value();
  if (editorMode_) UpdateEdit();
  InvalidateGrid();
}

void TStringGridBase::ClampInView(int col, int row) {
  // Fixed rows and columns are in view wherever the grid is scrolled, so they never cause
  // scrolling.
  if (row >= fixedRows_) {
    if (row < topRow_)
      SetTopRow(row);
    else if (row >= topRow_ + VisibleRowCount())
      SetTopRow(TopShowingAtBottom(row));
  }
  if (col >= fixedCols_) {
    int newLeft = leftCol_;
    if (col < leftCol_) {
      newLeft = col;
    } else {
      int width = viewport()->width();
      for (int c = 0; c < fixedCols_; ++c) width -= ColWidths(c) + GridLineWidth();
      // Looks for the smallest scroll to the right that shows the target column whole. The search
      // ends at the column itself, which may be too wide to fit.
      auto fits = [&](int left) {
        int w = 0;
        for (int c = left; c <= col; ++c) w += ColWidths(c) + GridLineWidth();
        return w <= width;
      };
      while (newLeft < col && !fits(newLeft)) ++newLeft;
    }
    if (newLeft != leftCol_) {
      leftCol_ = newLeft;
      const QSignalBlocker block(horizontalScrollBar());
      horizontalScrollBar()->setValue(leftCol_ - fixedCols_);
      InvalidateGrid();
    }
  }
}

// ---------------------------------------------------------------- protocol

bool TStringGridBase::SelectCell(int col, int row) {
  bool can = true;
  if (OnSelectCell) OnSelectCell(*this, col, row, can);
  return can;
}

bool TStringGridBase::FocusCell(int col, int row, bool moveAnchor, bool show) {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return false;
  MoveCurrent(col, row, moveAnchor, show);
  // MoveCurrent reports nothing, so success is judged by where the current cell ended up, which
  // also covers a handler that moved it elsewhere.
  return col_ == col && row_ == row;
}

void TStringGridBase::MoveCurrent(int col, int row, bool moveAnchor, bool show) {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return;
  // The question comes first, so a refusal leaves the current cell, the selection and an open
  // editor as they were.
  if (!SelectCell(col, row)) return;
  const int oldCol = col_, oldRow = row_;
  // The old cell's text is written back while it is still the current one, which is what handlers
  // of OnSetEditText then see.
  if (!(options_ & goAlwaysShowEditor)) HideEditor();
  col_ = col;
  row_ = row;
  // Without goRangeSelect the anchor follows each move, so the selection stays a single cell.
  if (moveAnchor || !(options_ & goRangeSelect)) {
    anchorCol_ = col_;
    anchorRow_ = row_;
  }
  if (show) ClampInView(col_, row_);
  // For an editor that stays open, UpdateEdit writes the old cell back and loads the new one.
  if (options_ & goAlwaysShowEditor) UpdateEdit();
  InvalidateCell(oldCol, oldRow);
  InvalidateCell(col_, row_);
  if (oldCol != col_ || oldRow != row_) InvalidateGrid();
  // This fires for moves by key and by code as well as by mouse.
  if (OnClick) OnClick(*this);
}

// hadFocus_ keeps the editor allowed while the focus is briefly elsewhere without the grid having
// been left, as FocusChanged decides. With goAlwaysShowEditor the focus does not matter.
bool TStringGridBase::CanEditShow() {
  return (options_ & goEditing) && !(options_ & goRowSelect) && editorMode_ &&
         ((options_ & goAlwaysShowEditor) || HasFocusWithin() || hadFocus_);
}

void TStringGridBase::SetEditText(int col, int row, const QString& value) {
  // The cell is stored first, so the handler already reads the new text from the grid.
  SetCells(col, row, value);
  if (OnSetEditText) OnSetEditText(*this, col, row, value);
}

void TStringGridBase::EditorTextChanged(const QString& text) {
  if (inplaceCol_ < 0 || inplaceRow_ < 0) return;
  SetEditText(inplaceCol_, inplaceRow_, text);
}

TInplaceEditBase* TStringGridBase::CreateEditor() {
  return new TInplaceEditBase(this);
}

bool TStringGridBase::EditorShowing() const {
  return editor_ && editor_->isVisible() && inplaceCol_ >= 0;
}

void TStringGridBase::ShowEditor() {
  // editorMode_ records that an editor is wanted; whether one appears is up to CanEditShow, so
  // callers that need to know ask EditorShowing.
  editorMode_ = true;
  UpdateEdit();
}

void TStringGridBase::HideEditor() {
  editorMode_ = false;
  HideEdit();
}

void TStringGridBase::HideEdit() {
  if (!editor_ || inplaceCol_ < 0) {
    if (editor_ && editor_->isVisible()) editor_->hide();
    return;
  }
  const bool hadFocus = editor_->hasFocus();
  const int c = inplaceCol_, r = inplaceRow_;
  const QString text = editor_->text();
  // The text and the cell are saved and the fields cleared before focus moves or handlers run, so
  // a nested call finds nothing loaded and cannot write the cell a second time.
  inplaceCol_ = inplaceRow_ = -1;
  // The grid takes the focus before the editor hides: a focused widget that
  // hides passes the focus to the next control, which would count as the
  // user leaving the grid.
  if (hadFocus) setFocus();
  editor_->hide();
  // The write-back happens whether or not the text changed, so OnSetEditText runs at each close of
  // a loaded editor.
  SetEditText(c, r, text);
  InvalidateCell(c, r);
}

void TStringGridBase::UpdateEdit() {
  if (!CanEditShow()) {
    HideEdit();
    return;
  }
  if (!editor_) editor_ = CreateEditor();
  const bool moved = inplaceCol_ != col_ || inplaceRow_ != row_;
  if (moved) {
    // The old cell must be written before the fields name the new one, or its text would land in
    // the wrong cell.
    HideEdit();
    inplaceCol_ = col_;
    inplaceRow_ = row_;
    editor_->UpdateContents();
  }
  QRect r = EditorRect(col_, row_);
  // A cell scrolled out of view only hides the editor. It stays loaded, so scrolling back shows
  // the same text without a reload or a new selection.
  if (r.isEmpty()) {
    editor_->hide();
    return;
  }
  editor_->SetCellBounds(r);
  if (!editor_->isVisible()) {
    editor_->show();
    if (moved) editor_->selectAll();
  }
  // The condition keeps an editor that is always shown from taking the focus away from another
  // control.
  if (HasFocusWithin() || hadFocus_) editor_->setFocus();
  InvalidateCell(col_, row_);
}

void TStringGridBase::DeleteRow(int row) {
  // The last remaining row cannot be deleted, as the grid keeps at least one.
  if (row < 0 || row >= rowCount_ || rowCount_ <= 1) return;
  store_.EraseRow(row);
  store_.InsertRow(rowCount_ - 1);
  const int oldRows = rowCount_;
  --rowCount_;
  store_.Resize(rowCount_);
  if (!rowHeights_.empty()) {
    rowHeights_.erase(rowHeights_.begin() + row);
    rowHeights_.resize(static_cast<std::size_t>(rowCount_), rowHeight_);
  }
  // The row number stays, so the following row becomes current; only when the last row was current
  // does it step back, from 4 to 3 in a grid that had five rows.
  if (row_ >= rowCount_) row_ = rowCount_ - 1;
  if (anchorRow_ >= rowCount_) anchorRow_ = rowCount_ - 1;
  topRow_ = std::min(topRow_, TopShowingAtBottom(rowCount_ - 1));
  SizeChanged(colCount_, oldRows);
  UpdateScrollBars();
  InvalidateGrid();
}

void TStringGridBase::InsertRow(int at) {
  // Giving the row count itself appends a row, while a place among the fixed rows is refused.
  if (at < fixedRows_ || at > rowCount_) return;
  // Once the rows shift, inplaceRow_ would name a different row, so the text has to be written
  // back before.
  HideEditor();
  const int oldRows = rowCount_;
  ++rowCount_;
  store_.Resize(rowCount_);
  // The new row is made at the end and then taken to its place. Inserting at 2 in five rows moves
  // row 5 to 2, and the old rows 2 to 4 become 3 to 5.
  store_.MoveRow(rowCount_ - 1, at);
  if (!rowHeights_.empty()) rowHeights_.insert(rowHeights_.begin() + at, rowHeight_);
  SizeChanged(colCount_, oldRows);
  UpdateScrollBars();
  InvalidateGrid();
}

void TStringGridBase::MoveRow(int from, int to) {
  if (from == to || std::min(from, to) < fixedRows_ || std::max(from, to) >= rowCount_) return;
  HideEditor();
  store_.MoveRow(from, to);
  if (!rowHeights_.empty()) {
    // The heights turn with their rows: heights A, B, C in rows 1 to 3 become B, C, A when row 1
    // goes to 3, and C, A, B when row 3 goes to 1.
    const auto f = rowHeights_.begin() + from, t = rowHeights_.begin() + to;
    if (from < to)
      std::rotate(f, f + 1, t + 1);
    else
      std::rotate(t, f, f + 1);
  }
  UpdateScrollBars();
  InvalidateGrid();
}

void TStringGridBase::SizeChanged(int, int) {}

void TStringGridBase::Resize() {
  UpdateScrollBars();
  if (OnResize) OnResize(*this);
}

void TStringGridBase::DoExit() {
  // The handler runs while the editor is still open, so it can look at the editor and its cell.
  if (OnExit) OnExit(*this);
  if (!(options_ & goAlwaysShowEditor)) HideEditor();
}

void TStringGridBase::FocusChanged(QWidget* old, QWidget* now) {
  const bool wasIn = old && (old == this || isAncestorOf(old));
  const bool isIn = now && (now == this || isAncestorOf(now));
  if (isIn) hadFocus_ = true;
  if (!wasIn || isIn) return;
  // A window that closes or is being destroyed takes the focus with it; that
  // is not the user leaving the grid for another control.
  if (!now && !isVisible()) return;
  // Leaving for a popup of our own (the pick list) is not leaving the grid.
  if (now && now->window() != window() && now->window()->windowType() == Qt::Tool) return;
  // This is cleared before DoExit so that an UpdateEdit run by exit processing does not pull the
  // focus back into the grid.
  hadFocus_ = false;
  Guarded([&] { DoExit(); }, this);
}

// ---------------------------------------------------------------- keys

void TStringGridBase::KeyDown(int& key, TShiftState shift) {
  // The key is passed by reference, and a handler that sets it to 0 stops the default handling.
  if (OnKeyDown) OnKeyDown(*this, key, shift);
  if (key == 0) return;
  const bool range = (shift & ssShift) && (options_ & goRangeSelect);
  int c = col_, r = row_;
  const bool ctrl = shift & ssCtrl;
  switch (key) {
    case vk::Up:
      r = row_ - 1;
      break;
    case vk::Down:
      r = row_ + 1;
      break;
    case vk::Left:
      c = col_ - 1;
      break;
    case vk::Right:
      c = col_ + 1;
      break;
    case vk::Prior:
      r = row_ - VisibleRowCount();
      break;
    case vk::Next:
      r = row_ + VisibleRowCount();
      break;
    case vk::Home:
      // Home goes to the first scrolling column of the row, and with Ctrl to the first scrolling
      // row of the column; End mirrors this.
      ctrl ? (r = fixedRows_) : (c = fixedCols_);
      break;
    case vk::End:
      ctrl ? (r = rowCount_ - 1) : (c = colCount_ - 1);
      break;
    case vk::F2:
      ShowEditor();
      return;
    default:
      return;
  }
  // Steps past an edge stop at it, so a page down near the end lands on the last row. When nothing
  // changes, SelectCell is not asked and OnClick does not fire.
  c = std::clamp(c, fixedCols_, colCount_ - 1);
  r = std::clamp(r, fixedRows_, rowCount_ - 1);
  if (c != col_ || r != row_) MoveCurrent(c, r, !range, true);
}

void TStringGridBase::KeyPress(char16_t& key) {
  if (OnKeyPress) OnKeyPress(*this, key);
  // Enter switches the editor on and off, and the key becomes 0 so that callers treat it as used.
  // With goAlwaysShowEditor it passes through unchanged.
  if (key == 13 && !(options_ & goAlwaysShowEditor)) {
    if (editorMode_)
      HideEditor();
    else
      ShowEditor();
    key = 0;
  }
}

void TStringGridBase::keyPressEvent(QKeyEvent* e) {
  Guarded(
      [&] {
        int key = KeyCodeOf(e->key());
        const TShiftState shift = ShiftOf(e->modifiers());
        if (key) KeyDown(key, shift);
        // An override of KeyDown can set this flag; it is cleared on use so that it swallows one
        // character only.
        if (dropChar_) {
          dropChar_ = false;
          return;
        }
        char16_t ch = CharOf(e);
        if (!ch) return;
        // Backspace (8) and characters from 32 up start editing, except 127. Enter is below 32 and
        // so goes on to KeyPress at the end, which opens the editor without typing.
        if ((options_ & goEditing) && (ch == 8 || ch >= 32) && ch != 127) {
          // Typing on the grid opens the editor with that character.
          ShowEditor();
          if (EditorShowing()) {
            // With all the text selected, the typed character replaces the old content instead of
            // adding to it.
            editor_->selectAll();
            char16_t k = ch;
            KeyPress(k);
            // KeyPress may have changed the character or zeroed it, so its result is typed rather
            // than ch.
            if (k && k != 13 && !editor_->isReadOnly()) {
              CharTyped();
              editor_->TypeChar(k);
            }
            return;
          }
        }
        KeyPress(ch);
      },
      this);
}

// ---------------------------------------------------------------- mouse

void TStringGridBase::MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) {
  // The focus is taken for any button, while only the left one goes on to move the current cell.
  if (!HasFocusWithin()) setFocus();
  if (button != Qt::LeftButton) return;
  const QPoint cell = MouseCoord(x, y);
  // This also drops clicks outside the cells, because MouseCoord answers -1 and that is below a
  // fixed count of 0.
  if (cell.x() < fixedCols_ || cell.y() < fixedRows_) return;
  if (options_ & goEditing) {
    // A click on the current cell opens the editor. A click on another cell moves there first, and
    // unless goAlwaysShowEditor is set MoveCurrent has turned editorMode_ off, so it takes a
    // second click to edit.
    if (cell.x() == col_ && cell.y() == row_) {
      ShowEditor();
    } else {
      MoveCurrent(cell.x(), cell.y(), true, true);
      UpdateEdit();
    }
  } else {
    rangeDragging_ = (options_ & goRangeSelect) != 0;
    // With Shift the anchor stays, so the selection stretches from it to the clicked cell.
    MoveCurrent(cell.x(), cell.y(), !(shift & ssShift), true);
  }
}

void TStringGridBase::MouseMove(TShiftState, int x, int y) {
  if (!rangeDragging_) return;
  const QPoint cell = MouseCoord(x, y);
  // Movement inside the current cell is ignored; otherwise each small mouse move would ask
  // SelectCell and fire OnClick again.
  if (cell.x() >= fixedCols_ && cell.y() >= fixedRows_ && (cell.x() != col_ || cell.y() != row_))
    MoveCurrent(cell.x(), cell.y(), false, true);
}

void TStringGridBase::MouseUp(Qt::MouseButton, TShiftState, int, int) {
  rangeDragging_ = false;
}

int TStringGridBase::SizingColAt(int x, int y) const {
  if (!(options_ & goColSizing) || fixedRows_ == 0 || y < 0 || y >= RowSpan(0, fixedRows_))
    return -1;
  // The line to the right of a column's title, with a little room either side.
  for (int c = 0; c < colCount_; ++c) {
    // Row 0 stands for all fixed rows, since a column has the same horizontal place in each.
    const QRect r = CellRect(c, 0);
    if (r.isEmpty()) continue;
    // QRect's right edge is its last pixel, so the line lies one further. Column 0 with width 64
    // ends at 63, its line is at 64, and x from 61 to 67 grabs it.
    if (std::abs(x - (r.right() + 1)) <= 3) return c;
    if (r.left() > x) break;
  }
  return -1;
}

int TStringGridBase::SizingRowAt(int x, int y) const {
  if (!(options_ & goRowSizing) || fixedCols_ == 0 || x < 0) return -1;
  int fixedW = 0;
  for (int c = 0; c < fixedCols_; ++c) fixedW += ColWidths(c) + GridLineWidth();
  if (x >= fixedW) return -1;
  // The line under a row's fixed cell, with a little room either side.
  auto near = [&](int r) {
    const QRect rect = CellRect(0, r);
    return !rect.isEmpty() && std::abs(y - (rect.bottom() + 1)) <= 3;
  };
  for (int r = 0; r < std::min(fixedRows_, rowCount_); ++r)
    if (near(r)) return r;
  // One row more than the whole ones is tried, as the last row on screen may be cut off.
  const int last = std::min(rowCount_, topRow_ + VisibleRowCount() + 1);
  for (int r = topRow_; r < last; ++r)
    if (near(r)) return r;
  return -1;
}

void TStringGridBase::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (e->button() == Qt::LeftButton) {
    sizingCol_ = SizingColAt(p.x(), p.y());
    if (sizingCol_ >= 0) {
      // The offset keeps the line from jumping to the pointer: a press at x = 66 on a width of 64
      // stores 2, and dragging to 96 gives a width of 94. Returning here keeps the press from
      // moving the current cell.
      sizingOffset_ = p.x() - ColWidths(sizingCol_);
      return;
    }
    // Columns are tried first, so a point near both kinds of line sizes the column.
    sizingRow_ = SizingRowAt(p.x(), p.y());
    if (sizingRow_ >= 0) {
      sizingOffset_ = p.y() - RowHeights(sizingRow_);
      return;
    }
  }
  Guarded([&] { MouseDown(e->button(), ShiftOf(e->modifiers()), p.x(), p.y()); }, this);
}

void TStringGridBase::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (sizingCol_ >= 0) {
    Guarded([&] { SetColWidths(sizingCol_, std::max(1, p.x() - sizingOffset_)); }, this);
    return;
  }
  if (sizingRow_ >= 0) {
    Guarded([&] { SetRowHeights(sizingRow_, p.y() - sizingOffset_); }, this);
    return;
  }
  if (SizingColAt(p.x(), p.y()) >= 0)
    viewport()->setCursor(Qt::SplitHCursor);
  else if (SizingRowAt(p.x(), p.y()) >= 0)
    viewport()->setCursor(Qt::SplitVCursor);
  else
    viewport()->unsetCursor();
  Guarded([&] { MouseMove(ShiftOf(e->modifiers()), p.x(), p.y()); }, this);
}

void TStringGridBase::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // A sizing drag ends here without MouseUp, matching the press that never reached MouseDown.
  if (sizingCol_ >= 0 || sizingRow_ >= 0) {
    sizingCol_ = sizingRow_ = -1;
    return;
  }
  Guarded([&] { MouseUp(e->button(), ShiftOf(e->modifiers()), p.x(), p.y()); }, this);
}

bool TStringGridBase::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::Resize) {
    // The scroll position is settled first, so that the editor is then placed by the new geometry.
    Guarded([&] { Resize(); }, this);
    if (editorMode_) UpdateEdit();
  }
  return QAbstractScrollArea::viewportEvent(e);
}

// ---------------------------------------------------------------- painting

void TStringGridBase::DrawCell(QPainter& p, int col, int row, QRect rect, TGridDrawState state) {
  p.fillRect(rect, ToQColor(state.Fixed ? fixedColor_ : color_));
  p.setPen(ToQColor(clWindowText));
  p.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, Cells(col, row));
  // The handler draws over the finished default cell. The default ignores Selected and Focused,
  // which leaves highlighting to the handler or an override.
  if (OnDrawCell) OnDrawCell(*this, col, row, rect, state);
}

void TStringGridBase::Paint(QPainter& p) {
  const QRect area = viewport()->rect();
  p.fillRect(area, ToQColor(color_));
  const int lw = GridLineWidth();
  const QRect sel = Selection();
  const bool focused = HasFocusWithin();
  auto paintRows = [&](int from, int to) {
    for (int r = from; r < to; ++r) {
      for (int c = 0; c < colCount_; ++c) {
        if (c >= fixedCols_ && c < leftCol_) continue;
        QRect rect = CellRect(c, r);
        // An empty scrolling cell means that nothing to its right is visible either, so the row
        // ends there. A fixed cell is only skipped, as the columns after it may still show.
        if (rect.isEmpty()) {
          if (c >= fixedCols_) break;
          continue;
        }
        if (rect.left() > area.right()) break;
        TGridDrawState st;
        st.Fixed = c < fixedCols_ || r < fixedRows_;
        if (!st.Fixed) {
          st.Selected = sel.contains(c, r);
          st.Focused = c == col_ && r == row_ && focused;
          // The editor covers the current cell.
          if (EditorShowing() && c == inplaceCol_ && r == inplaceRow_ && (options_ & goEditing))
            continue;
        }
        DrawCell(p, c, r, rect, st);
      }
    }
  };
  paintRows(0, std::min(fixedRows_, rowCount_));
  // The extra row is the one that may be cut off at the bottom edge.
  const int visible = VisibleRowCount() + 1;
  paintRows(topRow_, std::min(rowCount_, topRow_ + visible));
  // Grid lines in the gaps between the cells, as far as there are cells.
  const bool vert = options_ & goVertLine, horz = options_ & goHorzLine;
  if (vert || horz) {
    const int lastShown = std::min(rowCount_, topRow_ + visible);
    // Taking off one line width gives the line under the last row itself: a fixed row of 25 and
    // three rows of 25 end at 25 + 75 - 1 = 99.
    const int bottom =
        std::min(area.bottom(), RowSpan(0, std::min(fixedRows_, rowCount_)) +
                                    RowSpan(topRow_, std::max(topRow_, lastShown)) - lw);
    int right = -lw;
    for (int c = 0; c < colCount_; ++c)
      if (c < fixedCols_ || c >= leftCol_) right += ColWidths(c) + lw;
    right = std::min(right, area.right());
    p.setPen(QColor(192, 192, 192));
    // Starting one line width before 0 makes each sum land on the line: -1 + 64 + 1 = 64 for a
    // first column of width 64.
    int x = -lw;
    for (int c = 0; c < colCount_ && vert; ++c) {
      if (c >= fixedCols_ && c < leftCol_) continue;
      x += ColWidths(c) + lw;
      if (x > right) break;
      p.drawLine(x, 0, x, bottom);
    }
    // y runs on across both calls below, so the fixed rows have to be drawn before the scrolled
    // ones.
    int y = -lw;
    auto rowLines = [&](int from, int to) {
      for (int r = from; horz && r < to; ++r) {
        y += RowHeights(r) + lw;
        if (y > bottom) return;
        p.drawLine(0, y, right, y);
      }
    };
    rowLines(0, std::min(fixedRows_, rowCount_));
    rowLines(topRow_, lastShown);
  }
}

void TStringGridBase::RenderTo(QPainter& painter) {
  Paint(painter);
}

void TStringGridBase::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  Guarded([&] { RenderTo(p); }, this);
}

}  // namespace ravelin
