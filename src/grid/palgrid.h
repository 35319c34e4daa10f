// TPalGrid: the editable grid of the layout editor and the data viewer, with
// per-cell edit and draw styles from its owner, the cell tracking protocol,
// automatic rows, Enter navigation, proportional widths and its own painting.
#pragma once

#include <QPoint>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "stringgrid.h"

namespace ravelin {

enum TGridStyle : std::uint8_t { gsNormal = 0, gsMoney = 1, gsWeb = 2 };

enum TPalGridOption : std::uint16_t {
  dgeRowSizing = 1u << 0,
  dgeColSizing = 1u << 1,
  dgeEditing = 1u << 2,
  dgeRowSelect = 1u << 3,
  dgeProportionalColResize = 1u << 4,
  dgeRangeSelect = 1u << 5,
  dgeHideSelection = 1u << 6,
  dgeAlwaysShowEditor = 1u << 7,
  dgeAutoAppendRows = 1u << 8,
  dgeArrowKeyActive = 1u << 9,
};
using TPalGridOptions = std::uint16_t;

enum TEditStyle : std::uint8_t { esText = 0, esButton = 1, esList = 2, esCheck = 3 };
enum TDrawStyle : std::uint8_t {
  dsLeft = 0,
  dsRight = 1,
  dsFixed4 = 2,
  dsCurrency = 3,
  dsHidden = 4,
  dsFixed2 = 5
};
enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

// Effects store a value and tell their grid, which repaints.
class TEffect {
 public:
  std::function<void()> OnChange;

 protected:
  template <typename T>
  void Set(T& field, T v) {
    field = v;
    if (OnChange) OnChange();
  }
};

class TRowsEffect : public TEffect {
 public:
  bool Active() const { return active_; }
  void SetActive(bool v) { Set(active_, v); }
  TColor OddColor() const { return odd_; }
  void SetOddColor(TColor c) { Set(odd_, c); }
  TColor EvenColor() const { return even_; }
  void SetEvenColor(TColor c) { Set(even_, c); }

 private:
  bool active_ = false;
  TColor odd_ = 0xFFFFFF, even_ = 0xFFFFFF;
};

class TSelectionEffect : public TEffect {
 public:
  bool Beveled() const { return beveled_; }
  void SetBeveled(bool v) { Set(beveled_, v); }
  TColor Color() const { return color_; }
  void SetColor(TColor c) { Set(color_, c); }
  TColor FontColor() const { return fontColor_; }
  void SetFontColor(TColor c) { Set(fontColor_, c); }

 private:
  bool beveled_ = false;
  TColor color_ = clHighlight, fontColor_ = clHighlightText;
};

// A pick list's items, each with the object stored with it.
struct TStrings {
  QStringList Strings;
  std::vector<const void*> Objects;
  void Clear() {
    Strings.clear();
    Objects.clear();
  }
  void Add(const QString& s, const void* object = nullptr) {
    Strings << s;
    Objects.push_back(object);
  }
  int Count() const { return static_cast<int>(Strings.size()); }
};

// The check box size, from the style's indicator metrics.
int CheckWidth();
int CheckHeight();
void DrawCheckBox(QPainter& p, const QRect& r, long long value);
// Where a check box (or the editor's button) is centred in r: its middle 13
// pixel rows when r is at least 13 by 13, otherwise r itself.
QRect CheckBoxBand(QRect r);
// CheckArea of a cell or editor W wide and H high, relative to its corner.
QRect CheckArea(int w, int h);
// ((value, 0 when not an integer) XOR 1) AND 127.
QString ToggledCheckText(const QString& text);
long long CheckValueOf(const QString& text);

class TPalInplaceEdit;

// Title text colour for a fixed cell: black on light titles, white on dark.
TColor TitleTextColor(TColor fixedColor, TGridStyle style, bool lowColor);
// The text a data cell shows for its draw style, in the user's locale.
QString FormatForDrawStyle(const QString& text, TDrawStyle style);

class TPalGrid : public TStringGridBase {
 public:
  explicit TPalGrid(QWidget* parent = nullptr);
  ~TPalGrid() override;

  // Properties.
  TGridStyle Style() const { return style_; }
  void SetStyle(TGridStyle s);
  TPalGridOptions Options() const { return options_; }
  void SetOptions(TPalGridOptions o);
  int KeyCol() const { return keyCol_; }
  void SetKeyCol(int c) { keyCol_ = c; }
  TAlignment FixedRowAlignment() const { return fixedRowAlignment_; }
  void SetFixedRowAlignment(TAlignment a) {
    fixedRowAlignment_ = a;
    InvalidateGrid();
  }
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool v) { defaultDrawing_ = v; }
  TRowsEffect& RowsEffect() { return *rowsEffect_; }
  TSelectionEffect& SelectionEffect() { return *selectionEffect_; }
  const std::vector<int>& ColPercents() const { return colPercents_; }
  QPoint TrackedCell() const { return tracked_; }
  const QString& SavedText() const { return savedText_; }

  // Events.
  std::function<void(TPalGrid&, int col, int row, TEditStyle& style, bool& readOnly)>
      OnGetEditStyle;
  std::function<void(TPalGrid&, int col, int row, TDrawStyle& style)> OnGetDrawStyle;
  std::function<void(TPalGrid&, TStrings& items)> OnGetListItems;
  std::function<void(TPalGrid&, int col, int row, bool& canEdit)> OnCanEditCell;
  std::function<void(TPalGrid&, const QString& value, const void* data)> OnListClick;
  std::function<void(TPalGrid&, int& editLimit)> OnGetEditLimit;
  std::function<void(TPalGrid&, int row)> OnDeleteRow;
  std::function<void(TPalGrid&, int col, int row)> OnCellExit;
  std::function<void(TPalGrid&, int col, int row)> OnCellEnter;
  std::function<void(TPalGrid&, int col, int row)> OnCellChanged;
  std::function<void(TPalGrid&, int row)> OnRowExit;
  std::function<void(TPalGrid&)> OnEditButtonClick;
  std::function<void(TPalGrid&, int col, int row, const QRect& rect, TGridDrawState state)>
      OnDrawFixedCell;
  std::function<void(TPalGrid&)> OnColWidthsChanged;
  // Text typed or pasted into a cell, before it reaches the cell: the owner
  // may take characters out of value; the editor then shows what is left,
  // with the cursor where the typing ended.
  std::function<void(TPalGrid&, int col, int row, QString& value)> OnFilterEditText;
  // Rows dragged by their cell in the drag column and dropped elsewhere:
  // count rows from first, to go so that the first of them is at row to.
  std::function<void(TPalGrid&, int first, int count, int to)> OnDragRows;

  // Whole rows picked with Shift (a click, Up, Down) from an anchor row to
  // the current row, painted as selected, on top of the one current cell;
  // any other move of the current cell starts the range over from it.
  void SetRowRangeSelect(bool on);
  bool RowRangeSelect() const { return rowRange_; }
  // The first and last rows picked (the current row alone without a range).
  std::pair<int, int> SelectedRows() const;
  // Picks the rows from anchor to the current row (an owner's command).
  void SetRowAnchor(int anchor);
  // The column whose cells drag their row (and the rows picked with it) to
  // another place of the grid; -1 for none.
  void SetRowDragCol(int col) { rowDragCol_ = col; }
  // Where a drag in progress would drop (the row the moved rows go before),
  // -1 while none.
  int RowDropTarget() const { return dragging_ ? dropBefore_ : -1; }

  TEditStyle GetCellEditStyle(int col, int row, bool& readOnly);
  TDrawStyle GetCellDrawStyle(int col, int row);
  void SetCurrentCellText(const QString& value);
  void DoListClick(const QString& value, const void* itemData);
  bool CanEditCurrentCell();
  bool IsRowEmpty(int row) const;
  // The last row when the grid appended it and the user has typed nothing
  // into it since (-1 otherwise). An owner may fill such a row with
  // defaults; it still goes away when left, like an empty appended row.
  int UntouchedAppendedRow() const;
  // The owner moved other content into the rows: the appended row is kept.
  void ForgetAppendedRow() { untouchedAppended_ = -1; }
  // The owner's row commands. Each closes the editor first (what was typed
  // stays in its cell) and starts the tracking again from the current cell
  // as it now stands, so Escape never brings a text into another row. No
  // events are raised: the owner recalculates after its own command.
  void InsertRow(int at) override;
  void MoveRow(int from, int to) override;
  // Removes the row; the only row below the titles is emptied instead.
  void RemoveRow(int row);
  // The owner filled the rows anew: the tracked cell is the current cell
  // with the text it holds now.
  void RestartTracking();
  bool CanEnterCell(int col, int row);
  int NextEditableCol(int from);
  TPalInplaceEdit* PalEditor() const;
  // Runs the loading of a stored form: events are held until it ends.
  void BeginLoading() { loading_ = true; }
  void Loaded();

  // Overrides of the base.
  bool SelectCell(int col, int row) override;
  bool CanEditShow() override;
  void SetEditText(int col, int row, const QString& value) override;
  int GetEditLimit() override;
  void DeleteRow(int row) override;
  void DrawCell(QPainter& p, int col, int row, QRect rect, TGridDrawState state) override;
  void Paint(QPainter& p) override;
  void KeyDown(int& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void CharTyped() override;
  void MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) override;
  void DoExit() override;
  void SizeChanged(int oldColCount, int oldRowCount) override;
  void ColWidthsChanged() override;
  // A cell whose text is wider than its column shows it whole as a tooltip
  // (any other, the grid's own).
  bool viewportEvent(QEvent* e) override;
  void Resize() override;
  TInplaceEditBase* CreateEditor() override;
  QRect EditorRect(int col, int row) const override;

 private:
  void ApplyOptions();
  void DoCellExit(int col, int row);
  void DoRowExit(int row);
  void TrackCell(int col, int row);
  void AdvanceOnEnter();
  void AppendRow();
  void PaintWebFrame(QPainter& p, int col, int row, QRect& r);
  void PaintFixedCell(QPainter& p, int col, int row, QRect r, TGridDrawState state);
  void PaintDataCell(QPainter& p, int col, int row, QRect r, TGridDrawState state);
  int DropRowAt(int y) const;  // the row a drop at y goes before

  TGridStyle style_ = gsWeb;
  TPalGridOptions options_ = 0;
  int keyCol_ = -1;
  TAlignment fixedRowAlignment_ = taCenter;
  bool defaultDrawing_ = false;
  std::unique_ptr<TRowsEffect> rowsEffect_;
  std::unique_ptr<TSelectionEffect> selectionEffect_;
  QPoint tracked_;
  QString savedText_;
  std::vector<int> colPercents_;
  bool proportional_ = false;
  bool resizing_ = false;
  bool settingText_ = false;
  int untouchedAppended_ = -1;
  QPoint mouseDownCell_{-1, -1};
  bool pressToEditor_ = false;
  bool rowRange_ = false;
  bool extendingRows_ = false;  // a Shift move: the anchor row stays
  int rowAnchor_ = -1;
  int rowDragCol_ = -1;
  bool dragArmed_ = false, dragging_ = false;
  QPoint dragFrom_;
  std::pair<int, int> dragRows_{-1, -1};
  int dropBefore_ = -1;
};

}  // namespace ravelin
