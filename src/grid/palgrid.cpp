/*
 * Adds to the string grid cell and row events, automatic last rows, check box cells, row picking
 * and dragging, proportional columns and its own painting. Moves of the current cell go through
 * SelectCell, which runs the exit handlers for the tracked cell before the new one is entered, and
 * a handler that throws stops the move. tracked_ and savedText_ hold the cell last entered and its
 * text at that time, so a change is found by comparison. untouchedAppended_ marks a row appended
 * automatically that nobody has typed into yet. Code that changes rows must keep these in step.
 */
#include "palgrid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "errordisplay.h"
#include "graphutils.h"
#include "palinplaceedit.h"

namespace ravelin {

// ---------------------------------------------------------------- check boxes

int CheckWidth() {
  return QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
}
int CheckHeight() {
  return QApplication::style()->pixelMetric(QStyle::PM_IndicatorHeight);
}

// Text that is not a whole number, or does not fit a long long, counts as 0, so an empty cell
// reads as unchecked.
long long CheckValueOf(const QString& text) {
  bool ok = false;
  long long v = text.toLongLong(&ok);
  return ok ? v : 0;
}

// Flips the lowest bit and keeps the low seven: "0" and "" become "1", "1" becomes "0", "2"
// becomes "3" and "200" becomes "73".
QString ToggledCheckText(const QString& text) {
  return QString::number((CheckValueOf(text) ^ 1) & 127);
}

// The part of a w by h cell where a click toggles the box, relative to the cell's corner. A cell
// of 100 by 20 gives x from 39 to 56 and y from 1 to 17.
QRect CheckArea(int w, int h) {
  const int l = (w - h - 2) / 2;
  return QRect(QPoint(l, 1), QPoint(l + h - 2 - 1, h - 2 - 1));  // right and bottom exclusive
}

// Cuts the same number of pixels from top and bottom until 13 or 14 rows are left: a height of 20
// gives d = 3 and 14 rows. A rectangle under 13 pixels either way comes back unchanged.
QRect CheckBoxBand(QRect r) {
  if (r.width() >= 13 && r.height() >= 13) {
    const int d = (r.height() - 13) / 2;
    r.adjust(0, d, 0, -d);
  }
  return r;
}

// The low byte alone decides the state, so 2 is drawn checked and 256 unchecked. The clip hides
// the outer two pixels of the style's own indicator; the grey frame lies outside that clip and can
// be drawn only after restore().
void DrawCheckBox(QPainter& p, const QRect& r, long long value) {
  const int w = CheckWidth(), h = CheckHeight();
  const QRect box(r.left() + (r.width() - w) / 2, r.top() + (r.height() - h) / 2, w, h);
  p.save();
  p.setClipRect(box.adjusted(2, 2, -2, -2));
  QStyleOptionButton opt;
  opt.rect = box;
  opt.state = QStyle::State_Enabled | ((value & 0xFF) ? QStyle::State_On : QStyle::State_Off);
  QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p);
  p.restore();
  p.setPen(QColor(128, 128, 128));
  p.setBrush(Qt::NoBrush);
  const QRect frame = box.adjusted(1, 1, -1, -1);
  p.drawRect(frame.adjusted(0, 0, -1, -1));
}

// Picks black or white by the sum of the three channels, whose middle is about 383 of 765. On a
// low-colour display a grey of 128 sums to 384 and gets black text, one of 127 sums to 381 and
// gets white.
TColor TitleTextColor(TColor fixedColor, TGridStyle style, bool lowColor) {
  if (style == gsNormal) return clWindowText;
  TColor title = ColorToRGB(fixedColor);
  if (!lowColor) title = Darken(title, 5);
  return GetRValue(title) + GetGValue(title) + GetBValue(title) >= 383 ? clBlack : clWhite;
}

// Reads and writes numbers in the default locale. With a decimal point, "2.5" becomes "2.5000" for
// dsFixed4 and "2.50" for dsFixed2. Text that does not parse is shown as it is.
QString FormatForDrawStyle(const QString& text, TDrawStyle ds) {
  if ((ds != dsFixed4 && ds != dsCurrency && ds != dsFixed2) || text.isEmpty()) return text;
  const QLocale loc;
  bool ok = false;
  const double v = loc.toDouble(text, &ok);
  if (!ok) return text;
  if (ds == dsCurrency) return loc.toCurrencyString(v, loc.currencySymbol(), 2);
  return loc.toString(v, 'f', ds == dsFixed4 ? 4 : 2);
}

// ---------------------------------------------------------------- construction

TPalGrid::TPalGrid(QWidget* parent)
    : TStringGridBase(parent),
      rowsEffect_(std::make_unique<TRowsEffect>()),
      selectionEffect_(std::make_unique<TSelectionEffect>()) {
  SetColor(clWindow);
  rowsEffect_->OnChange = [this] { InvalidateGrid(); };
  selectionEffect_->OnChange = [this] { InvalidateGrid(); };
  ApplyOptions();
  SetDefaultRowHeight(20);
  // Tracking starts at the current cell, so the first SelectCell has a real cell and text to
  // compare with.
  tracked_ = QPoint(Col(), Row());
  savedText_ = Cells(Col(), Row());
}

TPalGrid::~TPalGrid() = default;

// The cast relies on CreateEditor making a TPalInplaceEdit. The result is null while there is no
// editor, so callers test it.
TPalInplaceEdit* TPalGrid::PalEditor() const {
  return static_cast<TPalInplaceEdit*>(InplaceEditor());
}

TInplaceEditBase* TPalGrid::CreateEditor() {
  return new TPalInplaceEdit(this);
}

void TPalGrid::Loaded() {
  // The flag must fall before ColWidthsChanged runs, or OnColWidthsChanged would be skipped. It
  // also holds back the edit style and draw style events.
  loading_ = false;
  ColWidthsChanged();
}

// ---------------------------------------------------------------- options

void TPalGrid::SetStyle(TGridStyle s) {
  style_ = s;
  ApplyOptions();
  InvalidateGrid();
}

void TPalGrid::SetOptions(TPalGridOptions o) {
  options_ = o;
  ApplyOptions();
}

// Builds the base options from nothing each time, so a goRangeSelect left by MouseDown is dropped
// here. Grid lines belong to gsNormal alone.
void TPalGrid::ApplyOptions() {
  TGridOptions base = 0;
  if (options_ & dgeEditing) base |= goEditing;
  if (options_ & dgeRowSelect) base |= goRowSelect;
  if (options_ & dgeColSizing) base |= goColSizing;
  if (options_ & dgeAlwaysShowEditor) base |= goAlwaysShowEditor;
  if (options_ & dgeRowSizing) base |= goRowSizing;
  if (style_ == gsNormal) base |= goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
  SetBaseOptions(base);
  proportional_ = (options_ & dgeProportionalColResize) != 0;
  // Proportional columns are fitted to the view's width, so the horizontal scroll bar is taken
  // away and a vertical one is kept.
  if (proportional_) {
    if (ScrollBars() == ssBoth)
      SetScrollBars(ssVertical);
    else if (ScrollBars() == ssHorizontal)
      SetScrollBars(ssNone);
  }
  ColWidthsChanged();
}

// Outside Resize, the new widths become whole percentages, which Resize then applies. Widths of
// 50, 100 and 150 give 17, 33 and 50. When the widths sum to 0 the percentages stay 0 and Resize
// gives the last column the whole view.
void TPalGrid::ColWidthsChanged() {
  TStringGridBase::ColWidthsChanged();
  if (proportional_ && !resizing_) {
    long long sum = 0;
    for (int c = 0; c < ColCount(); ++c) sum += ColWidths(c);
    colPercents_.assign(static_cast<std::size_t>(ColCount()), 0);
    if (sum != 0)
      for (int c = 0; c < ColCount(); ++c)
        colPercents_[static_cast<std::size_t>(c)] = static_cast<int>(
            std::nearbyint(static_cast<double>(ColWidths(c)) / static_cast<double>(sum) * 100.0));
    Resize();
  }
  if (!loading_ && OnColWidthsChanged) OnColWidthsChanged(*this);
}

void TPalGrid::Resize() {
  TStringGridBase::Resize();
  if (!proportional_) return;
  // While this is set, a ColWidthsChanged raised by SetColWidths neither works out percentages
  // from half-set widths nor calls Resize again.
  resizing_ = true;
  const auto reset = qScopeGuard([this] { resizing_ = false; });
  const int clientWidth = viewport()->width();
  int used = 0;
  for (std::size_t i = 0; i < colPercents_.size(); ++i) {
    // The last column takes what is left, so rounding leaves no gap. With 17, 33 and 50 percent of
    // 600 pixels the first two get 102 and 198, the last 300.
    int w = i + 1 == colPercents_.size()
                ? clientWidth - used
                : static_cast<int>(std::nearbyint(clientWidth * (colPercents_[i] / 100.0)));
    SetColWidths(static_cast<int>(i), w);
    // Reads the width back, so that the sum follows what the grid really stored.
    used += ColWidths(static_cast<int>(i));
  }
}

// ---------------------------------------------------------------- styles

TEditStyle TPalGrid::GetCellEditStyle(int col, int row, bool& readOnly) {
  // Without a handler the cell is plain text and readOnly keeps the caller's value, so callers set
  // it to false first.
  TEditStyle style = esText;
  if (!loading_ && OnGetEditStyle) OnGetEditStyle(*this, col, row, style, readOnly);
  return style;
}

TDrawStyle TPalGrid::GetCellDrawStyle(int col, int row) {
  TDrawStyle style = dsLeft;
  if (!loading_ && OnGetDrawStyle) OnGetDrawStyle(*this, col, row, style);
  return style;
}

// Here the handler can change a yes from the base grid; a no stands without asking it.
// CanEditCurrentCell starts from the options instead.
bool TPalGrid::CanEditShow() {
  bool can = TStringGridBase::CanEditShow();
  if (can && OnCanEditCell) OnCanEditCell(*this, Col(), Row(), can);
  return can;
}

bool TPalGrid::CanEditCurrentCell() {
  bool can = (options_ & dgeEditing) && !(options_ & dgeRowSelect);
  if (can && OnCanEditCell) OnCanEditCell(*this, Col(), Row(), can);
  return can;
}

// Takes text for a cell, lets OnFilterEditText change it and stores the result. If the filter
// changed what the open editor shows, the editor gets the filtered text with its cursor set back
// in place.
void TPalGrid::SetEditText(int col, int row, const QString& given) {
  const QString before = Cells(col, row);
  if (given == before) return;
  QString value = given;
  if (OnFilterEditText) OnFilterEditText(*this, col, row, value);
  if (value != given && EditorShowing() && EditorCell() == QPoint(col, row)) {
    // What followed the typing is the old text's end: the cursor goes
    // before it, as it stood after the typing.
    const qsizetype common = std::min(before.size(), given.size());
    // With "12" in the cell and "1x2" typed, head is 1 and tail is 1. If the filter drops the x,
    // the cursor goes to 2 - 1 = 1, between the digits.
    qsizetype head = 0, tail = 0;
    while (head < common && before[head] == given[head]) ++head;
    // The limit common - head keeps start and end from sharing a character: from "11" to "111"
    // head is 2 and tail must stay 0.
    while (tail < common - head &&
           before[before.size() - 1 - tail] == given[given.size() - 1 - tail])
      ++tail;
    // The editor's signals are blocked, so putting the filtered text in is not announced as
    // another edit.
    const QSignalBlocker block(InplaceEditor());
    InplaceEditor()->setText(value);
    InplaceEditor()->setCursorPosition(
        static_cast<int>(std::max<qsizetype>(0, value.size() - tail)));
  }
  // This test comes after the editor was put right, so a refused character leaves the editor even
  // though the cell keeps its text.
  if (value == before) return;
  if (row == untouchedAppended_) untouchedAppended_ = -1;
  TStringGridBase::SetEditText(col, row, value);
}

int TPalGrid::GetEditLimit() {
  int limit = 0;
  if (OnGetEditLimit) OnGetEditLimit(*this, limit);
  return limit;
}

void TPalGrid::SetCurrentCellText(const QString& value) {
  // A call that comes in while another is still running, from a handler for instance, returns at
  // once. The guard clears the flag even when a handler throws.
  if (settingText_) return;
  settingText_ = true;
  const auto reset = qScopeGuard([this] { settingText_ = false; });
  SetEditText(Col(), Row(), value);
  if (InplaceEditor()) {
    const QSignalBlocker block(InplaceEditor());
    InplaceEditor()->setText(value);
  }
}

void TPalGrid::DoListClick(const QString& value, const void* itemData) {
  if (OnListClick) OnListClick(*this, value, itemData);
  // A pick from the list is reported at once instead of when the cell is left. Refreshing
  // savedText_ keeps DoCellExit from reporting the same change again.
  if (OnCellChanged && Cells(Col(), Row()) != savedText_) {
    OnCellChanged(*this, Col(), Row());
    savedText_ = Cells(Col(), Row());
  }
}

// ---------------------------------------------------------------- tooltips

bool TPalGrid::viewportEvent(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return TStringGridBase::viewportEvent(e);
  const auto* help = static_cast<QHelpEvent*>(e);
  const QPoint cell = MouseCoord(help->pos().x(), help->pos().y());
  const QString text = cell.x() < 0 ? QString() : Cells(cell.x(), cell.y());
  const QRect rect = cell.x() < 0 ? QRect() : CellRect(cell.x(), cell.y());
  // The text is drawn inside two pixels of the cell's sides. Any other
  // cell shows the grid's own tooltip, when it has one.
  if (text.isEmpty() || QFontMetrics(font()).horizontalAdvance(text) + 4 <= rect.width())
    return TStringGridBase::viewportEvent(e);
  // Qt takes the tip away when the mouse leaves rect. In a cell 60 pixels wide, text of 56 pixels
  // still fits and text of 57 brings the tip up.
  QToolTip::showText(help->globalPos(), text, viewport(), rect);
  return true;
}

// ---------------------------------------------------------------- tracking

void TPalGrid::TrackCell(int col, int row) {
  // For the same cell the saved text must stay; reading it again would hide an edit that has not
  // been reported yet.
  if (tracked_ == QPoint(col, row)) return;
  tracked_ = QPoint(col, row);
  savedText_ = Cells(col, row);
}

// Reports a change before the exit. If OnCellChanged throws, savedText_ keeps the old text and the
// next attempt to leave reports the change again.
void TPalGrid::DoCellExit(int col, int row) {
  if (OnCellChanged && Cells(col, row) != savedText_) {
    OnCellChanged(*this, col, row);
    savedText_ = Cells(col, row);
  }
  if (OnCellExit) OnCellExit(*this, col, row);
}

// With a key column that cell alone decides, whatever the others hold. Otherwise the columns after
// the fixed ones must be empty.
bool TPalGrid::IsRowEmpty(int row) const {
  if (keyCol_ != -1) return Cells(keyCol_, row).isEmpty();
  for (int c = FixedCols(); c < ColCount(); ++c)
    if (!CellUtf8(c, row).empty()) return false;
  return true;
}

// Gives the marked row while it is still the last one and has a data row above it, otherwise -1.
// With one fixed row, row 1 never qualifies and row 2 can.
int TPalGrid::UntouchedAppendedRow() const {
  return untouchedAppended_ == RowCount() - 1 && untouchedAppended_ > FixedRows()
             ? untouchedAppended_
             : -1;
}

void TPalGrid::AppendRow() {
  SetRowCount(RowCount() + 1);
  // The mark is set after SetRowCount, because SizeChanged clears it when the row count changes.
  untouchedAppended_ = RowCount() - 1;
}

// Leaving the last row removes it when it is empty or was appended and not typed into. The row
// count test asks for at least two data rows, so one remains. OnRowExit gets the old index even
// when the row is gone.
void TPalGrid::DoRowExit(int row) {
  if ((options_ & dgeAutoAppendRows) && row == RowCount() - 1 && FixedRows() + 1 < RowCount() &&
      (IsRowEmpty(row) || row == UntouchedAppendedRow()))
    DeleteRow(row);
  if (OnRowExit) OnRowExit(*this, row);
}

void TPalGrid::DeleteRow(int row) {
  const bool wasOpen = EditorMode();
  HideEditor();
  // Reopens the editor on the way out, also when OnDeleteRow throws.
  const auto reopen = qScopeGuard([this, wasOpen] {
    if (wasOpen) ShowEditor();
  });
  // The handler runs while the row still exists, so it can read its cells.
  if (OnDeleteRow) OnDeleteRow(*this, row);
  TStringGridBase::DeleteRow(row);
  TrackCell(Col(), Row());
}

// Takes the text again even when the cell's position is unchanged, which TrackCell does not do.
// Inserting, removing or moving rows can put another row's text at the same position.
void TPalGrid::RestartTracking() {
  tracked_ = QPoint(Col(), Row());
  savedText_ = Cells(Col(), Row());
}

void TPalGrid::InsertRow(int at) {
  // Saved first, because the base call changes the row count and SizeChanged then clears the mark.
  // With the mark at 5, inserting at 3 moves it to 6 and inserting at 6 leaves it at 5.
  const int appended = untouchedAppended_;
  TStringGridBase::InsertRow(at);
  untouchedAppended_ = appended >= at ? appended + 1 : appended;
  RestartTracking();
}

// Ignores fixed rows and indexes past the end. The last remaining data row is blanked instead of
// removed, and its row object is cleared with it. Unlike DeleteRow, this does not reopen the
// editor.
void TPalGrid::RemoveRow(int row) {
  if (row < FixedRows() || row >= RowCount()) return;
  HideEditor();
  if (RowCount() - FixedRows() <= 1) {
    for (int c = 0; c < ColCount(); ++c) SetCells(c, row, QString());
    SetRowObject(row, {});
  } else {
    const int appended = untouchedAppended_;
    TStringGridBase::DeleteRow(row);
    // Removing the marked row drops the mark, and removing one above it moves the mark up: from 5
    // to 4 when row 2 goes.
    untouchedAppended_ = appended == row ? -1 : appended > row ? appended - 1 : appended;
  }
  RestartTracking();
}

void TPalGrid::MoveRow(int from, int to) {
  TStringGridBase::MoveRow(from, to);
  // A row moved is the user's own, and so is the one it passed.
  if (untouchedAppended_ >= std::min(from, to) && untouchedAppended_ <= std::max(from, to))
    untouchedAppended_ = -1;
  RestartTracking();
}

void TPalGrid::SizeChanged(int oldColCount, int oldRowCount) {
  TStringGridBase::SizeChanged(oldColCount, oldRowCount);
  if (RowCount() != oldRowCount) untouchedAppended_ = -1;  // AppendRow sets it again
  TrackCell(Col(), Row());
}

// Returning false refuses the move. For a new cell the order is cell exit, row exit if the row
// changes, tracking, then cell enter. The row anchor follows the current row unless a range is
// being extended.
bool TPalGrid::SelectCell(int col, int row) {
  if (!TStringGridBase::SelectCell(col, row)) return false;
  if (tracked_ == QPoint(col, row)) {
    if (!extendingRows_) rowAnchor_ = row;
    return true;
  }
  try {
    // A copy, because exit handlers can move tracked_, through DeleteRow or RestartTracking,
    // before the rows are compared.
    const QPoint old = tracked_;
    DoCellExit(old.x(), old.y());
    if (row != old.y()) DoRowExit(old.y());
    TrackCell(col, row);
    if (OnCellEnter) OnCellEnter(*this, col, row);
    if (!extendingRows_) rowAnchor_ = row;
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& e) {
    if (!isVisible()) throw;
    ShowError(e, this);
    return false;
  }
  return true;
}

// Runs the exit handlers when the focus leaves the grid. If one throws, the focus is asked back
// and an open editor shown again before the exception goes on; the base class then does not see
// the exit.
void TPalGrid::DoExit() {
  const bool wasOpen = EditorMode();
  try {
    DoCellExit(Col(), Row());
    DoRowExit(Row());
  } catch (...) {
    setFocus();
    if (wasOpen) ShowEditor();
    throw;
  }
  TStringGridBase::DoExit();
}

// ---------------------------------------------------------------- Enter

bool TPalGrid::CanEnterCell(int col, int row) {
  if (col >= ColCount() || row >= RowCount() || row < FixedRows() || col < FixedCols() || col < 0)
    return false;
  bool can = true;
  if (TStringGridBase::OnSelectCell) TStringGridBase::OnSelectCell(*this, col, row, can);
  if (OnCanEditCell) OnCanEditCell(*this, col, row, can);
  return can;
}

// Searches the current row from the given column on. AdvanceOnEnter therefore checks the column
// found here again with CanEnterCell before using it in the next row.
int TPalGrid::NextEditableCol(int from) {
  for (int c = std::max(from, 0); c < ColCount(); ++c)
    if (CanEnterCell(c, Row())) return c;
  return -1;
}

// Goes to the next cell that can be entered in this row, else to the first such column in the next
// row, appending a row if allowed. When there is nowhere to go, the focus leaves for the next
// widget. The loop starts over when an exit handler has changed what is possible.
void TPalGrid::AdvanceOnEnter() {
  for (;;) {
    HideEditor();
    const int b = NextEditableCol(Col() + 1);
    if (b != -1) {
      // An empty key column may not be passed. With the key in column 1 and the next cell in
      // column 2, an empty key sends the user out of the grid; a next cell in column 0 or 1 is
      // still allowed.
      if (keyCol_ == -1 || keyCol_ >= b || !Cells(keyCol_, Row()).isEmpty()) {
        SetCol(b);
      } else {
        DoCellExit(Col(), Row());
        // The exit handler may have filled the key, and then the move is tried again.
        if (!Cells(keyCol_, Row()).isEmpty()) continue;
        DoRowExit(Row());
        focusNextChild();
        return;
      }
    } else {
      bool appended = false;
      // From an untouched appended row Enter goes on as from the last
      // row of a grid without automatic rows: that row goes, no new one.
      if ((options_ & dgeAutoAppendRows) && Row() == RowCount() - 1 &&
          Row() != UntouchedAppendedRow()) {
        AppendRow();
        appended = true;
      }
      const int a = NextEditableCol(FixedCols());
      if (!CanEnterCell(a, Row() + 1)) {
        try {
          DoCellExit(Col(), Row());
        } catch (...) {
          // The exit failed, so the row appended for the move is taken back before the exception
          // goes on.
          if (appended) SetRowCount(RowCount() - 1);
          throw;
        }
        // The exit handler may have opened the next row. On the second pass the current row is no
        // longer the last, so no further row is appended.
        if (CanEnterCell(a, Row() + 1)) continue;
        DoRowExit(Row());
        focusNextChild();
        return;
      }
      if (a != -1 && Row() != RowCount() - 1) {
        const int newLast = RowCount() - 1;
        FocusCell(a, Row() + 1, true, true);
        // If the current row did not become the appended one, the move was refused and that row is
        // removed again.
        if (appended && Row() != newLast) SetRowCount(RowCount() - 1);
      }
    }
    break;
  }
  bool readOnly = false;
  const TEditStyle style = GetCellEditStyle(Col(), Row(), readOnly);
  if (CanEnterCell(Col(), Row()) && !readOnly) {
    ShowEditor();
    // Selected text is replaced by the next character typed; a check box has no text to select.
    if (style != esCheck && InplaceEditor()) InplaceEditor()->selectAll();
  }
}

// ---------------------------------------------------------------- keys

void TPalGrid::SetRowRangeSelect(bool on) {
  rowRange_ = on;
  rowAnchor_ = Row();
  InvalidateGrid();
}

// Gives the first and last row picked, in that order: current row 2 with anchor 5 gives 2 and 5.
// An anchor outside the data rows, left behind by a deletion for instance, counts as no range.
std::pair<int, int> TPalGrid::SelectedRows() const {
  const int cur = Row();
  if (!rowRange_ || rowAnchor_ < FixedRows() || rowAnchor_ >= RowCount()) return {cur, cur};
  return {std::min(cur, rowAnchor_), std::max(cur, rowAnchor_)};
}

void TPalGrid::SetRowAnchor(int anchor) {
  rowAnchor_ = anchor;
  InvalidateGrid();
}

// Setting key to 0 marks it as used up. Otherwise it goes to the base grid or, on the early
// returns for Tab and for arrows while editing, stays as it came.
void TPalGrid::KeyDown(int& key, TShiftState shift) {
  if (key == vk::Tab) return;
  // Shift with Up or Down picks whole rows; the current cell moves with it,
  // and no row is appended at the end.
  if (rowRange_ && (shift & ssShift) && !(shift & (ssCtrl | ssAlt)) &&
      (key == vk::Up || key == vk::Down)) {
    const int to = std::clamp(Row() + (key == vk::Down ? 1 : -1), FixedRows(), RowCount() - 1);
    // Keeps SelectCell from moving the anchor, so the range grows from where it began.
    extendingRows_ = true;
    const auto reset = qScopeGuard([this] { extendingRows_ = false; });
    if (to != Row()) FocusCell(Col(), to, true);
    InvalidateGrid();
    key = 0;
    return;
  }
  if (key == vk::Escape) {
    // Only into the cell the editor shows: the tracked cell's text is no
    // other cell's.
    if (EditorMode() && EditorCell() == tracked_) SetCells(tracked_.x(), tracked_.y(), savedText_);
  } else if (key == vk::Left || key == vk::Up || key == vk::Right || key == vk::Down) {
    if ((shift & ssCtrl) || (options_ & dgeArrowKeyActive)) {
      // Down in the last row first makes room for the base grid to move into. An empty row, or an
      // appended one not typed into, gets no new row below it.
      if (key == vk::Down && Row() == RowCount() - 1 && (options_ & dgeAutoAppendRows) &&
          !IsRowEmpty(Row()) && Row() != UntouchedAppendedRow())
        AppendRow();
      // The base grid then sees Ctrl with an arrow as the arrow alone.
      shift = 0;
    } else if (options_ & dgeEditing) {
      return;
    }
  }
  if (!CanEditCurrentCell()) {
    TStringGridBase::KeyDown(key, shift);
    HideEditor();
    return;
  }
  bool readOnly = false;
  if (key == vk::Space && (options_ & dgeArrowKeyActive) &&
      GetCellEditStyle(Col(), Row(), readOnly) == esCheck) {
    dropChar_ = true;
    ShowEditor();
    SetCurrentCellText(ToggledCheckText(Cells(Col(), Row())));
    key = 0;
    return;
  }
  if (options_ & dgeAlwaysShowEditor) {
    // The base grid may move the current cell, so the editor is shown after it, at the new place.
    TStringGridBase::KeyDown(key, shift);
    ShowEditor();
    return;
  }
  TStringGridBase::KeyDown(key, shift);
}

void TPalGrid::KeyPress(char16_t& key) {
  // 13 is the carriage return that Enter sends. The move comes before the base grid handles the
  // key.
  if (key == 13) AdvanceOnEnter();
  TStringGridBase::KeyPress(key);
}

void TPalGrid::CharTyped() {
  // Typed into, even when the text stayed as it was.
  if (Row() == untouchedAppended_) untouchedAppended_ = -1;
}

// ---------------------------------------------------------------- mouse

void TPalGrid::MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) {
  mouseDownCell_ = MouseCoord(x, y);
  pressToEditor_ = false;
  dragArmed_ = dragging_ = false;
  if (mouseDownCell_.x() >= 0 && (options_ & dgeRangeSelect))
    SetBaseOptions((BaseOptions() & ~goEditing) | goRangeSelect);
  // A press on a row's drag cell may start a drag of the rows picked (when
  // it falls among them) or of its own row; a press with Shift picks rows.
  const auto [first, last] = SelectedRows();
  dragArmed_ = button == Qt::LeftButton && rowDragCol_ >= 0 && !(shift & ssShift) &&
               mouseDownCell_.x() == rowDragCol_ && mouseDownCell_.y() >= FixedRows();
  const bool inRange = mouseDownCell_.y() >= first && mouseDownCell_.y() <= last;
  // Set during the base call so that SelectCell leaves the anchor alone. Without it, pressing
  // inside a picked range to drag it would shrink the range to one row.
  extendingRows_ =
      rowRange_ && button == Qt::LeftButton && ((shift & ssShift) || (dragArmed_ && inRange));
  {
    const auto reset = qScopeGuard([this] { extendingRows_ = false; });
    // A plain click picks its row alone, the current cell's own too.
    if (rowRange_ && button == Qt::LeftButton && !extendingRows_ &&
        mouseDownCell_.y() >= FixedRows())
      rowAnchor_ = mouseDownCell_.y();
    TStringGridBase::MouseDown(button, shift, x, y);
  }
  if (rowRange_) InvalidateGrid();
  // Read after the base call, which can change the current row and with it the range to be
  // dragged.
  dragRows_ = SelectedRows();
  dragFrom_ = QPoint(x, y);
  const QPoint cell = MouseCoord(x, y);
  if (cell.x() < 0 || cell.y() < FixedRows()) return;
  bool readOnly = false;
  if (GetCellEditStyle(cell.x(), cell.y(), readOnly) == esCheck) {
    ShowEditor();
    // The editor gets the press in its own coordinates, and pressToEditor_ makes MouseUp hand it
    // the release too.
    if (EditorShowing() && PalEditor()) {
      pressToEditor_ = true;
      PalEditor()->Press(button, PalEditor()->mapFrom(viewport(), QPoint(x, y)));
    }
  } else if ((options_ & dgeAlwaysShowEditor) && CanEditShow()) {
    ShowEditor();
  } else if (!CanEditShow()) {
    HideEditor();
  }
}

// Gives the row before which a drop would land, or RowCount() for the end. For a row from y 20 to
// 39 the middle is 29: y 28 lands before it, y 29 after it.
int TPalGrid::DropRowAt(int y) const {
  for (int r = TopRow(); r < RowCount(); ++r) {
    const QRect rect = CellRect(rowDragCol_, r);
    if (rect.isEmpty()) return r;  // below the view
    if (y < rect.center().y()) return r;
  }
  return RowCount();
}

// The drag begins once the mouse is the system's drag distance away from the press; until then
// moves go to the base grid. Scrolling goes one row for each move event.
void TPalGrid::MouseMove(TShiftState shift, int x, int y) {
  if (dragArmed_ && !dragging_ &&
      (QPoint(x, y) - dragFrom_).manhattanLength() >= QApplication::startDragDistance()) {
    dragging_ = true;
    HideEditor();
  }
  if (!dragging_) {
    TStringGridBase::MouseMove(shift, x, y);
    return;
  }
  // Near the top or the bottom the grid scrolls, so a drop can go anywhere.
  const int titles = RowSpan(0, FixedRows());
  if (y < titles && TopRow() > FixedRows())
    SetTopRow(TopRow() - 1);
  else if (y > viewport()->height() && TopRow() + VisibleRowCount() < RowCount())
    SetTopRow(TopRow() + 1);
  // Worked out after the scrolling, which shifts the rows under the mouse.
  dropBefore_ = DropRowAt(y);
  InvalidateGrid();
}

void TPalGrid::MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) {
  if (dragging_) {
    dragging_ = dragArmed_ = false;
    const int before = DropRowAt(y);
    dropBefore_ = -1;
    InvalidateGrid();
    TStringGridBase::MouseUp(button, shift, x, y);
    const auto [first, last] = dragRows_;
    // The target counts rows as if those dragged were already taken out. With rows 3 and 4
    // dragged, a drop before 7 gives 5, before 1 gives 1, and before 3, 4 or 5 gives -1. Moving
    // the rows is left to OnDragRows.
    const int count = last - first + 1;
    // Dropped inside or at the edges of the rows moved: nothing moves.
    const int to = before > last + 1 ? before - count : before < first ? before : -1;
    if (to >= FixedRows() && OnDragRows) OnDragRows(*this, first, count, to);
    return;
  }
  if (dragArmed_) {
    // A plain click among the rows picked: its row alone is picked now.
    dragArmed_ = false;
    if (rowRange_ && !(shift & ssShift)) SetRowAnchor(Row());
  }
  if (pressToEditor_ && PalEditor()) {
    pressToEditor_ = false;
    // The editor deals with this click, and the return keeps the toggle at the end from acting on
    // it as well.
    PalEditor()->Release(button, PalEditor()->mapFrom(viewport(), QPoint(x, y)));
    return;
  }
  const QPoint cell = MouseCoord(x, y);
  // Undoes the switch to range selection made in MouseDown when the press ends in its own cell.
  // After a drag over several cells range selection stays on.
  if (cell == mouseDownCell_ && (options_ & dgeEditing) && !(BaseOptions() & goEditing))
    SetBaseOptions((BaseOptions() | goEditing) & ~goRangeSelect);
  TStringGridBase::MouseUp(button, shift, x, y);
  if (!CanEditCurrentCell())
    HideEditor();
  else if (options_ & dgeAlwaysShowEditor)
    ShowEditor();
  if (cell == QPoint(Col(), Row())) {
    bool readOnly = false;
    if (GetCellEditStyle(Col(), Row(), readOnly) == esCheck) {
      const QRect rect = CellRect(Col(), Row());
      // A click toggles only inside the square around the box, not across the whole cell.
      const QRect area = CheckArea(rect.width(), rect.height()).translated(rect.topLeft());
      if (area.contains(x, y) && CanEditCurrentCell() && !readOnly)
        SetCurrentCellText(ToggledCheckText(Cells(Col(), Row())));
    }
  }
}

// ---------------------------------------------------------------- editor place

QRect TPalGrid::EditorRect(int col, int row) const {
  QRect cell = CellRect(col, row);
  if (cell.isEmpty()) return cell;
  int l = cell.left() + 2, t = cell.top() + 2, w = cell.width() - 3, h = cell.height() - 3;
  if (col == 0) {
    l += 2;
    w -= 2;
  }
  if (col == ColCount() - 1) w -= 3;
  if (row == RowCount() - 1) h -= 2;
  return QRect(l, t, std::max(w, 1), std::max(h, 1));
}

// ---------------------------------------------------------------- painting

void TPalGrid::Paint(QPainter& p) {
  TStringGridBase::Paint(p);
  // Draws the current cell again with an empty state, so without focus frame, and without
  // selection colours unless several rows are picked.
  if (EditorShowing() && (options_ & dgeEditing))
    DrawCell(p, Col(), Row(), CellRect(Col(), Row()), {});
  if (dragging_ && dropBefore_ >= FixedRows()) {
    // Where the dragged rows would go: a line across the grid.
    const bool below = dropBefore_ >= RowCount();
    // For a drop at the end there is no row to draw above, so the line goes to the bottom of the
    // last one.
    const QRect cell = CellRect(std::max(rowDragCol_, 0), below ? RowCount() - 1 : dropBefore_);
    if (!cell.isEmpty()) {
      const int y = below ? cell.bottom() : cell.top();
      p.fillRect(QRect(0, y - 1, viewport()->width(), 3), ToQColor(clHighlight));
    }
  }
}

void TPalGrid::DrawCell(QPainter& p, int col, int row, QRect rect, TGridDrawState state) {
  if (rect.height() <= 0) return;
  if (rowRange_ && !state.Fixed) {
    // Marks the picked rows as selected for painting. A range of one row is left to the state the
    // base grid gave.
    const auto [first, last] = SelectedRows();
    if (last > first && row >= first && row <= last) state.Selected = true;
  }
  p.setFont(font());
  // Must come before the cell itself is painted, since it shrinks rect to the room inside the
  // frame.
  if (style_ == gsWeb) PaintWebFrame(p, col, row, rect);
  if (state.Fixed)
    PaintFixedCell(p, col, row, rect, state);
  else
    PaintDataCell(p, col, row, rect, state);
}

namespace {
// Lines from A to B that stop one pixel before B, in exclusive-edge terms.
void Line(QPainter& p, TColor c, int x1, int y1, int x2, int y2) {
  p.setPen(ToQColor(c));
  if (x1 == x2) {
    if (y2 > y1) p.drawLine(x1, y1, x1, y2 - 1);
  } else if (y1 == y2) {
    if (x2 > x1) p.drawLine(x1, y1, x2 - 1, y1);
  }
}
// QRect edges as (L, T, R, B) with R and B exclusive.
struct Edges {
  int L, T, R, B;
  explicit Edges(const QRect& r)
      : L(r.left()), T(r.top()), R(r.left() + r.width()), B(r.top() + r.height()) {}
  // Edges that have crossed, as in a very small cell, give an empty rectangle instead of a
  // negative size.
  QRect Rect() const { return QRect(L, T, std::max(R - L, 0), std::max(B - T, 0)); }
};
}  // namespace

// Draws a face-coloured line between two window-coloured ones along the grid's outer left, right
// and top, and a simpler pair at the bottom. An inner cell loses one pixel at left and top; the
// first column loses three at the left. A single column counts as the first, so it gets no right
// border.
void TPalGrid::PaintWebFrame(QPainter& p, int col, int row, QRect& rect) {
  Edges e(rect);
  const bool firstCol = col == 0, lastCol = col == ColCount() - 1;
  const bool firstRow = row == 0, lastRow = row == RowCount() - 1;
  if (firstCol)
    e.L += 1;
  else if (lastCol)
    e.R -= 2;
  if (firstRow)
    e.T += 1;
  else if (lastRow)
    e.B -= 1;
  if (firstCol) {
    Line(p, clWindow, e.L + 1, e.T, e.L + 1, e.B + 1);
    Line(p, clWindow, e.L - 1, e.T - 1, e.L - 1, e.B + 1);
    Line(p, clBtnFace, e.L, e.T, e.L, e.B + 1);
    e.L += 1;
  } else if (lastCol) {
    Line(p, clWindow, e.R + 1, e.T - 1, e.R + 1, e.B + 1);
    Line(p, clWindow, e.R - 1, e.T, e.R - 1, e.B + 1);
    Line(p, clBtnFace, e.R, e.T, e.R, e.B + 1);
    e.R -= 1;
  }
  if (firstRow) {
    Line(p, clWindow, e.L, e.T + 1, e.R + 1, e.T + 1);
    Line(p, clWindow, e.L - 1, e.T - 1, e.R + 2, e.T - 1);
    Line(p, clBtnFace, e.L, e.T, e.R + 1, e.T);
    e.T += 1;
  } else if (lastRow) {
    Line(p, clWindow, e.L, e.B - 1, e.R + 1, e.B - 1);
    Line(p, clBtnFace, e.L, e.B, e.R + 1, e.B);
    e.B -= 1;
  }
  Line(p, clWindow, e.L, e.T, e.L, e.B);
  Line(p, clWindow, e.L, e.T, e.R, e.T);
  e.L += 1;
  e.T += 1;
  rect = e.Rect();
}

void TPalGrid::PaintFixedCell(QPainter& p, int col, int row, QRect rect, TGridDrawState state) {
  rect.adjust(1, 1, -1, -1);
  const bool low = IsLowColorDisplay();
  p.setFont(font());
  const TColor fontColor = TitleTextColor(FixedColor(), style_, low);
  p.setPen(ToQColor(fontColor));
  // The handler runs before the fill, which covers what it paints inside the rectangle. The pen is
  // set again afterwards, and the metrics come from the painter's font, so a font left there
  // counts for the text.
  if (OnDrawFixedCell) OnDrawFixedCell(*this, col, row, rect, state);
  if (low)
    p.fillRect(rect, ToQColor(clBtnFace));
  else
    FillGradient(p, Lighten(FixedColor(), 50), Darken(FixedColor(), 10), rect, false);
  p.setPen(ToQColor(fontColor));
  const QString text = Cells(col, row);
  const QFontMetrics fm(p.font());
  const int y = rect.top() + 1;
  int x;
  const int textWidth = fm.horizontalAdvance(text);
  const int center = rect.left() + rect.width() / 2;
  // The alignment setting applies to column 0; other titles are centred. For a rectangle at 1 of
  // width 98 and text of 40 pixels, left gives x 6, right 54 and centre 30.
  if (col == 0 && fixedRowAlignment_ == taLeftJustify)
    x = rect.left() + 5;
  else if (col == 0 && fixedRowAlignment_ == taRightJustify)
    x = rect.left() + rect.width() - 5 - textWidth;
  else
    x = center - textWidth / 2;
  p.drawText(x, y + fm.ascent(), text);
  p.setPen(ToQColor(low ? clBtnShadow : Darken(FixedColor(), 10)));
  p.setBrush(Qt::NoBrush);
  // Grows back to the size before the first inset. drawRect covers one pixel more than the
  // rectangle's width and height, hence the -1.
  const QRect frame = rect.adjusted(-1, -1, 1, 1);
  p.drawRect(frame.adjusted(0, 0, -1, -1));
}

// Paints in layers: border, background, OnDrawCell, then text or check box, and the focus frame
// last. focusRect keeps the full size, because rect shrinks on the way.
void TPalGrid::PaintDataCell(QPainter& p, int col, int row, QRect rect, TGridDrawState state) {
  const QRect focusRect = rect;
  p.setPen(ToQColor(clBtnFace));
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect.adjusted(0, 0, -1, -1));
  rect.adjust(1, 1, -1, -1);
  TColor c;
  TColor fontColor = clWindowText;
  // With dgeHideSelection a selected cell looks like the others while the focus is outside the
  // grid.
  const bool showSelected = state.Selected && !((options_ & dgeHideSelection) && !HasFocusWithin());
  if (showSelected) {
    c = selectionEffect_->Color();
    fontColor = selectionEffect_->FontColor();
    if (selectionEffect_->Beveled()) {
      Edges e(rect);
      p.setPen(ToQColor(clBlack));
      p.drawLine(e.L, e.B - 1, e.R - 1, e.B - 1);
      p.drawLine(e.R - 1, e.B - 1, e.R - 1, e.T);
      p.setPen(ToQColor(clBtnHighlight));
      p.drawLine(e.L, e.B - 2, e.L, e.T);
      p.drawLine(e.L, e.T, e.R - 1, e.T);
      rect.adjust(1, 1, -1, -1);
    }
  } else if (rowsEffect_->Active()) {
    // Bands go by the row's index in the grid, fixed rows included: odd rows are the darker ones.
    c = row % 2 == 1 ? Lighten(FixedColor(), 60) : Lighten(FixedColor(), 90);
  } else {
    c = Color();
  }
  if (IsLowColorDisplay())
    p.fillRect(rect, ToQColor(clWindow));
  else
    FillGradient(p, Lighten(c, 40), Lighten(c, 10), rect, false);
  p.setPen(ToQColor(fontColor));
  // Comes between background and text, so what the handler paints stays under the text.
  if (TStringGridBase::OnDrawCell) TStringGridBase::OnDrawCell(*this, col, row, rect, state);
  const TDrawStyle ds = GetCellDrawStyle(col, row);
  // dsHidden leaves out text and check box, while background, border and focus frame are still
  // painted.
  if (ds != dsHidden) {
    QString text = Cells(col, row);
    bool readOnly = false;
    if (GetCellEditStyle(col, row, readOnly) == esCheck) {
      // An empty cell shows no box at all, although CheckValueOf would read it as 0.
      if (!text.isEmpty()) {
        DrawCheckBox(p, CheckBoxBand(rect.adjusted(1, 1, -1, -1)), CheckValueOf(text));
      }
    } else {
      const bool right = ds == dsRight || ds == dsFixed4 || ds == dsCurrency || ds == dsFixed2;
      text = FormatForDrawStyle(text, ds);
      p.save();
      p.setClipRect(rect);
      p.setPen(ToQColor(fontColor));
      const QFontMetrics fm(p.font());
      const int y = rect.top() + 2 + fm.ascent();
      // Numbers and dsRight end two pixels before the right edge: at 1 with width 98, text of 40
      // pixels starts at 57. Text too long for the cell is cut by the clip.
      if (right)
        p.drawText(rect.left() + rect.width() - 2 - fm.horizontalAdvance(text), y, text);
      else
        p.drawText(rect.left() + 2, y, text);
      p.restore();
    }
  }
  if (state.Focused) {
    QStyleOptionFocusRect fo;
    fo.rect = focusRect;
    fo.backgroundColor = ToQColor(c);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fo, &p, this);
  }
}

}  // namespace ravelin
