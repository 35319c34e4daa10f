/*
 * Edits one grid cell in place, taking on the look and behaviour of a text box, button, pick list
 * or check box. UpdateContents asks the grid for the current cell's style, and SetCellStyle
 * applies it and creates the list window when it is first needed. The editor keeps the keyboard
 * focus while the list is open, so key presses arrive here and are handed to the list or the grid.
 * The flags listOpen_, buttonTracking_ and buttonDown_ tie the press, move and release handlers
 * together. Chosen or toggled values go back through the grid's SetCurrentCellText.
 */
#include "palinplaceedit.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionViewItem>

#include "errordisplay.h"

namespace ravelin {

// ---------------------------------------------------------------- list

std::function<qint64()> TPopupListbox::Clock = [] { return QDateTime::currentMSecsSinceEpoch(); };

// The owner lends only its font and does not become the parent, so whoever creates the list must
// also delete it.
TPopupListbox::TPopupListbox(QWidget* owner) : QListWidget(nullptr) {
  // The window must not take focus: the editor's focusOutEvent would close the list as soon as it
  // appeared.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                 Qt::FramelessWindowHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::Box);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFont(owner->font());
}

// Printable Latin-1 characters extend the search and stop here, so QListWidget's own keyboard
// search does not run as well. Backspace and Escape drop the whole prefix and still go on to the
// base class.
void TPopupListbox::HandleKey(QKeyEvent* e) {
  const int key = e->key();
  if (key == Qt::Key_Backspace || key == Qt::Key_Escape) {
    SearchPrefix.clear();
  } else if (!e->text().isEmpty() && e->text().at(0).unicode() >= 32 &&
             e->text().at(0).unicode() <= 255) {
    const qint64 now = Clock();
    // A gap of exactly 2000 ms still continues the prefix: keys at 1000 and 3000 search for both
    // letters, keys at 1000 and 3001 only for the second.
    if (now - LastKeyTime > 2000) SearchPrefix.clear();
    LastKeyTime = now;
    if (SearchPrefix.size() < 32) SearchPrefix += e->text().at(0);
    // The first match from the top wins. Without a match the current row stays, and the unmatched
    // character remains in the prefix.
    for (int i = 0; i < count(); ++i) {
      if (item(i)->text().startsWith(SearchPrefix, Qt::CaseInsensitive)) {
        setCurrentRow(i);
        break;
      }
    }
    return;
  }
  QListWidget::keyPressEvent(e);
}

void TPopupListbox::mouseReleaseEvent(QMouseEvent* e) {
  QListWidget::mouseReleaseEvent(e);
  // Runs after the base class has handled the release, because the handler may hide the list.
  if (OnMouseRelease) OnMouseRelease(e);
}

// ---------------------------------------------------------------- editor

TPalInplaceEdit::TPalInplaceEdit(TPalGrid* grid) : TInplaceEditBase(grid) {
  buttonAreaWidth_ = style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
  // Without tracking, moves arrive only while a button is held, and UpdateCursor could not change
  // the cursor on hover.
  setMouseTracking(true);
}

TPalInplaceEdit::~TPalInplaceEdit() {
  delete listBox_;
}

void TPalInplaceEdit::SetCellStyle(TEditStyle s) {
  if (s == cellStyle_) return;
  cellStyle_ = s;
  if (s == esList) {
    if (!listBox_) {
      listBox_ = new TPopupListbox(this);
      listBox_->hide();
      // A left release inside the viewport accepts the current item; one outside it, on the frame
      // for example, closes the list and leaves the cell alone.
      listBox_->OnMouseRelease = [this](QMouseEvent* e) {
        if (e->button() == Qt::LeftButton)
          Guarded(
              [&] { CloseList(listBox_->viewport()->rect().contains(e->position().toPoint())); },
              Grid());
      };
    }
    shownList_ = true;
  } else {
    shownList_ = false;
  }
  UpdateMargins();
  update();
}

void TPalInplaceEdit::UpdateMargins() {
  if (cellStyle_ == esText || cellStyle_ == esCheck)
    setTextMargins(0, 0, 0, 0);
  else
    setTextMargins(0, 0, buttonAreaWidth_, 0);
}

void TPalInplaceEdit::UpdateContents() {
  TPalGrid& g = PalGrid();
  bool readOnly = false;
  const TEditStyle s = g.GetCellEditStyle(g.Col(), g.Row(), readOnly);
  SetCellStyle(s);
  // A grid without dgeEditing overrides an editable cell. CloseList tests this read-only state
  // before it writes a choice.
  if (!(g.Options() & dgeEditing)) readOnly = true;
  setReadOnly(readOnly);
  TInplaceEditBase::UpdateContents();
  QPalette pal = palette();
  pal.setColor(QPalette::Base, ToQColor(s == esCheck ? g.SelectionEffect().Color() : clWindow));
  setPalette(pal);
  setCursor(s == esCheck ? Qt::ArrowCursor : Qt::IBeamCursor);
}

void TPalInplaceEdit::SetCellBounds(const QRect& cell) {
  setGeometry(cell);
  UpdateMargins();
}

// For a width of 100 and a button area of 18, the area covers x from 82 to 99, or 0 to 17 in a
// right-to-left layout. A rectangle comes back for esText too, so callers test the style first.
QRect TPalInplaceEdit::ButtonArea() const {
  if (cellStyle_ == esCheck) return CheckArea(width(), height());
  if (layoutDirection() == Qt::RightToLeft) return QRect(0, 0, buttonAreaWidth_, height());
  return QRect(width() - buttonAreaWidth_, 0, buttonAreaWidth_, height());
}

// ---------------------------------------------------------------- pick list

void TPalInplaceEdit::OpenList() {
  if (listOpen_ || !shownList_ || !listBox_) return;
  TPalGrid& g = PalGrid();
  listBox_->setFont(font());
  listBox_->setPalette(palette());
  TStrings items;
  // The handler starts from the items of the last opening, so without a handler the same list is
  // shown again. Each item's pointer makes the round trip through Qt::UserRole.
  for (int i = 0; i < listBox_->count(); ++i)
    items.Add(listBox_->item(i)->text(),
              listBox_->item(i)->data(Qt::UserRole).value<const void*>());
  if (g.OnGetListItems) g.OnGetListItems(g, items);
  listBox_->clear();
  const QFontMetrics fm(listBox_->font());
  const int rowH = fm.height();
  int widest = 0;
  for (int i = 0; i < items.Count(); ++i) {
    auto* it = new QListWidgetItem(items.Strings[i], listBox_);
    it->setData(Qt::UserRole, QVariant::fromValue(items.Objects[static_cast<std::size_t>(i)]));
    // What the list's style needs to draw the text whole, margins included.
    QStyleOptionViewItem opt;
    opt.initFrom(listBox_->viewport());
    opt.font = listBox_->font();
    opt.features = QStyleOptionViewItem::HasDisplay;
    const int w =
        std::max(listBox_->itemDelegate()->sizeHint(opt, listBox_->model()->index(i, 0)).width(),
                 fm.horizontalAdvance(items.Strings[i]) + 4);
    it->setSizeHint(QSize(w, rowH));
    widest = std::max(widest, w);
  }
  // Twelve items with 15-pixel rows show eight, giving a height of 8 * 15 + 4 = 124, and the
  // scroll bar's width is added so that it covers no text. The sum relies on the row height set in
  // each size hint.
  const int shown = std::min(items.Count(), 8);
  const int frame = 2 * listBox_->frameWidth();
  const int height = shown * rowH + 4;
  int clientWidth = std::max(width() - frame, widest);
  if (items.Count() > 8) clientWidth += listBox_->verticalScrollBar()->sizeHint().width();
  listBox_->setVerticalScrollBarPolicy(items.Count() > 8 ? Qt::ScrollBarAlwaysOn
                                                         : Qt::ScrollBarAlwaysOff);
  listBox_->resize(clientWidth + frame, height);
  // Clears the choice first, so a cell text that matches no item opens the list with nothing
  // selected.
  listBox_->setCurrentRow(-1);
  const QString current = g.Cells(g.Col(), g.Row());
  for (int i = 0; i < listBox_->count(); ++i)
    if (listBox_->item(i)->text().compare(current, Qt::CaseInsensitive) == 0) {
      listBox_->setCurrentRow(i);
      break;
    }
  const QPoint p = mapToGlobal(QPoint(0, 0));
  int top = p.y() + this->height();
  const QScreen* screen = this->screen();
  const int screenHeight = screen ? screen->geometry().bottom() + 1 : 1 << 20;
  // Flips the list above the cell when it would pass the bottom of the screen. With the cell at y
  // 1000, 20 high, a list of 124 and a screen ending at 1080, 1020 + 124 is too far, so top
  // becomes 876.
  if (top + height > screenHeight) top = p.y() - height;
  listBox_->move(p.x(), top);
  listBox_->SearchPrefix.clear();
  listBox_->show();
  listOpen_ = true;
  update();
  setFocus();
}

void TPalInplaceEdit::CloseList(bool accept) {
  if (!listOpen_) return;
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  QListWidgetItem* item = listBox_->currentItem();
  // A current item that is not selected counts as no choice, and accepting then empties the cell.
  if (item && !item->isSelected()) item = nullptr;
  // Text and pointer are copied out before the grid is called, since its handlers may refill the
  // list and destroy the item.
  const QString value = item ? item->text() : QString();
  const void* itemData = item ? item->data(Qt::UserRole).value<const void*>() : nullptr;
  listBox_->hide();
  // Cleared before the grid is called, so a focus loss caused by a handler finds the list closed
  // and CloseList returns at once.
  listOpen_ = false;
  update();
  if (accept && !isReadOnly()) {
    TPalGrid& g = PalGrid();
    if (item) {
      // The cell is given its text before DoListClick reports the choice.
      g.SetCurrentCellText(value);
      g.DoListClick(value, itemData);
    } else {
      g.SetCurrentCellText(QString());
    }
  }
}

// Setting key to 0 tells the caller that the key was used up. Return and Escape count only while
// the list is open and Alt is up; Down opens a closed list unless Ctrl alone is held.
void TPalInplaceEdit::ListKeys(int& key, TShiftState shift) {
  if (key == vk::Return || key == vk::Escape) {
    if (listOpen_ && !(shift & ssAlt)) {
      CloseList(key == vk::Return);
      key = 0;
    }
  } else if (key == vk::Down) {
    if (shift != ssCtrl && !listOpen_) {
      OpenList();
      key = 0;
    }
  }
}

// ---------------------------------------------------------------- keys

void TPalInplaceEdit::keyPressEvent(QKeyEvent* e) {
  Guarded(
      [&] {
        const int key = KeyCodeOf(e->key());
        const TShiftState shift = ShiftOf(e->modifiers());
        if (cellStyle_ == esCheck) {
          if (key == vk::Space) {
            ToggleCheck();
          } else if (key != vk::Tab && key != vk::Return && key != vk::Left && key != vk::Up &&
                     key != vk::Right && key != vk::Down) {
            return;  // typing never changes a check cell
          }
        } else if (cellStyle_ == esList) {
          // ListKeys works on a copy, so a non-zero key with k at 0 means it was consumed, while a
          // key that had no code to begin with goes on.
          int k = key;
          if (k) ListKeys(k, shift);
          if (key && k == 0) return;
          if (listOpen_) {
            listBox_->HandleKey(e);
            return;
          }
          // Characters are compared as if they were key codes: "(" opens
          // the list as Down does.
          const QString t = e->text();
          if (!t.isEmpty() && !key) {
            int c = t.at(0).unicode();
            // The list is closed at this point, so only the opening branch of ListKeys can consume
            // the character.
            ListKeys(c, shift);
            if (c == 0) return;
          }
        }
        TInplaceEditBase::keyPressEvent(e);
      },
      Grid());
}

void TPalInplaceEdit::KeyDown(int& key, TShiftState shift) {
  TPalGrid& g = PalGrid();
  const bool arrow = key == vk::Left || key == vk::Up || key == vk::Right || key == vk::Down;
  if (cellStyle_ == esButton && key == vk::Down && shift == 0) {
    key = 0;
    dropChar_ = true;
    if (g.OnEditButtonClick) g.OnEditButtonClick(g);
    return;
  }
  if (key == vk::Tab) {
    key = 0;
    return;
  }
  // Ctrl must be the only modifier for an arrow to move the grid, unless dgeArrowKeyActive sends
  // it there anyway. Return goes to the grid with any modifiers.
  if ((arrow && shift == ssCtrl) || (arrow && (g.Options() & dgeArrowKeyActive)) ||
      key == vk::Return) {
    dropChar_ = true;
    // The grid may change its copy; KeyPress still gets the original code.
    int k = key;
    g.KeyDown(k, shift);
    char16_t ch = static_cast<char16_t>(key);
    g.KeyPress(ch);
    key = 0;
    return;
  }
  if (cellStyle_ == esCheck) {
    dropChar_ = true;
    return;
  }
  if (!arrow) TInplaceEditBase::KeyDown(key, shift);
}

// ---------------------------------------------------------------- mouse

void TPalInplaceEdit::TrackButtonArea(const QPoint& p) {
  const bool down = ButtonArea().contains(p);
  if (down != buttonDown_) {
    buttonDown_ = down;
    update(ButtonArea());
  }
}

void TPalInplaceEdit::EndButtonTracking() {
  if (!buttonTracking_) return;
  // This point lies outside the widget, so the button is released and repainted through the usual
  // path.
  TrackButtonArea(QPoint(-1, -1));
  buttonTracking_ = false;
}

void TPalInplaceEdit::ToggleCheck() {
  PalGrid().SetCurrentCellText(ToggledCheckText(text()));
}

void TPalInplaceEdit::Press(Qt::MouseButton button, const QPoint& pos) {
  // A list opens on the press, while buttons and check boxes wait for the release. Pressing the
  // button of an open list closes it without accepting.
  if (button == Qt::LeftButton && cellStyle_ != esText && ButtonArea().contains(pos)) {
    if (listOpen_) {
      CloseList(false);
    } else {
      buttonTracking_ = true;
      TrackButtonArea(pos);
      if (shownList_) OpenList();
    }
  }
}

void TPalInplaceEdit::Release(Qt::MouseButton button, const QPoint& pos) {
  (void)pos;
  // Read before EndButtonTracking clears it. Dragging off the button before letting go also clears
  // it, which cancels the click.
  const bool wasDown = buttonDown_;
  EndButtonTracking();
  if (button == Qt::LeftButton && wasDown) {
    TPalGrid& g = PalGrid();
    if (cellStyle_ == esButton) {
      if (g.OnEditButtonClick) g.OnEditButtonClick(g);
    } else if (cellStyle_ == esCheck) {
      ToggleCheck();
    }
  }
}

void TPalInplaceEdit::mousePressEvent(QMouseEvent* e) {
  Guarded([&] { Press(e->button(), e->position().toPoint()); }, Grid());
  if (cellStyle_ != esCheck) QLineEdit::mousePressEvent(e);
}

void TPalInplaceEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  if (cellStyle_ == esCheck) {
    // Qt delivers the second press of a quick pair as a double click; treating it as a press lets
    // two fast clicks toggle twice.
    mousePressEvent(e);
    return;
  }
  QLineEdit::mouseDoubleClickEvent(e);
}

void TPalInplaceEdit::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  UpdateCursor(pos);
  if (buttonTracking_) {
    TrackButtonArea(pos);
    if (listOpen_) {
      // The list is a separate window, so positions pass through global coordinates. During a drag
      // from the button the moves keep coming to the editor.
      const QPoint inList = listBox_->viewport()->mapFromGlobal(mapToGlobal(pos));
      if (listBox_->viewport()->rect().contains(inList)) {
        // The list takes the drag over: its item under the pointer is chosen.
        EndButtonTracking();
        if (QListWidgetItem* it = listBox_->itemAt(inList)) listBox_->setCurrentItem(it);
        return;
      }
    }
  } else if (listOpen_ && (e->buttons() & Qt::LeftButton)) {
    const QPoint inList = listBox_->viewport()->mapFromGlobal(mapToGlobal(pos));
    // Off the items itemAt gives null, and the last item stays chosen.
    if (QListWidgetItem* it = listBox_->itemAt(inList)) listBox_->setCurrentItem(it);
    return;
  }
  QLineEdit::mouseMoveEvent(e);
}

void TPalInplaceEdit::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  // Applies after a drag into the list has ended button tracking. A plain click on the button is
  // still tracking, so its release leaves the list open.
  if (listOpen_ && !buttonTracking_ && e->button() == Qt::LeftButton) {
    const QPoint inList = listBox_->viewport()->mapFromGlobal(mapToGlobal(pos));
    if (listBox_->viewport()->rect().contains(inList)) {
      Guarded([&] { CloseList(true); }, Grid());
      return;
    }
  }
  Guarded([&] { Release(e->button(), pos); }, Grid());
  QLineEdit::mouseReleaseEvent(e);
}

void TPalInplaceEdit::UpdateCursor(const QPoint& p) {
  const bool arrow = cellStyle_ == esCheck || (cellStyle_ != esText && ButtonArea().contains(p));
  setCursor(arrow ? Qt::ArrowCursor : Qt::IBeamCursor);
}

void TPalInplaceEdit::focusOutEvent(QFocusEvent* e) {
  Guarded([&] { CloseList(false); }, Grid());
  QLineEdit::focusOutEvent(e);
}

void TPalInplaceEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  if (cellStyle_ == esCheck) setCursorPosition(0);
}

// ---------------------------------------------------------------- painting

void TPalInplaceEdit::paintEvent(QPaintEvent* e) {
  if (cellStyle_ == esCheck) {
    QPainter p(this);
    // The cell is painted entirely here, so the text that holds the check value is never drawn.
    p.fillRect(rect(), palette().color(QPalette::Base));
    DrawCheckBox(p, CheckBoxBand(rect().adjusted(1, 1, -1, -1)), CheckValueOf(text()));
    QStyleOptionFocusRect fo;
    fo.rect = rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fo, &p, this);
    return;
  }
  QLineEdit::paintEvent(e);
  if (cellStyle_ == esText) return;
  const QRect r = CheckBoxBand(ButtonArea().adjusted(2, 2, -2, -2));
  // Depends on the order of TEditStyle's values: a style that compares greater than esCheck gets
  // no arrow button.
  if (cellStyle_ > esCheck) return;
  QPainter p(this);
  QStyleOptionButton opt;
  opt.initFrom(this);
  opt.rect = r;
  opt.state = QStyle::State_Enabled;
  if (buttonDown_)
    opt.state |= QStyle::State_Sunken;
  else
    opt.state |= QStyle::State_Raised;
  if (cellStyle_ == esList && !shownList_) opt.state &= ~QStyle::State_Enabled;
  style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, this);
  QStyleOption arrow = opt;
  arrow.rect = r.adjusted(2, 2, -2, -2);
  style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p, this);
}

}  // namespace ravelin
