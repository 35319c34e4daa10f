/*
 * Lets the user edit the grid's current cell in a line edit laid over it. A key goes first through
 * KeyDown, then its character through the grid's KeyPress, and what they leave over reaches the
 * line edit. Each change of text flows back through EditorTextChanged.
 */
#include "inplaceedit.h"

#include <QKeyEvent>

#include "errordisplay.h"
#include "stringgrid.h"

namespace ravelin {

TInplaceEditBase::TInplaceEditBase(TStringGridBase* grid)
    : QLineEdit(grid->viewport()), grid_(grid) {
  setFrame(false);
  hide();
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!signalsBlocked()) Guarded([&] { grid_->EditorTextChanged(text); }, grid_);
  });
}

void TInplaceEditBase::UpdateContents() {
  // Loading a cell is not an edit: with signals blocked, setText is not written back to the grid.
  const QSignalBlocker block(this);
  int limit = grid_->GetEditLimit();
  setMaxLength(limit > 0 ? limit : 32767);
  setText(grid_->Cells(grid_->Col(), grid_->Row()));
}

void TInplaceEditBase::SendToGrid(int& key, TShiftState shift) {
  grid_->KeyDown(key, shift);
  // Zero marks the key as consumed, so keyPressEvent does not let the line edit act on it too.
  key = 0;
}

void TInplaceEditBase::KeyDown(int& key, TShiftState shift) {
  switch (key) {
    case vk::Escape:
    case vk::Prior:
    case vk::Next:
      SendToGrid(key, shift);
      break;
    default:
      break;
  }
}

void TInplaceEditBase::keyPressEvent(QKeyEvent* e) {
  Guarded(
      [&] {
        int key = KeyCodeOf(e->key());
        const TShiftState shift = ShiftOf(e->modifiers());
        dropChar_ = false;
        const int original = key;
        if (key) KeyDown(key, shift);
        if (dropChar_) return;
        char16_t ch = CharOf(e);
        if (ch) {
          // Every typed character passes the grid's key press first.
          char16_t k = ch;
          grid_->KeyPress(k);
          if (k == 0 || k == 13 || k == 27 || k == 9) return;
          if (isReadOnly()) return;
          grid_->CharTyped();
          // An untouched key keeps its original event; a character the grid replaced has to be
          // inserted by hand.
          if (k == ch && key == original) {
            QLineEdit::keyPressEvent(e);
          } else if (k == 8) {
            backspace();
          } else {
            insert(QString(QChar(k)));
          }
          return;
        }
        if (key == 0 && original != 0) return;  // consumed
        QLineEdit::keyPressEvent(e);
      },
      grid_);
}

}  // namespace ravelin
