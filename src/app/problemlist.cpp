#include "problemlist.h"

#include <QListWidget>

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

}  // namespace ravelin
