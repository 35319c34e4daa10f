// The list of the layout's problems under the field grid.
#pragma once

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

}  // namespace ravelin
