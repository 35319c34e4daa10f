// The grid's in-place editor: button, pick list and check box by the cell's
// edit style, with Enter, Tab and the moving arrows routed to the grid.
#pragma once

#include <QListWidget>
#include <QString>
#include <functional>

#include "palgrid.h"

namespace ravelin {

// The pick list: a top-level tool window that never takes the keyboard focus,
// with incremental search.
class TPopupListbox : public QListWidget {
 public:
  explicit TPopupListbox(QWidget* owner);
  QString SearchPrefix;
  qint64 LastKeyTime = 0;
  // Milliseconds; tests replace it.
  static std::function<qint64()> Clock;
  void HandleKey(QKeyEvent* e);
  std::function<void(QMouseEvent*)> OnMouseRelease;

 protected:
  void keyPressEvent(QKeyEvent* e) override { HandleKey(e); }
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TPalInplaceEdit : public TInplaceEditBase {
 public:
  explicit TPalInplaceEdit(TPalGrid* grid);
  ~TPalInplaceEdit() override;

  TPalGrid& PalGrid() const { return static_cast<TPalGrid&>(*Grid()); }
  void UpdateContents() override;
  void SetCellBounds(const QRect& cell) override;
  void SetCellStyle(TEditStyle style);
  TEditStyle CellStyle() const { return cellStyle_; }
  QRect ButtonArea() const;
  int ButtonAreaWidth() const { return buttonAreaWidth_; }

  void OpenList();
  void CloseList(bool accept);
  void ListKeys(int& key, TShiftState shift);
  bool ListOpen() const { return listOpen_; }
  TPopupListbox* ListBox() const { return listBox_; }

  // The mouse, also as the grid passes a press on a check cell on.
  void Press(Qt::MouseButton button, const QPoint& pos);
  void Release(Qt::MouseButton button, const QPoint& pos);
  bool ButtonTracking() const { return buttonTracking_; }
  bool ButtonDown() const { return buttonDown_; }

 protected:
  void KeyDown(int& key, TShiftState shift) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  void TrackButtonArea(const QPoint& p);
  void EndButtonTracking();
  void ToggleCheck();
  void UpdateCursor(const QPoint& p);
  void UpdateMargins();

  int buttonAreaWidth_ = 0;
  TPopupListbox* listBox_ = nullptr;  // owned; a top-level window
  bool shownList_ = false;
  TEditStyle cellStyle_ = esText;
  bool listOpen_ = false;
  bool buttonTracking_ = false;
  bool buttonDown_ = false;
};

}  // namespace ravelin
