// The viewer's sort, filter and column summary behind the window: the same
// rows in the same order and the same summary as the window's own thread
// gives, however many threads and parts they run on; Esc leaves the grid
// as it was; whatever frees or replaces the rows stops them first.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "dataviewer.h"
#include "text/fileio.h"
#include "viewerorder.h"
#include "viewersearch.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

// One record of a number with implied decimals, a date and a name.
const std::string kLayout =
    "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=30,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=V;SIZE=7.2;"
    "FORMAT=N;OBSERV=\"\",FIELD=DT;SIZE=8;FORMAT=D;OBSERV=\"\",FIELD=NOME;SIZE=14;FORMAT=A;"
    "OBSERV=\"\"\r\n";

// Every kind a cell takes: numbers with decimals, negative, zero, blank and
// blank-padded; dates valid, of a leap day and blank (zeros, blanks); names
// with accents and without, in both cases, and blank. Few of each, so equal
// keys abound and the order among them shows.
std::string ManyRows(int rows) {
  const char* values[] = {"0001234", "-001234", "-000005", "       ", "0000000",
                          "9999999", "  12345", "0000001", "-999999", "0000100"};
  const char* dates[] = {"15032021", "01022020", "31122019", "00000000",
                         "        ", "29022024", "01011999"};
  // Windows-1252, blank-padded to fourteen characters.
  const char* names[] = {"JOS\xC9         ", "jose          ", "\xC1vila         ",
                         "avila         ", "\xC7" "edilha       ", "cedilha       ",
                         "              ", "Z\xC9            ", "ana           ",
                         "Ana           "};
  std::mt19937 rng(7);
  std::string out;
  for (int i = 0; i < rows; ++i) {
    out += '1';
    out += values[rng() % std::size(values)];
    out += dates[rng() % std::size(dates)];
    std::string name = names[rng() % std::size(names)];
    name.resize(14, ' ');
    out += name;
    out += "\r\n";
  }
  return out;
}

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

class ViewerOrderBehind : public WindowFixture {
 public:  // the cases of a table act through it too
  void SetUp() override {
    WindowFixture::SetUp();
    w->resize(1000, 760);
  }
  void TearDown() override {
    if (w) w->Viewer().OnOrderPartForTesting = nullptr;
    WindowFixture::TearDown();
  }
  TDataViewer& V() { return w->Viewer(); }
  TPalGrid* G0() { return Grids().at(0); }
  int ColumnOf(const QString& title) {
    for (int c = 0; c < G0()->ColCount(); ++c)
      if (G0()->Cells(c, 0) == title) return c;
    return -1;
  }
  static QStringList Column(TPalGrid* g, int col) {
    QStringList out;
    for (int r = 1; r < g->RowCount(); ++r) out << g->Cells(col, r);
    return out;
  }
  // Until what runs behind the window is shown.
  bool WaitShown() {
    QElapsedTimer t;
    t.start();
    while (V().Ordering() && t.elapsed() < 20000) QTest::qWait(2);
    return !V().Ordering();
  }
  // Its parts slowed, each worker thread's id kept.
  void Slow(int ms) {
    V().OnOrderPartForTesting = [this, ms] {
      {
        const std::lock_guard<std::mutex> lock(tidsMutex);
        tids.insert(ThreadId());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
  }
  // Whether a thread that ran a part is still alive.
  bool WorkerAlive() {
    const std::lock_guard<std::mutex> lock(tidsMutex);
    return Alive(tids);
  }
  static bool Alive(const std::set<pid_t>& threads) {
    for (const pid_t t : threads)
      if (QDir(QStringLiteral("/proc/self/task/%1").arg(t)).exists()) return true;
    return false;
  }
  void Filter(int col, const QString& text, bool equals) {
    ClickCell(G0(), col, 1);
    V().FilterMode()->setCurrentIndex(equals ? 1 : 0);
    QLineEdit* box = V().FilterBox();
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
  }
  std::mutex tidsMutex;
  std::set<pid_t> tids;
};

// What a user does, from the file's order, and what the grid shows after:
// its line numbers, its title, or the summary.
struct Act {
  const char* Name;
  const char* Col;
  int Clicks;  // on the title: 1 ascending, 2 descending; 0 none
  const char* FilterCol = nullptr;
  const char* FilterText = nullptr;
  bool Equals = false;
  bool Summary = false;
};
const Act kActs[] = {
    {"numbers up", "V", 1},
    {"numbers down", "V", 2},
    {"dates up", "DT", 1},
    {"dates down", "DT", 2},
    {"names up", "NOME", 1},
    {"names down", "NOME", 2},
    {"numbers holding 12", nullptr, 0, "V", "12"},
    {"names equal to jose", nullptr, 0, "NOME", "jose", true},
    {"dates of 2020 by name down", "NOME", 2, "DT", "2020"},
    {"names holding avila by number", "V", 1, "NOME", "avila"},
    {"a filter that keeps nothing", nullptr, 0, "NOME", "xyz"},
    {"summary of the numbers", "V", 0, nullptr, nullptr, false, true},
    {"summary of the dates", "DT", 0, nullptr, nullptr, false, true},
    {"summary of the names", "NOME", 0, nullptr, nullptr, false, true},
    {"summary of the numbers filtered and sorted", "V", 0, "NOME", "avila", false, true},
    {"summary of a filter that keeps nothing", "V", 0, "NOME", "xyz", false, true},
};

// The grid as the act leaves it: line numbers, title and summary.
QString Outcome(ViewerOrderBehind& f, const Act& a) {
  TDataViewer& v = f.V();
  TPalGrid* g = f.G0();
  // From the file's order, unfiltered.
  ViewerOrderBehind::ClickTitle(g, 0);
  f.Filter(1, QString(), false);
  if (a.FilterCol) {
    f.Filter(f.ColumnOf(a.FilterCol), a.FilterText, a.Equals);
    if (!f.WaitShown()) return "not shown";
  }
  if (a.Summary && a.FilterCol) {
    ViewerOrderBehind::ClickTitle(g, f.ColumnOf("DT"));
    if (!f.WaitShown()) return "not shown";
  }
  for (int i = 0; i < a.Clicks; ++i) {
    ViewerOrderBehind::ClickTitle(g, f.ColumnOf(a.Col));
    if (!f.WaitShown()) return "not shown";
  }
  if (a.Summary) {
    ViewerOrderBehind::ClickCell(g, f.ColumnOf(a.Col), 1);
    QTest::mouseClick(v.SummaryButton(), Qt::LeftButton);
    if (!f.WaitShown()) return "not shown";
    if (!v.Summary()->isVisible()) return "no summary";
  }
  return ViewerOrderBehind::Column(g, 0).join(' ') + "\n" + v.TitleBars()[0]->text() + "\n" +
         (a.Summary ? v.Summary()->toPlainText() : QString());
}

// The sort as the grid's cells give it: their keys in file order, sorted
// stably, the way back by the other comparison.
QStringList WalkSort(ViewerOrderBehind& f, int col, bool descending) {
  TPalGrid* g = f.G0();
  const TValueKind kind = f.V().KindOfColumn(*g, col);
  const QString sep = QLocale().decimalPoint();
  std::vector<std::pair<TSortKey, QString>> rows;
  for (int r = 1; r < g->RowCount(); ++r)
    rows.emplace_back(SortKeyOf(g->CellUtf8(col, r), kind, sep.at(0).toLatin1(),
                                f.V().File()->Locale().ShortDateFormat),
                      g->Cells(0, r));
  // From the file's order, whatever the grid's.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second.toLongLong() < b.second.toLongLong();
  });
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    return descending ? SortsBefore(b.first, a.first) : SortsBefore(a.first, b.first);
  });
  QStringList out;
  for (const auto& r : rows) out << r.second;
  return out;
}

TEST_F(ViewerOrderBehind, TheResultsAreTheWindowThreadsOnAnyThreadsAndParts) {
  ASSERT_TRUE(Enter(kLayout, ManyRows(3000)));
  ASSERT_EQ(G0()->RowCount(), 3001);
  TDataViewer& v = V();
  // The window's thread alone, in one part: the order as it always was.
  v.OrderAtOnceRows = 1 << 30;
  v.OrderPartRows = 1 << 30;
  std::vector<QString> want;
  for (const Act& a : kActs) {
    want.push_back(Outcome(*this, a));
    EXPECT_FALSE(v.Ordering());
  }
  // ... which is the stable sort of the cells' keys, both ways.
  ClickTitle(G0(), 0);
  Filter(1, QString(), false);
  for (const char* col : {"V", "DT", "NOME"})
    for (bool down : {false, true}) {
      SCOPED_TRACE(testing::Message() << col << (down ? " down" : " up"));
      const QStringList walk = WalkSort(*this, ColumnOf(col), down);
      for (const Act& a : kActs)
        if (!a.FilterCol && !a.Summary && a.Col && QString(a.Col) == col && a.Clicks == 1 + down) {
          EXPECT_TRUE(want[std::size_t(&a - kActs)].startsWith(walk.join(' ') + "\n"));
        }
    }
  EXPECT_TRUE(want[11].contains(QString("Coluna V: 3.000 linhas").replace('.', QLocale().groupSeparator())))
      << want[11].toStdString();
  EXPECT_TRUE(want[11].contains("Soma: ")) << want[11].toStdString();
  EXPECT_TRUE(want[10].contains("0 de 3")) << want[10].toStdString();
  // no row counted where the grid shows none
  EXPECT_TRUE(want[15].contains("Coluna V: 0 linhas, 0 com valor, 0 valores distintos"))
      << want[15].toStdString();
  // Behind the window, every row read by the workers.
  v.OrderAtOnceRows = 0;
  struct Run {
    int Threads;
    std::size_t Part;
  } runs[] = {{1, 1 << 20}, {1, 7}, {2, 1}, {3, 1000}, {4, 97}, {5, 2999}, {8, 500}, {8, 64}};
  for (const Run& run : runs) {
    v.OrderThreads = run.Threads;
    v.OrderPartRows = run.Part;
    for (const Act& a : kActs) {
      SCOPED_TRACE(testing::Message() << a.Name << ", threads " << run.Threads << " part "
                                      << run.Part);
      EXPECT_EQ(Outcome(*this, a).toStdString(), want[std::size_t(&a - kActs)].toStdString());
    }
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerOrderBehind, EscMidWayKeepsTheGridAsItWas) {
  ASSERT_TRUE(Enter(kLayout, ManyRows(3000)));
  TDataViewer& v = V();
  v.OrderAtOnceRows = 0;
  v.OrderThreads = 2;
  v.OrderPartRows = 100;
  // Sorted by date, its title saying so.
  ClickTitle(G0(), ColumnOf("DT"));
  ASSERT_TRUE(WaitShown());
  const QStringList before = Column(G0(), 0);
  const QString title = v.TitleBars()[0]->text();
  ASSERT_TRUE(title.contains("ordenada por DT")) << title.toStdString();
  ClickCell(G0(), ColumnOf("V"), 5);
  Slow(15);
  struct Case {
    const char* Name;
    std::function<void(ViewerOrderBehind&)> Start;
    const char* Note;
  } cases[] = {
      {"a sort, Esc on the grid", [](ViewerOrderBehind& f) { ClickTitle(f.G0(), f.ColumnOf("V")); },
       "Ordenando"},
      {"a filter, Esc in the filter box",
       [](ViewerOrderBehind& f) { f.Filter(f.ColumnOf("NOME"), "a", false); }, "Ordenando"},
      {"a sort, then a filter while it runs",
       [](ViewerOrderBehind& f) {
         ClickTitle(f.G0(), f.ColumnOf("V"));
         f.Filter(f.ColumnOf("NOME"), "a", false);
       },
       "Ordenando"},
      {"a sort, Esc in the search bar",
       [](ViewerOrderBehind& f) {
         ClickTitle(f.G0(), f.ColumnOf("V"));
         f.Key(Qt::Key_F, Qt::ControlModifier);
       },
       "Ordenando"},
      {"the same title again, the other way",
       [](ViewerOrderBehind& f) { ClickTitle(f.G0(), f.ColumnOf("DT")); }, "Ordenando"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Start(*this);
    ASSERT_TRUE(v.Ordering());
    const QString current = G0()->Cells(0, G0()->Row());
    // The window keeps its turns and says how far it is.
    QTest::qWait(60);
    EXPECT_TRUE(v.Ordering());
    EXPECT_TRUE(v.ToolsNote()->text().startsWith(c.Note)) << v.ToolsNote()->text().toStdString();
    EXPECT_TRUE(v.ToolsNote()->text().contains("%")) << v.ToolsNote()->text().toStdString();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(v.Ordering());
    EXPECT_FALSE(WorkerAlive());
    EXPECT_EQ(Column(G0(), 0), before);
    EXPECT_EQ(v.TitleBars()[0]->text(), title);
    EXPECT_EQ(G0()->Cells(0, G0()->Row()), current);
    EXPECT_TRUE(v.ToolsNote()->text().startsWith("Cancelado")) << v.ToolsNote()->text().toStdString();
  }
  // Once nothing runs, Esc in the search bar closes it again.
  ClickCell(G0(), ColumnOf("V"), 2);
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(v.SearchBar()->isVisible());
  Key(Qt::Key_Escape);
  EXPECT_FALSE(v.SearchBar()->isVisible());
  // What was cancelled left no trace: the date's title again goes down,
  // as it would have before.
  v.OnOrderPartForTesting = nullptr;
  ClickTitle(G0(), ColumnOf("DT"));
  ASSERT_TRUE(WaitShown());
  EXPECT_TRUE(v.TitleBars()[0]->text().endsWith(QString::fromUtf8("▼")))
      << v.TitleBars()[0]->text().toStdString();
  EXPECT_TRUE(errors.empty());
}

// The data file changed on disk mid-way: the grid stays as it was, the
// page says why, for a sort and for a summary alike.
// While a sort or a filter reorders the rows behind the window, the rows
// shown are about to change: "Exportar dados..." waits for it (an export
// then wrote some rows in the old order, some in the new, some twice). Once
// it is shown, the export writes the rows in their new order.
TEST_F(ViewerOrderBehind, NoExportWhileASortOrFilterRuns) {
  ASSERT_TRUE(Enter(kLayout, ManyRows(3000)));
  TDataViewer& v = V();
  v.OrderAtOnceRows = 0;
  v.OrderThreads = 2;
  v.OrderPartRows = 100;
  int asked = 0;
  w->Dialogs().SaveFile = [&](QWidget*, const QString&, const QString&, const QString&,
                              const QString&) {
    ++asked;
    return Path("rows.jsonl");
  };
  Slow(15);
  ClickTitle(G0(), ColumnOf("V"));
  ASSERT_TRUE(v.Ordering());
  EXPECT_FALSE(v.ExportButton()->isEnabled());
  QTest::mouseClick(v.ExportButton(), Qt::LeftButton);
  EXPECT_EQ(asked, 0);
  V().OnOrderPartForTesting = nullptr;
  ASSERT_TRUE(WaitShown());
  EXPECT_TRUE(v.ExportButton()->isEnabled());
  QTest::mouseClick(v.ExportButton(), Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  // the rows of the grid in its order, each once
  const QStringList lines = QString::fromUtf8(ReadFileBytes(Path("rows.jsonl").toStdString()))
                                .split('\n', Qt::SkipEmptyParts);
  QStringList inGrid;
  for (const QString& l : lines)
    if (l.contains("\"record\": \"1\"")) inGrid << l;
  ASSERT_EQ(inGrid.size(), G0()->RowCount() - 1);
  for (int r = 1; r < G0()->RowCount(); ++r)
    EXPECT_TRUE(inGrid[r - 1].startsWith("{\"line\": " + G0()->Cells(0, r) + ","))
        << r << " " << inGrid[r - 1].toStdString();
}

TEST_F(ViewerOrderBehind, AFileChangedOnDiskMidWayLeavesTheGridAndSaysSo) {
  for (const bool summary : {false, true}) {
    SCOPED_TRACE(summary ? "summary" : "sort");
    if (!w) WindowFixture::SetUp();
    ASSERT_TRUE(Enter(kLayout, ManyRows(3000)));
    V().OrderAtOnceRows = 0;
    V().OrderThreads = 2;
    V().OrderPartRows = 50;
    const QStringList fileOrder = Column(G0(), 0);
    const QString title = V().TitleBars()[0]->text();
    Slow(5);
    if (summary) {
      ClickCell(G0(), ColumnOf("V"), 1);
      QTest::mouseClick(V().SummaryButton(), Qt::LeftButton);
    } else {
      ClickTitle(G0(), ColumnOf("V"));
    }
    ASSERT_TRUE(V().Ordering());
    // the same file, shorter: its later lines are no longer there
    std::ofstream(Path("d.txt").toStdString(), std::ios::binary | std::ios::trunc) << "1";
    ASSERT_TRUE(WaitShown());
    EXPECT_FALSE(WorkerAlive());
    EXPECT_TRUE(V().ToolsNote()->text().contains("mudou no disco"))
        << V().ToolsNote()->text().toStdString();
    EXPECT_EQ(V().TitleBars()[0]->text(), title);
    EXPECT_EQ(Column(G0(), 0), fileOrder);
    EXPECT_FALSE(V().Summary()->isVisible());
    QTest::qWait(5);
    ASSERT_NE(V().ChangedNote(), nullptr);
    EXPECT_TRUE(V().ChangedNote()->isVisible());
    TearDown();
    errors.clear();
    tids.clear();
  }
}

// Whatever frees, reorders or replaces the rows stops what runs behind the
// window first (the sanitizer build tells a thread that outlived them), and
// the page goes on as the user then expects.
TEST_F(ViewerOrderBehind, WhatChangesTheRowsStopsItFirst) {
  struct Case {
    const char* Name;
    std::function<void(ViewerOrderBehind&)> Act;
    bool Sorted;  // the act's own sort by NOME is then shown
  } cases[] = {
      {"another title", [](ViewerOrderBehind& f) { ClickTitle(f.G0(), f.ColumnOf("NOME")); },
       true},
      {"a search",
       [](ViewerOrderBehind& f) {
         f.Key(Qt::Key_F, Qt::ControlModifier);
         EXPECT_TRUE(f.V().SearchBar()->isVisible());
         QTest::keyClicks(f.V().SearchBox(), "jose");
         QTest::keyClick(f.V().SearchBox(), Qt::Key_Return);
         // the work it stopped is told of, not dropped without a word
         EXPECT_EQ(f.V().ToolsNote()->text().toStdString(),
                   "A ordenação, o filtro ou o resumo em curso foi cancelado pela procura; a "
                   "grade ficou como estava.");
       },
       false},
      {"another file",
       [](ViewerOrderBehind& f) {
         f.dataAnswer = f.Write("d2.txt", ManyRows(2000));
         QTest::mouseClick(f.V().OpenOtherButton(), Qt::LeftButton);
       },
       false},
      {"the page left and entered again",
       [](ViewerOrderBehind& f) {
         QTabBar* tabs = f.w->PageControl1->findChild<QTabBar*>();
         QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
         f.ClickToolbar(f.w->TBXItem5);
       },
       false},
      {"the window closed",
       [](ViewerOrderBehind& f) {
         f.w->close();
         f.w.reset();
       },
       false},
  };
  for (const bool summary : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Name << (summary ? " (summary)" : " (sort)"));
      if (!w) WindowFixture::SetUp();
      ASSERT_TRUE(Enter(kLayout, ManyRows(3000)));
      V().OrderAtOnceRows = 0;
      V().OrderThreads = 3;
      V().OrderPartRows = 50;
      const QStringList fileOrder = Column(G0(), 0);
      Slow(10);
      if (summary) {
        ClickCell(G0(), ColumnOf("V"), 1);
        QTest::mouseClick(V().SummaryButton(), Qt::LeftButton);
      } else {
        ClickTitle(G0(), ColumnOf("V"));
      }
      ASSERT_TRUE(V().Ordering());
      QTest::qWait(30);
      std::set<pid_t> ran;
      {
        const std::lock_guard<std::mutex> lock(tidsMutex);
        ran = tids;
      }
      EXPECT_FALSE(ran.empty());
      c.Act(*this);
      EXPECT_FALSE(Alive(ran));
      if (!w) continue;
      EXPECT_TRUE(WaitShown());
      EXPECT_FALSE(WorkerAlive());
      EXPECT_FALSE(V().ToolsNote()->text().contains("%")) << V().ToolsNote()->text().toStdString();
      EXPECT_FALSE(V().Summary()->isVisible());
      if (c.Sorted) {
        V().OnOrderPartForTesting = nullptr;
        EXPECT_EQ(Column(G0(), 0), WalkSort(*this, ColumnOf("NOME"), false));
      } else if (Grids().size() == 1 && G0()->RowCount() == 3001) {
        EXPECT_EQ(Column(G0(), 0), fileOrder);
        EXPECT_FALSE(V().TitleBars()[0]->text().contains("ordenada"));
      }
      EXPECT_TRUE(errors.empty());
      TearDown();
      errors.clear();
      tids.clear();
    }
}

}  // namespace
}  // namespace ravelin::test
