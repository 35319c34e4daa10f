/*
 * Makes page changes by mouse or key go through ChangePage, where OnChanging can refuse them. The
 * event filter on the tab bar and keyPressEvent catch the input before Qt's own switching sees it.
 * OnChanging may also leave work in AfterChange, which runs once the new page is set.
 */
#include "pagecontrol.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>

#include "errordisplay.h"

namespace ravelin {

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
  tabBar()->installEventFilter(this);
}

bool TPageControl::ChangePage(int index) {
  if (index == currentIndex() || index < 0 || index >= count()) return false;
  bool allow = true;
  // Cleared first, so that work left from an earlier attempt cannot run with this change.
  AfterChange = nullptr;
  if (!Guarded([&] {
        if (OnChanging) OnChanging(currentIndex(), allow);
      })) {
    AfterChange = nullptr;
    return false;
  }
  std::function<void()> after;
  // The swap empties the member before the work runs, so a nested ChangePage cannot replace the
  // function being executed.
  after.swap(AfterChange);
  if (!allow) return false;
  setCurrentIndex(index);
  // The new page is on screen before its work starts; a failure of that
  // work is told there.
  if (after) Guarded(after);
  return true;
}

bool TPageControl::eventFilter(QObject* o, QEvent* e) {
  if (o == tabBar() && e->type() == QEvent::MouseButtonPress) {
    const int index = tabBar()->tabAt(static_cast<QMouseEvent*>(e)->position().toPoint());
    if (index >= 0 && index != currentIndex()) ChangePage(index);
    // Swallowed even when refused, or QTabBar would switch the page itself.
    return true;
  }
  if (o == tabBar() && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      ChangePage((currentIndex() + 1) % count());
      return true;
    }
  }
  return QTabWidget::eventFilter(o, e);
}

void TPageControl::keyPressEvent(QKeyEvent* e) {
  if ((e->modifiers() & Qt::ControlModifier) &&
      (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab || e->key() == Qt::Key_PageDown ||
       e->key() == Qt::Key_PageUp)) {
    ChangePage((currentIndex() + 1) % count());
    return;
  }
  QTabWidget::keyPressEvent(e);
}

}  // namespace ravelin
