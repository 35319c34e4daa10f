// The viewer page as a reader looks at it: short grids show every row, long
// ones a screenful at least and the height left by their share of the
// lines; the problems list takes a share of the window and its bar sizes
// it; the export dialog names its formats in the window's words.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QScrollArea>
#include <QTest>

#include "dataviewer.h"
#include "problemlist.h"
#include "text/fileio.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

// The sample's T and U lines `copies` times over, between its headers and
// trailers.
std::string RepeatedSample(int copies) {
  const std::string sample = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < sample.size();) {
    const std::size_t end = sample.find('\n', at);
    lines.push_back(sample.substr(at, end - at + 1));
    at = end + 1;
  }
  std::string out = lines[0] + lines[1];
  for (int k = 0; k < copies; ++k)
    for (std::size_t i = 2; i <= 7; ++i) out += lines[i];
  return out + lines[8] + lines[9];
}

class ViewerPage : public WindowFixture {
 protected:
  void EnterSample(const std::string& data, int width, int height) {
    w->resize(width, height);
    Write("l.rvl", ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
    dataAnswer = Write("d.ret", data);
    OpenByToolbar("l.rvl");
    ClickToolbar(w->TBXItem5);  // Visualizar
    ASSERT_EQ(w->PageControl1->currentIndex(), 1);
    QApplication::processEvents();  // laid out, as the user sees it
  }
  // Rows of `g` (its title row too) whose whole height the grid shows.
  static int WholeRowsShown(TPalGrid* g) {
    int n = 0;
    for (int r = 0; r < g->RowCount(); ++r) {
      const QRect cell = g->CellRect(1, r);
      if (!cell.isEmpty() && cell.bottom() < g->viewport()->height()) ++n;
    }
    return n;
  }
};

TEST_F(ViewerPage, ShortGridsShowEveryRowWholeAndNoBandBelow) {
  EnterSample(ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret"), 1280, 800);
  // then narrower: grids whose columns no longer fit take a scroll bar
  for (const QSize size : {QSize(1280, 800), QSize(800, 600), QSize(1280, 800)}) {
    SCOPED_TRACE(size.width());
    w->resize(size);
    QApplication::processEvents();
    QApplication::processEvents();  // the heights follow the width
    for (TPalGrid* g : Grids()) {
      SCOPED_TRACE(g->toolTip().toStdString());
      // the T and U grids' third row was cut by the lines between rows
      EXPECT_EQ(WholeRowsShown(g), g->RowCount());
      // and a grid of one row kept an empty band for a scroll bar it had not
      const int below = g->viewport()->height() - g->CellRect(1, g->RowCount() - 1).bottom();
      EXPECT_LE(below, g->GridLineWidth() + 2);
    }
  }
}

TEST_F(ViewerPage, LongGridsShowAScreenfulAndTakeTheHeightLeftByTheirShare) {
  EnterSample(RepeatedSample(300), 1280, 800);
  ASSERT_EQ(Grids().size(), 6u);
  TPalGrid* t = Grids()[2];
  TPalGrid* u = Grids()[3];
  ASSERT_EQ(t->RowCount(), 1 + 900);
  // a screenful each, not three rows
  EXPECT_GE(WholeRowsShown(t), 1 + 8);
  EXPECT_GE(WholeRowsShown(u), 1 + 8);
  // the short ones all of theirs
  EXPECT_EQ(WholeRowsShown(Grids()[0]), 2);
  EXPECT_EQ(WholeRowsShown(Grids()[5]), 2);
  // a taller window: the long grids grow with it, alike
  const int before = t->height();
  w->resize(1280, 1100);
  QApplication::processEvents();
  EXPECT_GT(t->height(), before);
  EXPECT_NEAR(t->height(), u->height(), 2);
}

// The kDated layout of the reader's tests: header, details with a date,
// trailer.
const std::string kDated =
    "LINEID=\"0\",LINENAME=\"CABECALHO\",CLASS=0,GROUP=\"\",LINESIZE=5,TEXT=\"0\";SIZE=1;"
    "OBSERV=\"\",FIELD=BANCO;SIZE=4;FORMAT=A;OBSERV=\"\"\r\n"
    "LINEID=\"1\",LINENAME=\"DETALHE\",CLASS=1,GROUP=\"\",LINESIZE=13,TEXT=\"1\";SIZE=1;"
    "OBSERV=\"\",FIELD=NUM;SIZE=4;FORMAT=A;OBSERV=\"\",FIELD=VENC;SIZE=8;FORMAT=D;OBSERV=\"\"\r\n"
    "LINEID=\"9\",LINENAME=\"TRAILER\",CLASS=2,GROUP=\"\",LINESIZE=5,TEXT=\"9\";SIZE=1;"
    "OBSERV=\"\",FIELD=QTD;SIZE=4;FORMAT=A;OBSERV=\"\"\r\n";

std::string WithBadDates(int bad) {
  std::string data = "0BANK\r\n";
  for (int i = 0; i < 60; ++i)
    data += "10001" + std::string(i < bad ? "99999999" : "01022020") + "\r\n";
  return data + "90008\r\n";
}

TEST_F(ViewerPage, TheProblemsListTakesAShareOfTheWindowAndItsBarSizesIt) {
  w->resize(1000, 760);
  ASSERT_TRUE(Enter(kDated, WithBadDates(20)));
  QListWidget* list = w->Viewer().Problems();
  TProblemsBar* bar = w->Viewer().ProblemsBar();
  ASSERT_NE(bar, nullptr);
  QApplication::processEvents();
  ASSERT_TRUE(list->isVisible());
  ASSERT_TRUE(bar->isVisible());
  EXPECT_TRUE(bar->text().startsWith("20 problemas")) << bar->text().toStdString();
  const int row = list->sizeHintForRow(0);
  // ten of its items, not three, and no more than a third of the window
  EXPECT_GE(list->height(), 10 * row);
  EXPECT_LE(list->height(), w->height() / 3);
  // the bar dragged up 90 pixels: so much taller; down again: shorter
  const int before = list->height();
  const QPoint at = bar->rect().center();
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseMove(bar, at - QPoint(0, 45));
  QTest::mouseMove(bar, at - QPoint(0, 90));
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, at - QPoint(0, 90));
  EXPECT_EQ(list->height(), before + 90);
  const QPoint now = bar->rect().center();
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, now);
  QTest::mouseMove(bar, now + QPoint(0, 40));
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, now + QPoint(0, 40));
  EXPECT_EQ(list->height(), before + 50);
  // never to nothing
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, now);
  QTest::mouseMove(bar, now + QPoint(0, 2000));
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, now + QPoint(0, 2000));
  EXPECT_GE(list->height(), row);
  // one problem: one line; none: the bar goes with the list
  ASSERT_TRUE(w->PageControl1->ChangePage(0));
  dataAnswer = Write("one.txt", WithBadDates(1));
  ClickToolbar(w->TBXItem5);
  QApplication::processEvents();
  EXPECT_TRUE(bar->text().startsWith("1 problema")) << bar->text().toStdString();
  ASSERT_TRUE(w->PageControl1->ChangePage(0));
  dataAnswer = Write("none.txt", WithBadDates(0));
  ClickToolbar(w->TBXItem5);
  QApplication::processEvents();
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(bar->isVisible());
}

TEST_F(ViewerPage, TheExportDialogNamesItsFormatsInTheWindowsWords) {
  saveDefault.clear();  // the user cancels the dialog
  EnterSample(ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret"), 1000, 760);
  QTest::mouseClick(w->Viewer().ExportButton(), Qt::LeftButton);
  ASSERT_EQ(saveDialogs.size(), 1u);
  const QStringList entries = saveDialogs[0][1].split(";;");
  ASSERT_EQ(entries.size(), 4);
  const char* types[] = {"(*.jsonl)", "(*.csv)", "(*.xlsx)", "(*.sqlite)"};
  const char* names[] = {"JSON Lines", "CSV", "Planilha Excel", "Banco SQLite"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(entries[i].toStdString());
    EXPECT_TRUE(entries[i].startsWith(names[i]));
    EXPECT_TRUE(entries[i].endsWith(types[i]));
    // what the command line's help says of its options is not the window's
    EXPECT_FALSE(entries[i].contains("--"));
    EXPECT_FALSE(entries[i].contains("ARQUIVO"));
    EXPECT_FALSE(entries[i].contains("PASTA"));
    EXPECT_FALSE(entries[i].contains(QString::fromUtf8("saída padrão")));
  }
}

}  // namespace
}  // namespace ravelin::test
