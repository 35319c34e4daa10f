// The viewer's search behind the window: the same matches in the same file
// order as a walk over every cell of the grids, however many threads and
// parts it runs on; F3 moves once its match is certain; whatever changes or
// frees the rows stops it first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTabBar>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <random>
#include <thread>

#include "dataviewer.h"
#include "text/fileio.h"
#include "viewerrows.h"
#include "viewersearch.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

// The sample return file with its six detail lines repeated `copies` times:
// a T and a U line in turn, their sequence numbers running on, and the
// payer's name varied (one of four holds "CONCEIÇÃO", one "CONCEICAO").
std::string ManySample(int copies) {
  const std::string sample =
      ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < sample.size();) {
    const std::size_t end = sample.find('\n', at);
    lines.push_back(sample.substr(at, end - at + 1));
    at = end + 1;
  }
  const std::string name = "JOS\xC9 DA CONCEI\xC7\xC3O";  // Windows-1252
  const std::string names[] = {name, "MARIA CONCEICAO  ", "JOSE DA SILVA    ",
                               "ANA PE\xC7" "ANHA       "};
  std::string out = lines[0] + lines[1];
  int seq = 0;
  for (int k = 0; k < copies; ++k)
    for (std::size_t i = 2; i <= 7; ++i) {
      std::string line = lines[i];
      char buf[8];
      std::snprintf(buf, sizeof buf, "%05d", ++seq % 100000);
      line.replace(8, 5, buf);
      if (const std::size_t at = line.find(name); at != std::string::npos)
        line.replace(at, name.size(), names[(static_cast<std::size_t>(k) + i) % 4]);
      out += line;
    }
  return out + lines[8] + lines[9];
}

// The matches as a walk over every cell the grids show finds them, in file
// order: what the search must give.
std::vector<TSearchMatch> Walk(TDataViewer& v, const TViewerQuery& q, TPalGrid* only = nullptr) {
  const TViewerMatcher matcher(q);
  std::vector<TSearchMatch> out;
  const auto grids = v.Grids();
  for (std::size_t gi = 0; gi < grids.size(); ++gi) {
    TPalGrid* g = grids[gi];
    if (only && g != only) continue;
    for (int r = g->FixedRows(); r < g->RowCount(); ++r) {
      const std::int64_t line = g->Cells(0, r).toLongLong();
      for (int c = g->FixedCols(); c < g->ColCount(); ++c)
        if (matcher.Matches(g->CellUtf8(c, r))) out.push_back({line, int(gi), r, c});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TSearchMatch& a, const TSearchMatch& b) { return a.Line < b.Line; });
  return out;
}

std::vector<TSearchGrid> GridsOf(TDataViewer& v) {
  std::vector<TSearchGrid> out;
  const auto shown = v.ShownGrids();
  for (std::size_t gi = 0; gi < shown.size(); ++gi)
    if (shown[gi].Shown > 0 && !shown[gi].Rows->FilteredEmpty())
      out.push_back({shown[gi].Rows, int(gi), shown[gi].Shown, v.Grids()[gi]->ColCount()});
  return out;
}

TSearchMatch Edge(bool first) {
  TSearchMatch m;
  m.Line = first ? INT64_MIN : INT64_MAX;
  m.Grid = m.Row = m.Col = first ? INT_MIN : INT_MAX;
  return m;
}

class ViewerSearch : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    w->resize(1000, 760);
  }
  void TearDown() override {
    if (w) w->Viewer().OnSearchPartForTesting = nullptr;
    WindowFixture::TearDown();
  }
  // The sample layout and `copies` of its details, entered from the toolbar.
  void EnterMany(int copies) {
    const std::string layout = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
    Write("l.rvl", layout);
    dataAnswer = Write("d.ret", ManySample(copies));
    OpenByToolbar("l.rvl");
    ClickToolbar(w->TBXItem5);  // Visualizar
    ASSERT_EQ(w->PageControl1->currentIndex(), 1);
    ASSERT_EQ(Grids().size(), 6u);
    QApplication::processEvents();
  }
  // Every search of the viewer on threads, in small parts, F3 not waiting.
  void Behind(int threads, std::size_t partRows) {
    TDataViewer& v = w->Viewer();
    v.SearchThreads = threads;
    v.SearchPartRows = partRows;
    v.SearchAtOnceRows = 0;
    v.SearchWaitMs = 0;
  }
  // Each part the search's threads finish costs them this long more.
  void Slow(int ms) {
    w->Viewer().OnSearchPartForTesting = [ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
  }
  void Search(const char* text, bool whole = false) {
    Key(Qt::Key_F, Qt::ControlModifier);
    if (w->Viewer().SearchWholeCell()->isChecked() != whole)
      QTest::mouseClick(w->Viewer().SearchWholeCell(), Qt::LeftButton);
    w->Viewer().SearchBox()->setFocus();
    w->Viewer().SearchBox()->selectAll();
    QTest::keyClicks(w->Viewer().SearchBox(), text);
    Key(Qt::Key_Return);
  }
  bool WaitDone(int ms = 20000) {
    QElapsedTimer t;
    t.start();
    // and the window told of its end (the threads' last cue)
    while ((w->Viewer().Searching() || Count().contains("rocurando")) && t.elapsed() < ms)
      QTest::qWait(5);
    return !w->Viewer().Searching();
  }
  // The cell the viewer is on, as a match.
  TSearchMatch Here() {
    TSearchMatch m;
    TPalGrid* g = w->Viewer().CurrentGrid();
    if (!g) return m;
    const auto grids = Grids();
    m.Grid = int(std::find(grids.begin(), grids.end(), g) - grids.begin());
    m.Row = g->Row();
    m.Col = g->Col();
    m.Line = g->Cells(0, g->Row()).toLongLong();
    return m;
  }
  QString Count() { return w->Viewer().MatchCount()->text(); }
};

void ExpectSame(const TSearchMatch& a, const TSearchMatch& b) {
  EXPECT_EQ(std::make_tuple(a.Line, a.Grid, a.Row, a.Col),
            std::make_tuple(b.Line, b.Grid, b.Row, b.Col));
}

// Engine: every match, both ways, on one to eight threads, in parts of one
// row to all of them, in file order and with a grid sorted; and an answer
// given while the search runs is never one the whole search would not give.
TEST_F(ViewerSearch, TheMatchesAreTheWalksInFileOrderOnAnyThreadsAndParts) {
  EnterMany(300);
  TDataViewer& v = w->Viewer();
  struct Query {
    const char* Text;
    bool Whole, Exact;
  } queries[] = {{"06", true, false},            // T and U lines in turn
                 {"conceicao", false, false},    // accents aside
                 {"CONCEI\xC3\x87\xC3\x83O", false, true},  // UTF-8, as typed
                 {"0", false, false}};           // many in one row
  struct Run {
    int Threads;
    std::size_t Part;
    bool AtOnce;
  } runs[] = {{1, 1 << 20, true}, {1, 7, false}, {3, 1, false}, {4, 97, false}, {8, 500, false}};
  for (bool sorted : {false, true}) {
    if (sorted) {
      // the T grid by payer's name, descending: its rows in another order
      TPalGrid* t = Grids()[2];
      int col = -1;
      for (int c = 0; c < t->ColCount(); ++c)
        if (t->Cells(c, 0) == "NOME_SACADO") col = c;
      ASSERT_GT(col, 0);
      v.SortGrid(*t, col);
      v.SortGrid(*t, col);
    }
    for (const Query& q : queries) {
      TViewerQuery query;
      query.Text = q.Text;
      query.WholeCell = q.Whole;
      query.ExactCase = q.Exact;
      const std::vector<TSearchMatch> walk = Walk(v, query);
      ASSERT_FALSE(walk.empty()) << q.Text;
      for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message() << (sorted ? "sorted " : "") << q.Text << " threads "
                                        << run.Threads << " part " << run.Part);
        TViewerSearch::Options o;
        o.Threads = run.Threads;
        o.PartRows = run.Part;
        o.AtOnce = run.AtOnce;
        o.FromLine = 700;
        TViewerSearch s(v.File().get(), GridsOf(v), query, o);
        while (!s.Done()) s.WaitForMore(100);
        EXPECT_FALSE(s.FileChanged());
        EXPECT_EQ(s.Found(), walk.size());
        EXPECT_DOUBLE_EQ(s.Progress(), 1.0);
        std::vector<TSearchMatch> forward, back;
        TSearchMatch m;
        for (TSearchMatch from = Edge(true);
             s.Find(from, true, forward.empty(), m) == TViewerSearch::TAnswer::Found; from = m)
          forward.push_back(m);
        for (TSearchMatch from = Edge(false);
             s.Find(from, false, back.empty(), m) == TViewerSearch::TAnswer::Found; from = m)
          back.push_back(m);
        std::reverse(back.begin(), back.end());
        ASSERT_EQ(forward.size(), walk.size());
        ASSERT_EQ(back.size(), walk.size());
        for (std::size_t i = 0; i < walk.size(); i += 1 + walk.size() / 200) {
          ExpectSame(forward[i], walk[i]);
          ExpectSame(back[i], walk[i]);
          EXPECT_EQ(s.IndexOf(walk[i]), std::optional<std::size_t>(i));
        }
        EXPECT_TRUE(std::equal(forward.begin(), forward.end(), walk.begin()));
      }
      // While it runs, slowed: what it answers is the whole search's answer.
      std::atomic<int> parts{0};
      TViewerSearch::Options o;
      o.Threads = 3;
      o.PartRows = 40;
      o.OnPart = [&parts] {
        ++parts;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      };
      TViewerSearch s(v.File().get(), GridsOf(v), query, o);
      std::mt19937 random(7);
      int certain = 0;
      while (!s.Done()) {
        const TSearchMatch from = walk[random() % walk.size()];
        const bool forward = random() % 2 == 0;
        TSearchMatch got;
        if (s.Find(from, forward, false, got) != TViewerSearch::TAnswer::Found) continue;
        ++certain;
        auto it = forward ? std::upper_bound(walk.begin(), walk.end(), from)
                          : std::lower_bound(walk.begin(), walk.end(), from);
        if (forward) {
          ASSERT_NE(it, walk.end());
          ExpectSame(got, *it);
        } else {
          ASSERT_NE(it, walk.begin());
          ExpectSame(got, *(it - 1));
        }
      }
      EXPECT_GT(certain, 0);
    }
  }
}

// Through the window: F3 from a row near the end, on four threads in small
// parts, goes through the matches as a walk of the cells orders them, with
// the count and the word when it goes round; Shift+F3 back again.
TEST_F(ViewerSearch, F3GoesThroughTheMatchesFoundBehindTheWindowInFileOrder) {
  EnterMany(400);
  Behind(4, 97);
  TViewerQuery query;
  query.Text = "06";
  query.WholeCell = true;
  const std::vector<TSearchMatch> walk = Walk(w->Viewer(), query);
  ASSERT_EQ(walk.size(), 2400u);  // MOVIMENTO of each T and U line
  // the third U line from the end
  TPalGrid* u = Grids()[3];
  u->FocusCell(1, u->RowCount() - 3, true);
  ClickCell(u, 1, u->Row());
  const std::int64_t from = u->Cells(0, u->Row()).toLongLong();
  Search("06", true);
  ASSERT_TRUE(WaitDone());
  std::size_t at = std::size_t(std::lower_bound(walk.begin(), walk.end(), TSearchMatch{from, INT_MIN, INT_MIN, INT_MIN}) - walk.begin());
  ExpectSame(Here(), walk[at]);
  EXPECT_EQ(Count(), QString("%1 de 2.400").arg(QLocale().toString(qulonglong(at + 1))));
  while (at + 1 < walk.size()) {
    Key(Qt::Key_F3);
    ExpectSame(Here(), walk[++at]);
  }
  EXPECT_EQ(Count(), "2.400 de 2.400");
  Key(Qt::Key_F3);
  ExpectSame(Here(), walk[0]);
  EXPECT_EQ(Count(), QString::fromUtf8("1 de 2.400 (recomeçou do início)"));
  Key(Qt::Key_F3, Qt::ShiftModifier);
  ExpectSame(Here(), walk.back());
  EXPECT_EQ(Count(), QString::fromUtf8("2.400 de 2.400 (recomeçou do fim)"));
  EXPECT_TRUE(errors.empty());
}

// While a slow search runs the window says so and goes on; F3 lands on its
// match as soon as that one is certain, before the search has ended; the
// count then says where it stands.
TEST_F(ViewerSearch, F3LandsAsSoonAsItsMatchIsCertainAndTheCountSaysSearching) {
  EnterMany(400);
  Behind(1, 64);
  Slow(10);  // about 40 parts: 0.4 s or more
  TViewerQuery query;
  query.Text = "conceicao";
  const std::vector<TSearchMatch> walk = Walk(w->Viewer(), query);
  ASSERT_FALSE(walk.empty());
  TPalGrid* t = Grids()[2];
  t->FocusCell(1, 300, true);  // scrolled to it
  ClickCell(t, 1, 300);
  const std::int64_t from = t->Cells(0, 300).toLongLong();
  const TSearchMatch want =
      *std::lower_bound(walk.begin(), walk.end(), TSearchMatch{from, INT_MIN, INT_MIN, INT_MIN});
  Search("conceicao");
  EXPECT_TRUE(w->Viewer().Searching());
  EXPECT_TRUE(Count().contains("rocurando")) << Count().toStdString();
  // the window takes keys meanwhile: the grid is scrolled and the move made
  QElapsedTimer waited;
  waited.start();
  bool landedEarly = false;
  while (waited.elapsed() < 20000) {
    QTest::qWait(2);
    const TSearchMatch here = Here();
    if (here.Line == want.Line && here.Col == want.Col) {
      landedEarly = w->Viewer().Searching();
      break;
    }
  }
  ExpectSame(Here(), want);
  EXPECT_TRUE(landedEarly);
  EXPECT_TRUE(Count().contains(QString::fromUtf8("até agora"))) << Count().toStdString();
  ASSERT_TRUE(WaitDone());
  const auto index = std::size_t(std::find(walk.begin(), walk.end(), want) - walk.begin());
  EXPECT_EQ(Count(), QString("%1 de %2").arg(QLocale().toString(qulonglong(index + 1)),
                                              QLocale().toString(qulonglong(walk.size()))));
  EXPECT_TRUE(errors.empty());
}

// Whatever frees, reorders or replaces the rows a search reads stops it
// first (the sanitizer build tells a thread that outlived them), and the
// search after it finds what a walk of the rows as they now stand finds.
TEST_F(ViewerSearch, WhatChangesTheRowsStopsASearchFirst) {
  struct Case {
    const char* Name;
    std::function<void(ViewerSearch&)> Act;
    bool Again;  // a search afterwards finds the walk's matches
  } cases[] = {
      {"Esc", [](ViewerSearch& f) { f.Key(Qt::Key_Escape); }, true},
      {"another word", [](ViewerSearch& f) { QTest::keyClicks(f.w->Viewer().SearchBox(), "x"); },
       true},
      {"a click on a title sorts",
       [](ViewerSearch& f) { ClickTitle(f.Grids()[2], 4); }, true},
      {"a filter",
       [](ViewerSearch& f) {
         ClickCell(f.Grids()[2], 3, 1);  // SEQUENCIAL
         f.w->Viewer().FilterBox()->setFocus();
         QTest::keyClicks(f.w->Viewer().FilterBox(), "1");
         f.Key(Qt::Key_Return);
       },
       true},
      {"another file",
       [](ViewerSearch& f) {
         f.dataAnswer = f.Write("d2.ret", ManySample(50));
         QTest::mouseClick(f.w->Viewer().OpenOtherButton(), Qt::LeftButton);
       },
       true},
      {"the page left and entered again",
       [](ViewerSearch& f) {
         QTabBar* tabs = f.w->PageControl1->findChild<QTabBar*>();
         QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
         f.dataAnswer = f.Write("d3.ret", ManySample(60));
         f.ClickToolbar(f.w->TBXItem5);
       },
       true},
      {"the window closed",
       [](ViewerSearch& f) {
         f.w->close();
         f.w.reset();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!w) WindowFixture::SetUp();
    EnterMany(300);
    Behind(2, 50);
    Slow(5);
    ClickCell(Grids()[2], 1, 1);
    Search("0");
    ASSERT_TRUE(w->Viewer().Searching());
    c.Act(*this);
    if (!w) continue;
    EXPECT_FALSE(w->Viewer().Searching());
    EXPECT_FALSE(Count().contains("procurando")) << Count().toStdString();
    if (c.Again) {
      w->Viewer().OnSearchPartForTesting = nullptr;
      TViewerQuery query;
      query.Text = "conceicao";
      const std::vector<TSearchMatch> walk = Walk(w->Viewer(), query);
      ASSERT_FALSE(walk.empty());
      TPalGrid* first = Grids()[0];
      ClickCell(first, 1, 1);
      Search("conceicao");
      ASSERT_TRUE(WaitDone());
      ExpectSame(Here(), walk[0]);
      EXPECT_EQ(Count(), QString("1 de %1").arg(QLocale().toString(qulonglong(walk.size()))));
    }
    EXPECT_TRUE(errors.empty());
    TearDown();
    errors.clear();
  }
}

// The data file rewritten while a search reads it: the search stops, the
// count says why and the page says the grids no longer show its values.
TEST_F(ViewerSearch, AFileChangedOnDiskWhileSearchedStopsTheSearchAndSaysSo) {
  EnterMany(300);
  Behind(2, 50);
  Slow(5);
  ClickCell(Grids()[2], 1, 1);
  Search("0");
  ASSERT_TRUE(w->Viewer().Searching());
  // the same file, shorter: its later lines are no longer there
  std::ofstream(Path("d.ret").toStdString(), std::ios::binary | std::ios::trunc) << "0";
  ASSERT_TRUE(WaitDone());
  EXPECT_TRUE(Count().contains("mudou")) << Count().toStdString();
  QTest::qWait(5);
  ASSERT_NE(w->Viewer().ChangedNote(), nullptr);
  EXPECT_TRUE(w->Viewer().ChangedNote()->isVisible());
  // and another search finds nothing in what the grids no longer show
  Key(Qt::Key_F3);
  ASSERT_TRUE(WaitDone());
  EXPECT_EQ(Count(), "Nada encontrado");
}

// A text in nearly every cell of a large file would take more memory than
// the machine has: past the bound the search stops and says so; the window
// stays where it was.
TEST_F(ViewerSearch, PastItsBoundASearchStopsAndAsksForALongerText) {
  EnterMany(300);
  for (bool behind : {true, false}) {
    SCOPED_TRACE(behind ? "on threads" : "at once");
    if (behind) Behind(3, 50);
    else w->Viewer().SearchAtOnceRows = 1 << 30;
    w->Viewer().SearchMaxMatches = 100;
    ClickCell(Grids()[2], 1, 1);
    const TSearchMatch before = Here();
    Search(behind ? "0" : "00");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Count(), QString::fromUtf8("Mais de 100 ocorrências: procure um texto mais longo"));
    ExpectSame(Here(), before);
    Key(Qt::Key_F3);
    EXPECT_FALSE(w->Viewer().Searching());
    EXPECT_TRUE(Count().startsWith("Mais de 100")) << Count().toStdString();
    // a text found fewer times is found whole
    w->Viewer().SearchMaxMatches = 10'000'000;
    Search("conceicao");
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Count().startsWith("1 de ")) << Count().toStdString();
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace ravelin::test
