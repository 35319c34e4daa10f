// A string grid base on Qt: cells, fixed rows and columns, a current cell
// that moves only through SelectCell, an in-place editor that loads the
// current cell and writes back through SetEditText, and overridable key,
// mouse, paint and exit processing in the order the grid above relies on.
#pragma once

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "cellstore.h"
#include "colors.h"
#include "inplaceedit.h"
#include "keymap.h"

namespace ravelin {

enum TGridOption : unsigned {
  goFixedVertLine = 1u << 0,
  goFixedHorzLine = 1u << 1,
  goVertLine = 1u << 2,
  goHorzLine = 1u << 3,
  goRangeSelect = 1u << 4,
  goRowSizing = 1u << 5,
  goColSizing = 1u << 6,
  goEditing = 1u << 7,
  goRowSelect = 1u << 8,
  goAlwaysShowEditor = 1u << 9,
};
using TGridOptions = unsigned;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

struct TGridDrawState {
  bool Fixed = false;
  bool Selected = false;
  bool Focused = false;
};

class TStringGridBase : public QAbstractScrollArea {
 public:
  explicit TStringGridBase(QWidget* parent = nullptr);
  ~TStringGridBase() override;

  // Cells (texts outside the table read as empty).
  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString& text);
  std::string_view CellUtf8(int col, int row) const { return store_.Get(col, row); }
  void SetCellUtf8(int col, int row, std::string_view utf8);
  const TCellStore& Store() const { return store_; }
  // An object kept with a row (see TCellStore::RowObject).
  const std::any& RowObject(int row) const { return store_.RowObject(row); }
  void SetRowObject(int row, std::any object) {
    if (row >= 0 && row < rowCount_) store_.SetRowObject(row, std::move(object));
  }
  // Rows from firstRow on show what source gives (see TCellStore::SetSource).
  void SetCellSource(const TCellSource* source, int firstRow);

  int ColCount() const { return colCount_; }
  void SetColCount(int n);
  int RowCount() const { return rowCount_; }
  void SetRowCount(int n);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int n);
  int FixedRows() const { return fixedRows_; }
  void SetFixedRows(int n);
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  int DefaultColWidth() const { return defaultColWidth_; }
  int DefaultRowHeight() const { return rowHeight_; }
  void SetDefaultRowHeight(int h);
  int RowHeights(int row) const {
    return rowHeights_.empty() || row < 0 || row >= rowCount_
               ? rowHeight_
               : rowHeights_[static_cast<std::size_t>(row)];
  }
  void SetRowHeights(int row, int height);
  int GridLineWidth() const;

  int Col() const { return col_; }
  int Row() const { return row_; }
  void SetCol(int col) { FocusCell(col, row_, true); }
  void SetRow(int row) { FocusCell(col_, row, true); }
  // Moves the current cell through SelectCell; false when refused.
  bool FocusCell(int col, int row, bool moveAnchor, bool show = true);
  QRect Selection() const;  // left, top, right, bottom as cell numbers

  TGridOptions BaseOptions() const { return options_; }
  void SetBaseOptions(TGridOptions options);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle s);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor c);

  // Rows with their cells, heights and objects: a blank row at `at` (the
  // rows from there move down), and the row at `from` taken to `to`. The
  // current cell keeps its place; an open editor is closed first, keeping
  // what was typed in the cell it shows.
  virtual void InsertRow(int at);
  virtual void MoveRow(int from, int to);

  int TopRow() const { return topRow_; }
  void SetTopRow(int row);
  int LeftCol() const { return leftCol_; }
  int VisibleRowCount() const;

  // Editor.
  void ShowEditor();
  void HideEditor();
  bool EditorMode() const { return editorMode_; }
  void SetEditorMode(bool on) { on ? ShowEditor() : HideEditor(); }
  TInplaceEditBase* InplaceEditor() const { return editor_; }
  bool EditorShowing() const;
  // The cell the editor was loaded from ((-1, -1) while it shows none).
  QPoint EditorCell() const { return QPoint(inplaceCol_, inplaceRow_); }

  QPoint MouseCoord(int x, int y) const;   // (-1, -1) outside the cells
  QRect CellRect(int col, int row) const;  // viewport coordinates; empty when hidden
  // The column whose width a press at this point would drag (goColSizing:
  // the line right of a title cell), -1 for none.
  int SizingColAt(int x, int y) const;
  // The row whose height a press at this point would drag (goRowSizing: the
  // line under a fixed column's cell), -1 for none.
  int SizingRowAt(int x, int y) const;
  void InvalidateCell(int col, int row);
  void InvalidateGrid();
  bool HasFocusWithin() const;

  // Many changes in a row (filling a grid): scroll bars and repaints wait
  // for EndUpdate.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();

  // Renders the visible cells with the given painter (tests and benchmarks).
  void RenderTo(QPainter& painter);

  // Base events.
  std::function<void(TStringGridBase& sender, int col, int row, bool& canSelect)> OnSelectCell;
  std::function<void(TStringGridBase& sender, int col, int row, const QString& value)>
      OnSetEditText;
  std::function<void(TStringGridBase& sender, int col, int row, const QRect& rect,
                     TGridDrawState state)>
      OnDrawCell;
  std::function<void(TStringGridBase& sender, int& key, TShiftState shift)> OnKeyDown;
  std::function<void(TStringGridBase& sender, char16_t& key)> OnKeyPress;
  std::function<void(TStringGridBase& sender)> OnClick;
  std::function<void(TStringGridBase& sender)> OnExit;
  std::function<void(TStringGridBase& sender)> OnResize;

  // The overridable operations, public so the editor and tests can drive them.
  virtual bool SelectCell(int col, int row);
  virtual bool CanEditShow();
  virtual void SetEditText(int col, int row, const QString& value);
  virtual int GetEditLimit() { return 0; }
  virtual void DeleteRow(int row);
  virtual void DrawCell(QPainter& p, int col, int row, QRect rect, TGridDrawState state);
  virtual void Paint(QPainter& p);
  virtual void KeyDown(int& key, TShiftState shift);
  virtual void KeyPress(char16_t& key);
  // A character that passed KeyPress goes into the current cell's editor.
  virtual void CharTyped() {}
  virtual void MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y);
  virtual void DoExit();
  virtual void SizeChanged(int oldColCount, int oldRowCount);
  virtual void ColWidthsChanged() {}
  virtual void Resize();
  virtual TInplaceEditBase* CreateEditor();
  virtual QRect EditorRect(int col, int row) const { return CellRect(col, row); }

  // The editor's text went into the cell it shows (on every change).
  void EditorTextChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* e) override;

  void MoveCurrent(int col, int row, bool moveAnchor, bool show);
  void UpdateEdit();  // shows, places and loads the editor as CanEditShow allows
  void HideEdit();    // writes back and hides
  void UpdateScrollBars();
  void ClampInView(int col, int row);
  // Heights with their grid lines of rows [from, to); a sum past `limit`
  // stops early, for rows far below the view.
  int RowSpan(int from, int to, int limit = std::numeric_limits<int>::max()) const;
  int TopShowingAtBottom(int row) const;  // the top row that shows `row` last and whole
  bool loading_ = false;
  bool dropChar_ = false;  // KeyDown consumed the key's pending character
  int updating_ = 0;

 private:
  void FocusChanged(QWidget* old, QWidget* now);

  TCellStore store_;
  int colCount_ = 5, rowCount_ = 5, fixedCols_ = 1, fixedRows_ = 1;
  std::vector<int> colWidths_;
  int defaultColWidth_ = 64, rowHeight_ = 24;
  // Empty while every row has the default height, which keeps the geometry
  // of a million-row viewer a multiplication.
  std::vector<int> rowHeights_;
  int col_ = 1, row_ = 1, anchorCol_ = 1, anchorRow_ = 1;
  int topRow_ = 1, leftCol_ = 1;
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
  TScrollStyle scrollBars_ = ssBoth;
  TColor color_ = clWindow, fixedColor_ = clBtnFace;
  TInplaceEditBase* editor_ = nullptr;
  bool editorMode_ = false;
  int inplaceCol_ = -1, inplaceRow_ = -1;
  bool hadFocus_ = false;
  bool rangeDragging_ = false;
  int sizingCol_ = -1, sizingRow_ = -1, sizingOffset_ = 0;
  QMetaObject::Connection focusConnection_;
};

}  // namespace ravelin
