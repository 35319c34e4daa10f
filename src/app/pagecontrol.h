// The editor's two pages, "Editor" and "Visualizar".
#pragma once

#include <QTabWidget>
#include <functional>

namespace ravelin {

// A page control whose change of page is put to a check that may refuse it.
class TPageControl : public QTabWidget {
 public:
  explicit TPageControl(QWidget* parent = nullptr);
  std::function<void(int leaving, bool& allowChange)> OnChanging;
  // Set by OnChanging for what is done on the new page once it shows (a
  // long reading): run, once, right after the change.
  std::function<void()> AfterChange;
  // Changes to the page when the check allows; false when refused.
  bool ChangePage(int index);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace ravelin
