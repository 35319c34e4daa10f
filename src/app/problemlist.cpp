/*
 * Turns a set of problems into rows of a QListWidget, storing record, field and severity as item
 * data so that the counting and locating functions need not parse the row's text. The bar follows
 * its list through an event filter, so the two show and hide together. It sets the list's height
 * either from Fit or from a mouse drag. After the first drag, Fit updates the caption and leaves
 * the height alone.
 */
#include "problemlist.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <algorithm>

#include <QLocale>

#include "localesettings.h"

namespace ravelin {

namespace {
constexpr int kRecordRole = Qt::UserRole;
constexpr int kFieldRole = Qt::UserRole + 1;
constexpr int kLevelRole = Qt::UserRole + 2;
}  // namespace

void ShowProblems(QListWidget& list, const std::vector<Problem>& problems) {
  QStringList texts;
  for (const Problem& p : problems) {
    // One line an item: a data file's failure names its line and column
    // before the field and cause on a line of their own.
    QString text = FromCp1252(std::string(SeverityName(p.Level)) + ": " + p.Format());
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    texts << text;
  }
  QStringList old;
  for (int i = 0; i < list.count(); ++i) old << list.item(i)->text();
  if (old == texts) return;
  list.clear();
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const Problem& p = problems[i];
    auto* item = new QListWidgetItem(texts[static_cast<qsizetype>(i)], &list);
    item->setData(kRecordRole, p.RecordIndex);
    item->setData(kFieldRole, p.FieldIndex);
    item->setData(kLevelRole, static_cast<int>(p.Level));
    item->setForeground(p.Level == Severity::Erro    ? QColor(170, 0, 0)
                        : p.Level == Severity::Aviso ? QColor(140, 90, 0)
                                                     : list.palette().text().color());
  }
  list.setVisible(!problems.empty());
}

int ProblemErrorCount(const QListWidget& list) {
  int n = 0;
  for (int i = 0; i < list.count(); ++i)
    n += list.item(i)->data(kLevelRole).toInt() == static_cast<int>(Severity::Erro);
  return n;
}

TProblemPlace ProblemPlace(const QListWidgetItem& item) {
  return {item.data(kRecordRole).toInt(), item.data(kFieldRole).toInt()};
}

TProblemsBar::TProblemsBar(QListWidget& list, QWidget* parent) : QLabel(parent), list_(list) {
  setObjectName(QStringLiteral("problemsBar"));
  setCursor(Qt::SizeVerCursor);
  setContentsMargins(4, 3, 4, 3);
  setToolTip(QStringLiteral("Arraste para cima ou para baixo para mudar a altura da lista"));
  setStyleSheet(QStringLiteral("QLabel { background: palette(button); border-top: 1px solid "
                               "palette(mid); font-weight: bold; }"));
  // Asks isHidden, not isVisible, because a list in a window not yet shown is invisible without
  // having been hidden itself.
  setVisible(!list.isHidden());
  list.installEventFilter(this);
}

bool TProblemsBar::eventFilter(QObject* watched, QEvent* e) {
  if (watched == &list_) {
    // The ToParent events also arrive while an ancestor is hidden, so the bar stays in step even
    // on a page not in view.
    if (e->type() == QEvent::ShowToParent) setVisible(true);
    if (e->type() == QEvent::HideToParent) setVisible(false);
  }
  return false;
}

// With no items sizeHintForRow gives -1, hence the floor of 1. Three rows of 18 pixels in a
// 1-pixel frame give 54 + 2 + 2 = 58.
int TProblemsBar::RowsHeight(int rows) const {
  return rows * std::max(1, list_.sizeHintForRow(0)) + 2 * list_.frameWidth() + 2;
}

void TProblemsBar::Fit(int rows, int most) {
  const int count = std::max(1, list_.count());
  setText(count == 1 ? QStringLiteral("1 problema: clique duas vezes para ir à linha")
                     : QStringLiteral("%1 problemas: clique duas vezes num deles para ir à linha")
                           .arg(QLocale().toString(list_.count())));
  if (userSized_) return;
  const int least = RowsHeight(1);
  // The outer max wins over `most`: even in a tiny window one row remains.
  list_.setFixedHeight(std::max(least, std::min(RowsHeight(std::min(count, rows)), most)));
}

void TProblemsBar::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QLabel::mousePressEvent(e);
  // Global coordinates, since the bar itself moves as the list is resized. A negative pressY_
  // means no drag is under way.
  pressY_ = static_cast<int>(e->globalPosition().y());
  pressHeight_ = list_.height();
}

void TProblemsBar::mouseMoveEvent(QMouseEvent* e) {
  if (pressY_ < 0) return QLabel::mouseMoveEvent(e);
  // Up makes it taller; one item at least, two thirds of the window at most.
  const int most = std::max(RowsHeight(2), window()->height() * 2 / 3);
  // Pressed at y 500 with a height of 100 and dragged to 460, this gives 100 + 500 - 460 = 140.
  // The floor of two rows in `most` keeps clamp's bounds in order.
  const int h = pressHeight_ + pressY_ - static_cast<int>(e->globalPosition().y());
  list_.setFixedHeight(std::clamp(h, RowsHeight(1), most));
  userSized_ = true;
}

void TProblemsBar::mouseReleaseEvent(QMouseEvent* e) {
  if (pressY_ >= 0 && e->button() == Qt::LeftButton) {
    pressY_ = -1;
    return;
  }
  QLabel::mouseReleaseEvent(e);
}

}  // namespace ravelin
