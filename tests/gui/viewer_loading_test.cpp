// The viewer reads a file on threads of its own (the reading, the reader's
// workers, the line check beside them): whatever the threads, the page
// shows the same grids, rows, values, widths and problems; a cancel or a
// close in the middle keeps what was read and leaves no thread behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <string>

#include "dataviewer.h"
#include "fedit.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

// A header, details of a number and a date, a trailer.
const std::string kDatedLayout =
    "LINEID=\"0\",LINENAME=\"CABECALHO\",CLASS=0,GROUP=\"\",LINESIZE=5,TEXT=\"0\";SIZE=1;"
    "OBSERV=\"\",FIELD=BANCO;SIZE=4;FORMAT=A;OBSERV=\"\"\r\n"
    "LINEID=\"1\",LINENAME=\"DETALHE\",CLASS=1,GROUP=\"\",LINESIZE=13,TEXT=\"1\";SIZE=1;"
    "OBSERV=\"\",FIELD=NUM;SIZE=4;FORMAT=A;OBSERV=\"\",FIELD=VENC;SIZE=8;FORMAT=D;OBSERV=\"\"\r\n"
    "LINEID=\"9\",LINENAME=\"TRAILER\",CLASS=2,GROUP=\"\",LINESIZE=5,TEXT=\"9\";SIZE=1;"
    "OBSERV=\"\",FIELD=QTD;SIZE=4;FORMAT=A;OBSERV=\"\"\r\n";

// `details` details over many batches of the reader, some of them broken:
// dates that are none (lines 7 and 20001), a line two bytes short (30002),
// a line ended by a lone CR inside its bytes (40003), and values of
// different widths (a NUM of blanks and letters now and then).
std::string MixedData(int details) {
  std::string data = "0BANK\r\n";
  data.reserve(static_cast<std::size_t>(details) * 15 + 16);
  for (int i = 0; i < details; ++i) {
    const int line = i + 2;
    char num[8];
    std::snprintf(num, sizeof num, "%04d", line % 10000);
    std::string n = num;
    if (line % 997 == 0) n = "  AB";
    if (line % 1543 == 0) n = "WWWW";
    if (line == 7 || line == 20001)
      data += "1" + n + "31132020\r\n";
    else if (line == 30002)
      data += "1" + n + "010220\r\n";
    else if (line == 40003)
      data += "1" + n + "01\r";
    else
      data += "1" + n + "01022020\r\n";
  }
  return data + "90008\r\n";
}

// The process's threads but Qt's own pool (which grows and shrinks as Qt
// pleases): the viewer's threads have the program's name.
int ThreadsRunning() {
  int n = 0;
  const QString tasks = QStringLiteral("/proc/self/task");
  for (const QString& t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks + "/" + t + "/comm");
    if (comm.open(QIODevice::ReadOnly) && !comm.readAll().startsWith("Thread (pooled)")) ++n;
  }
  return n;
}

class ViewerThreads : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    w->Viewer().FirstScreenMs = 0;
  }
  void TearDown() override {
    if (w) {
      w->Viewer().OnPumpForTesting = nullptr;
      w->Viewer().OnProgressForTesting = nullptr;
    }
    WindowFixture::TearDown();
  }
  // Everything the page shows of the file, as text.
  QStringList Shown() {
    QStringList out;
    TDataViewer& v = w->Viewer();
    for (TPalGrid* g : Grids()) {
      out << QStringLiteral("grid %1 rows %2 cols %3")
                 .arg(g->toolTip())
                 .arg(g->RowCount())
                 .arg(g->ColCount());
      QStringList widths;
      for (int c = 0; c < g->ColCount(); ++c) widths << QString::number(g->ColWidths(c));
      out << widths.join(QLatin1Char(' '));
      for (int r = 0; r < g->RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < g->ColCount(); ++c) row << g->Cells(c, r);
        out << row.join(QLatin1Char('|'));
      }
    }
    for (int i = 0; i < v.Problems()->count(); ++i) out << v.Problems()->item(i)->text();
    out << QStringLiteral("failed %1").arg(v.FailedLines());
    for (QLabel* note : {v.LineWarning(), v.FailedNote(), v.PartialNote(), v.CheckCancelledNote()})
      out << (note ? note->text() : QStringLiteral("-"));
    return out;
  }
  // Reads dataAnswer again through "Abrir outro arquivo", as the user does.
  void ReadAgain() { QTest::mouseClick(w->Viewer().OpenOtherButton(), Qt::LeftButton); }
};

TEST_F(ViewerThreads, TheSameGridsRowsAndProblemsWhateverTheThreads) {
  ASSERT_TRUE(Enter(kDatedLayout, MixedData(50000)));
  ASSERT_TRUE(errors.empty()) << errors.front();
  struct Case {
    const char* name;
    int workers;
    bool lockstep;  // each step at a turn of the window
  };
  const Case cases[] = {
      {"every line on the reading's thread", 0, false},
      {"several workers", 4, false},
      {"as many workers as the machine gives", -1, false},
      {"several workers, step by step", 3, true},
  };
  QStringList reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->Viewer().ReaderWorkers = c.workers;
    if (c.lockstep) w->Viewer().OnPumpForTesting = [] {};
    ReadAgain();
    w->Viewer().OnPumpForTesting = nullptr;
    ASSERT_TRUE(errors.empty()) << errors.front();
    const QStringList shown = Shown();
    if (reference.isEmpty()) {
      reference = shown;
      // what the file holds: four lines left out, each listed, the line
      // check's shifted lines told, the rest read
      ASSERT_EQ(Grids().size(), 3u);
      EXPECT_EQ(w->Viewer().FailedLines(), 4);
      EXPECT_EQ(Grids()[1]->RowCount(), 1 + 50000 - 4);
      EXPECT_EQ(Grids()[2]->Cells(0, 1), QString::number(50000 + 2));
      ASSERT_NE(w->Viewer().LineWarning(), nullptr);
      EXPECT_TRUE(w->Viewer().LineWarning()->text().contains("linha 30002"));
      EXPECT_TRUE(reference.join('\n').contains("linha 40003"));
      EXPECT_TRUE(reference.join('\n').contains("|WWWW|"));
      continue;
    }
    ASSERT_EQ(shown.size(), reference.size());
    for (int i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i], reference[i]) << "at " << i;
  }
}

TEST_F(ViewerThreads, ACancelDuringALongLoadKeepsWhatWasReadAndNoThreadStays) {
  ASSERT_TRUE(Enter(kDatedLayout, MixedData(10)));
  const int before = ThreadsRunning();
  dataAnswer = Write("big.txt", MixedData(300000));
  w->Viewer().ProgressDelayMs = 0;
  int pumps = 0, shownRows = 0;
  bool threadsWhileReading = false;
  w->Viewer().OnPumpForTesting = [&] {
    TDataViewer& v = w->Viewer();
    if (!v.ShownEarly() || v.Grids().size() < 2 || ++pumps != 3) return;
    threadsWhileReading = ThreadsRunning() > before;
    shownRows = v.Grids()[1]->RowCount();
    QTest::mouseClick(v.CancelButton(), Qt::LeftButton);
  };
  ReadAgain();
  w->Viewer().OnPumpForTesting = nullptr;
  EXPECT_TRUE(threadsWhileReading);
  EXPECT_TRUE(w->Viewer().Partial());
  ASSERT_NE(w->Viewer().PartialNote(), nullptr);
  ASSERT_GE(Grids().size(), 2u);
  TPalGrid* g = Grids()[1];
  // what was read stays, whole: the rows shown and those read after them
  EXPECT_GE(g->RowCount(), shownRows);
  EXPECT_LT(g->RowCount(), 300000);
  EXPECT_EQ(g->Cells(0, 1), "2");
  EXPECT_EQ(g->Cells(2, g->RowCount() - 1), "01/02/2020");
  EXPECT_FALSE(w->Viewer().Loading());
  EXPECT_FALSE(w->Viewer().Progress()->isVisible());
  EXPECT_EQ(ThreadsRunning(), before);
  EXPECT_TRUE(errors.empty());
}

// Esc stops a reading as the Cancelar button does; once the reading is
// over, Esc is the search bar's again, even after a sort ran behind the
// window (its own Esc must not make the key mean two things).
TEST_F(ViewerThreads, EscStopsAReadingAndThenClosesTheSearchBar) {
  ASSERT_TRUE(Enter(kDatedLayout, MixedData(10)));
  const int before = ThreadsRunning();
  dataAnswer = Write("big.txt", MixedData(300000));
  w->Viewer().ProgressDelayMs = 0;
  int pumps = 0;
  w->Viewer().OnPumpForTesting = [&] {
    TDataViewer& v = w->Viewer();
    if (!v.ShownEarly() || v.Grids().size() < 2 || ++pumps != 3) return;
    ClickCell(v.Grids()[1], 1, 1);
    Key(Qt::Key_Escape);
  };
  ReadAgain();
  w->Viewer().OnPumpForTesting = nullptr;
  EXPECT_GE(pumps, 3);
  EXPECT_TRUE(w->Viewer().Partial());
  ASSERT_GE(Grids().size(), 2u);
  EXPECT_LT(Grids()[1]->RowCount(), 300000);
  EXPECT_EQ(ThreadsRunning(), before);
  // a sort behind the window, then another file
  w->Viewer().OrderAtOnceRows = 0;
  ClickCell(Grids()[1], 2, 0);
  for (int i = 0; i < 200 && w->Viewer().Ordering(); ++i) QTest::qWait(10);
  ASSERT_FALSE(w->Viewer().Ordering());
  dataAnswer = Write("small.txt", MixedData(50));
  ReadAgain();
  ASSERT_FALSE(w->Viewer().Loading());
  // Ctrl+F, a word, Esc: the bar closes
  ClickCell(Grids()[1], 1, 1);
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(w->Viewer().SearchBar()->isVisible());
  Type("x");
  Key(Qt::Key_Escape);
  EXPECT_FALSE(w->Viewer().SearchBar()->isVisible());
  EXPECT_FALSE(w->Viewer().Partial());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerThreads, ClosingTheWindowWhileTheLineCheckRunsStopsItAndCloses) {
  ASSERT_TRUE(Enter(kDatedLayout, MixedData(10)));
  const int before = ThreadsRunning();
  dataAnswer = Write("big.txt", MixedData(200000));
  w->Viewer().ProgressDelayMs = 0;
  bool closedWhileChecking = false, stillOpen = false;
  w->Viewer().OnPumpForTesting = [&] {
    TDataViewer& v = w->Viewer();
    if (closedWhileChecking || !v.ProgressNote()->text().startsWith("Conferindo")) return;
    closedWhileChecking = true;
    w->close();  // the window manager's close button
    stillOpen = w->isVisible();
  };
  ReadAgain();
  w->Viewer().OnPumpForTesting = nullptr;
  EXPECT_TRUE(closedWhileChecking);
  // the window stayed while the check used it, and goes once it stopped
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(w->Viewer().Loading());
  EXPECT_EQ(ThreadsRunning(), before);
  QApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerThreads, AFailureThatEndsTheReadingIsToldWithWhatTheCheckFound) {
  // A line of no known type after a short one: the reading ends there, and
  // the message names the short line the check found before it, as before
  // the check ran beside the reading.
  std::string data = "0BANK\r\n";
  for (int i = 0; i < 20000; ++i) data += i == 15000 ? "1000101022\r\n" : "1000101022020\r\n";
  data += "X0001\r\n90008\r\n";
  for (int workers : {0, 4}) {
    SCOPED_TRACE(workers);
    errors.clear();
    w->Viewer().ReaderWorkers = workers;
    if (w->PageControl1->currentIndex() != 0) ClickToolbar(w->TBXItem5);
    ASSERT_EQ(w->PageControl1->currentIndex(), 0);
    Write("l.rvl", kHeader + kDatedLayout);
    dataAnswer = Write("d.txt", data);
    OpenByToolbar("l.rvl");
    ClickToolbar(w->TBXItem5);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("linha 15002"), std::string::npos) << errors[0];
    EXPECT_TRUE(w->Viewer().Partial());
    ASSERT_GE(Grids().size(), 2u);
    EXPECT_GE(Grids()[1]->RowCount(), 15000);
  }
}

}  // namespace
}  // namespace ravelin::test
