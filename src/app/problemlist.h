// The list of the layout's problems under the field grid.
#pragma once

#include <QLabel>
#include <vector>

#include "text/problem.h"

class QListWidget;
class QListWidgetItem;

namespace ravelin {

// Fills the list with the problems, one item each, keeping the record type
// and field of each; hidden while there are none. A list that already shows
// the same texts is left alone, so the item under the mouse stays.
void ShowProblems(QListWidget& list, const std::vector<Problem>& problems);

// How many of the listed problems are errors.
int ProblemErrorCount(const QListWidget& list);

// Where an item's problem is: the record type's index and the field's index
// (-1 where the problem is not about one).
struct TProblemPlace {
  int Record = -1;
  int Field = -1;
};
TProblemPlace ProblemPlace(const QListWidgetItem& item);

// The bar over a list of problems: it says how many there are and, dragged
// up or down, makes the list taller or shorter, as a splitter's handle
// does. It shows and hides with its list.
class TProblemsBar final : public QLabel {
 public:
  TProblemsBar(QListWidget& list, QWidget* parent);
  // The list as tall as its items, from one up to `rows` of them, and no
  // more than `most` pixels; once the user has sized it, as the user did.
  void Fit(int rows, int most);
  bool UserSized() const { return userSized_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  int RowsHeight(int rows) const;
  QListWidget& list_;
  bool userSized_ = false;
  int pressY_ = -1, pressHeight_ = 0;
};

}  // namespace ravelin
