// The in-place editor base: a line edit the grid shows over its current cell.
#pragma once

#include <QLineEdit>
#include <QRect>

#include "keymap.h"

namespace ravelin {

class TStringGridBase;

// The in-place editor: a line edit on the grid's viewport.
class TInplaceEditBase : public QLineEdit {
 public:
  explicit TInplaceEditBase(TStringGridBase* grid);
  TStringGridBase* Grid() const { return grid_; }
  // Loads the current cell: text and length limit.
  virtual void UpdateContents();
  // Places the editor over the given cell rectangle (viewport coordinates).
  virtual void SetCellBounds(const QRect& cell) { setGeometry(cell); }
  // A typed character, after the grid's key press let it through (8 is
  // Backspace).
  void TypeChar(char16_t ch);

 protected:
  virtual void KeyDown(int& key, TShiftState shift);
  void keyPressEvent(QKeyEvent* e) override;
  // Hands a key to the grid's key-down processing.
  void SendToGrid(int& key, TShiftState shift);
  bool dropChar_ = false;  // the pending character of this key is dropped

 private:
  // Text that came in other than by typing (a paste, a drop, a middle
  // click) passes the grid's key filter (OnKeyPress) a character at a time,
  // as typed text does; what the filter refuses stays out, and a paste of
  // nothing it takes changes nothing.
  QString Filtered(const QString& text);

  TStringGridBase* grid_;
  bool typing_ = false;
};

}  // namespace ravelin
