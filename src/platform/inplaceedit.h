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

 protected:
  virtual void KeyDown(int& key, TShiftState shift);
  void keyPressEvent(QKeyEvent* e) override;
  // Hands a key to the grid's key-down processing.
  void SendToGrid(int& key, TShiftState shift);
  bool dropChar_ = false;  // the pending character of this key is dropped

 private:
  TStringGridBase* grid_;
};

}  // namespace ravelin
