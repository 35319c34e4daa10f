/*
 * Passes text between the line edit and its grid. A key goes through KeyDown first, then its
 * character through the grid's KeyPress, and only what is left of it is inserted. Text changes
 * reach the cell through textChanged, where typing_ tells typed characters from pasted text that
 * Filtered still has to check.
 */
#include "inplaceedit.h"

#include <QKeyEvent>
#include <QScopeGuard>
#include <algorithm>

#include "errordisplay.h"
#include "stringgrid.h"

namespace ravelin {

TInplaceEditBase::TInplaceEditBase(TStringGridBase* grid)
    : QLineEdit(grid->viewport()), grid_(grid) {
  setFrame(false);
  hide();
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!signalsBlocked())
      Guarded([&] { grid_->EditorTextChanged(typing_ ? text : Filtered(text)); }, grid_);
  });
}

void TInplaceEditBase::TypeChar(char16_t ch) {
  // The edit emits textChanged before insert returns, so without the flag the character would be
  // filtered again as if pasted.
  typing_ = true;
  const auto reset = qScopeGuard([this] { typing_ = false; });
  if (ch == 8)
    backspace();
  else
    insert(QString(QChar(ch)));
}

QString TInplaceEditBase::Filtered(const QString& text) {
  const QPoint cell = grid_->EditorCell();
  if (!grid_->OnKeyPress || cell.x() < 0) return text;
  // Every change is in the cell already: what it holds is the text before.
  const QString before = grid_->Cells(cell.x(), cell.y());
  const qsizetype common = std::min(before.size(), text.size());
  qsizetype head = 0, tail = 0;
  while (head < common && before[head] == text[head]) ++head;
  // The tail stops where the head ended, so "aa" becoming "aaa" gives head 2, tail 0 and one
  // inserted "a".
  while (tail < common - head && before[before.size() - 1 - tail] == text[text.size() - 1 - tail])
    ++tail;
  const QString inserted = text.mid(head, text.size() - head - tail);
  if (inserted.isEmpty()) return text;
  QString kept;
  for (const QChar c : inserted) {
    char16_t k = c.unicode();
    grid_->OnKeyPress(*grid_, k);
    if (k != 0) kept += QChar(k);
  }
  if (kept == inserted) return text;
  // Pasting "3x4" into the middle of "12" with x refused gives "1342" and the cursor at 3. If
  // everything is refused, the old text returns, including a selection the paste had replaced.
  const QString result = kept.isEmpty() ? before : text.left(head) + kept + text.right(tail);
  const QSignalBlocker block(this);
  setText(result);
  setCursorPosition(static_cast<int>(kept.isEmpty() ? head : head + kept.size()));
  return result;
}

void TInplaceEditBase::UpdateContents() {
  const QSignalBlocker block(this);
  int limit = grid_->GetEditLimit();
  setMaxLength(limit > 0 ? limit : 32767);
  setText(grid_->Cells(grid_->Col(), grid_->Row()));
}

void TInplaceEditBase::SendToGrid(int& key, TShiftState shift) {
  grid_->KeyDown(key, shift);
  // A zero key tells keyPressEvent that the key is used up, so the line edit does not act on it
  // too.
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
          // The event can be replayed only if neither the character nor the key was changed;
          // otherwise TypeChar inserts the grid's replacement.
          if (k == ch && key == original) {
            typing_ = true;
            const auto reset = qScopeGuard([this] { typing_ = false; });
            QLineEdit::keyPressEvent(e);
          } else {
            TypeChar(k);
          }
          return;
        }
        // A key that had no code from the start still goes on to the line edit.
        if (key == 0 && original != 0) return;  // consumed
        QLineEdit::keyPressEvent(e);
      },
      grid_);
}

}  // namespace ravelin
