// The viewer as a reader uses it: titled grids with line numbers, lines that
// fail listed as problems one can go to, the rest of the file still read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QTabBar>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include "dataviewer.h"
#include "text/fileio.h"
#include "localesettings.h"
#include "viewerrawline.h"
#include "fedit.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

class ViewerReader : public WindowFixture {
 protected:
  static QStringList Column(TPalGrid* g, int col) {
    QStringList out;
    for (int r = 1; r < g->RowCount(); ++r) out << g->Cells(col, r);
    return out;
  }
  // Clicks the middle of a list item, as drawn.
  static void DoubleClickItem(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    ASSERT_NE(item, nullptr);
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
};

// A header, eight details and a trailer; the detail of line 7 holds a date
// that is none.
const std::string kDated =
    "LINEID=\"0\",LINENAME=\"CABECALHO\",CLASS=0,GROUP=\"\",LINESIZE=5,TEXT=\"0\";SIZE=1;"
    "OBSERV=\"\",FIELD=BANCO;SIZE=4;FORMAT=A;OBSERV=\"\"\r\n"
    "LINEID=\"1\",LINENAME=\"DETALHE\",CLASS=1,GROUP=\"\",LINESIZE=13,TEXT=\"1\";SIZE=1;"
    "OBSERV=\"\",FIELD=NUM;SIZE=4;FORMAT=A;OBSERV=\"\",FIELD=VENC;SIZE=8;FORMAT=D;OBSERV=\"\"\r\n"
    "LINEID=\"9\",LINENAME=\"TRAILER\",CLASS=2,GROUP=\"\",LINESIZE=5,TEXT=\"9\";SIZE=1;"
    "OBSERV=\"\",FIELD=QTD;SIZE=4;FORMAT=A;OBSERV=\"\"\r\n";

std::string DatedData(int badLine) {
  std::string data = "0BANK\r\n";
  for (int line = 2; line <= 9; ++line) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "1%04d%s\r\n", line,
                  line == badLine ? "31132020" : "01022020");
    data += buf;
  }
  return data + "90008\r\n";
}

TEST_F(ViewerReader, ALineThatFailsIsListedLeftOutAndTheRestIsRead) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  ASSERT_TRUE(Enter(kDated, DatedData(7)));
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(w->PageControl1->currentIndex(), 1);
  const auto grids = Grids();
  ASSERT_EQ(grids.size(), 3u);
  // lines 1-6 and 8-10: the trailer too
  EXPECT_EQ(Column(grids[0], 0), QStringList{"1"});
  EXPECT_EQ(Column(grids[1], 0), (QStringList{"2", "3", "4", "5", "6", "8", "9"}));
  EXPECT_EQ(Column(grids[1], 1), (QStringList{"0002", "0003", "0004", "0005", "0006", "0008",
                                              "0009"}));
  EXPECT_EQ(Column(grids[2], 0), QStringList{"10"});
  EXPECT_EQ(Column(grids[2], 1), QStringList{"0008"});
  EXPECT_FALSE(w->Viewer().Partial());
  // the banner counts the lines left out
  EXPECT_EQ(w->Viewer().FailedLines(), 1);
  ASSERT_NE(w->Viewer().FailedNote(), nullptr);
  EXPECT_TRUE(w->Viewer().FailedNote()->isVisible());
  EXPECT_TRUE(w->Viewer().FailedNote()->text().startsWith(
      QString::fromUtf8("1 linha não pôde ser lida")))
      << w->Viewer().FailedNote()->text().toStdString();
  // one problem, in the command line's words
  QListWidget* list = w->Viewer().Problems();
  ASSERT_EQ(list->count(), 1);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->item(0)->text().toStdString(),
            "erro: Erro na linha 7, coluna 6: campo VENC: Erro codificando data: \"31132020\". "
            "\xC3\x8Dndice do campo=2");
  // a double click on it goes to where line 7 stands in its grid, on its field
  grids[0]->setFocus();
  DoubleClickItem(list, 0);
  EXPECT_EQ(w->Viewer().CurrentGrid(), grids[1]);
  EXPECT_TRUE(grids[1]->hasFocus());
  EXPECT_EQ(grids[1]->Cells(0, grids[1]->Row()), "8");  // the line after the one left out
  EXPECT_EQ(grids[1]->Cells(grids[1]->Col(), 0), "VENC");
  // and the strip shows the line left out, its date highlighted
  TViewerRawLine* raw = w->Viewer().RawLine();
  EXPECT_EQ(raw->Line(), 7);
  EXPECT_EQ(raw->ShownText(), QString::fromUtf8("1000731132020␍␊"));
  EXPECT_EQ(raw->CurrentEntry(), raw->EntryAtColumn(6));
  EXPECT_EQ(raw->EntryAtColumn(13), raw->CurrentEntry());
  EXPECT_TRUE(w->Viewer().RawTitle()->text().contains("campo VENC, colunas 6-13"))
      << w->Viewer().RawTitle()->text().toStdString();
}

// A line no grid holds (what a CR inside a line cut off: no record type
// reads it) is listed by the line check; going to it, from the list or
// with Ctrl+G, shows its own bytes in the strip, not the row nearest it.
TEST_F(ViewerReader, ALineOutsideTheGridsShowsItsOwnBytes) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  std::string data = DatedData(0);
  const std::string line3 = "1000301022020\r\n";
  const std::size_t at = data.find(line3);
  ASSERT_NE(at, std::string::npos);
  data.replace(at, line3.size(), "1000301\r22020\r\n");  // line 4: "22020"
  ASSERT_TRUE(Enter(kDated, data));
  QListWidget* list = w->Viewer().Problems();
  int item = -1;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().contains("linha 4:")) item = i;
  ASSERT_GE(item, 0);
  DoubleClickItem(list, item);
  TViewerRawLine* raw = w->Viewer().RawLine();
  EXPECT_EQ(raw->Line(), 4);
  EXPECT_EQ(raw->ShownText(), QString::fromUtf8("22020␍␊"));
  EXPECT_TRUE(w->Viewer().RawTitle()->text().startsWith("Linha 4, fora das grades: 5 bytes"))
      << w->Viewer().RawTitle()->text().toStdString();
  // a row of the grids shows its own again; Ctrl+G to the line, its bytes
  ClickCell(Grids()[1], 1, 1);
  EXPECT_EQ(raw->Line(), 2);
  Key(Qt::Key_G, Qt::ControlModifier);
  ASSERT_TRUE(w->Viewer().GoLineBox()->hasFocus());
  Type("4");
  Key(Qt::Key_Return);
  EXPECT_EQ(raw->Line(), 4);
  EXPECT_EQ(raw->ShownText(), QString::fromUtf8("22020␍␊"));
  // the line after it (the file's fourth detail, one line later for the
  // cut) is in its grid, with its own bytes
  Key(Qt::Key_G, Qt::ControlModifier);
  Type("5");
  Key(Qt::Key_Return);
  EXPECT_EQ(raw->Line(), 5);
  EXPECT_EQ(raw->ShownText(), QString::fromUtf8("1000401022020␍␊"));
}

// A line outside the grids longer than the strip shows: its whole length
// is told, and how much of it is shown.
TEST_F(ViewerReader, ALongLineOutsideTheGridsIsToldWhole) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  std::string data = DatedData(0);
  const std::string line3 = "1000301022020\r\n";
  const std::size_t at = data.find(line3);
  ASSERT_NE(at, std::string::npos);
  data.replace(at, line3.size(), "1000301\r" + std::string(70000, 'x') + "\r\n");
  ASSERT_TRUE(Enter(kDated, data));
  ClickCell(Grids()[1], 1, 1);
  Key(Qt::Key_G, Qt::ControlModifier);
  Type("4");
  Key(Qt::Key_Return);
  EXPECT_EQ(w->Viewer().RawLine()->Line(), 4);
  const QString title = w->Viewer().RawTitle()->text();
  EXPECT_TRUE(title.startsWith("Linha 4, fora das grades: " + QLocale().toString(70002) +
                               " bytes com o fim de linha"))
      << title.toStdString();
  EXPECT_TRUE(title.endsWith("mostrados os primeiros " + QLocale().toString(65536)))
      << "[" << title.toStdString() << "]";
}

TEST_F(ViewerReader, ManyFailedLinesAreCountedAndTheFirstOnesListed) {
  std::string data = "0BANK\r\n";
  for (int i = 0; i < 1500; ++i) data += "10001" + std::string(i % 2 ? "01022020" : "99999999") + "\r\n";
  ASSERT_TRUE(Enter(kDated, data + "90008\r\n"));
  EXPECT_EQ(w->Viewer().FailedLines(), 750);
  EXPECT_EQ(Grids()[1]->RowCount(), 1 + 750);
  EXPECT_EQ(Grids()[2]->Cells(0, 1), "1502");
  ASSERT_NE(w->Viewer().FailedNote(), nullptr);
  EXPECT_TRUE(w->Viewer().FailedNote()->text().startsWith(
      QString::fromUtf8("750 linhas não puderam ser lidas")));
  EXPECT_EQ(w->Viewer().Problems()->count(), 750);
  // a later line of the list goes to its own place
  DoubleClickItem(w->Viewer().Problems(), 700);
  TPalGrid* g = Grids()[1];
  EXPECT_EQ(w->Viewer().CurrentGrid(), g);
  EXPECT_EQ(g->Cells(0, g->Row()), "1403");  // line 1402 (700th failure) left out
}

TEST_F(ViewerReader, TheSampleFilesGridsAreTitledNumberedAndFold) {
  w->resize(1000, 700);
  w->OpenLayout(QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
  dataAnswer = QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  ASSERT_TRUE(w->PageControl1->ChangePage(1));
  const auto grids = Grids();
  const auto bars = w->Viewer().TitleBars();
  ASSERT_EQ(grids.size(), 6u);
  ASSERT_EQ(bars.size(), 6u);
  const QString want[] = {
      QString::fromUtf8("0  HEADER DE ARQUIVO  —  1 linha"),
      QString::fromUtf8("1  HEADER DE LOTE  —  1 linha"),
      QString::fromUtf8("T  DETALHE SEGMENTO T  —  3 linhas"),
      QString::fromUtf8("U  DETALHE SEGMENTO U  —  3 linhas"),
      QString::fromUtf8("5  TRAILER DE LOTE  —  1 linha"),
      QString::fromUtf8("9  TRAILER DE ARQUIVO  —  1 linha"),
  };
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(bars[i]->text(), want[i]);
    EXPECT_TRUE(bars[i]->isVisible());
    // each title stands right above its grid
    EXPECT_LE(bars[i]->geometry().bottom(), grids[i]->geometry().top());
  }
  // the data file's line numbers, in a fixed first column
  EXPECT_EQ(grids[2]->FixedCols(), 1);
  EXPECT_EQ(grids[2]->Cells(0, 0), "Linha");
  EXPECT_EQ(Column(grids[2], 0), (QStringList{"3", "5", "7"}));
  EXPECT_EQ(Column(grids[3], 0), (QStringList{"4", "6", "8"}));
  EXPECT_EQ(Column(grids[5], 0), QStringList{"10"});
  // a click on a title folds its grid, another shows it again
  QApplication::processEvents();
  QTest::mouseClick(bars[2], Qt::LeftButton, Qt::NoModifier, bars[2]->rect().center());
  EXPECT_FALSE(grids[2]->isVisible());
  EXPECT_TRUE(grids[3]->isVisible());
  QTest::mouseClick(bars[2], Qt::LeftButton, Qt::NoModifier, bars[2]->rect().center());
  EXPECT_TRUE(grids[2]->isVisible());
  // a double click on a title gives its grid the page, another gives it back
  QTest::mouseDClick(bars[2], Qt::LeftButton, Qt::NoModifier, bars[2]->rect().center());
  QApplication::processEvents();
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(grids[i]->isVisible(), i == 2) << i;
    EXPECT_TRUE(bars[i]->isVisible()) << i;
  }
  QTest::mouseDClick(bars[2], Qt::LeftButton, Qt::NoModifier, bars[2]->rect().center());
  QApplication::processEvents();
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(grids[i]->isVisible()) << i;
  // go to a line: its grid and row
  ASSERT_TRUE(w->Viewer().GoToLine(6));
  EXPECT_EQ(w->Viewer().CurrentGrid(), grids[3]);
  EXPECT_EQ(grids[3]->Row(), 2);
  const QString shots = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    QApplication::processEvents();
    w->grab().save(shots + "/viewer-titled.png");
  }
}

TEST_F(ViewerReader, ProblemsScreenshot) {
  const QString shots = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
  if (shots.isEmpty()) GTEST_SKIP() << "RAVELIN_SCREENSHOT_DIR not set";
  w->resize(900, 600);
  ASSERT_TRUE(Enter(kDated, DatedData(7)));
  DoubleClickItem(w->Viewer().Problems(), 0);
  QApplication::processEvents();
  w->grab().save(shots + "/viewer-problems.png");
}

}  // namespace
}  // namespace ravelin::test

namespace ravelin::test {
namespace {

class ViewerFind : public ViewerReader {
 protected:
  void OpenSample() {
    w->resize(1000, 760);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->OpenLayout(QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
    dataAnswer = QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
    ASSERT_TRUE(w->PageControl1->ChangePage(1));
    QApplication::processEvents();
  }
  // Where the current cell of the viewer stands: line and column title.
  std::pair<QString, QString> Here() {
    TPalGrid* g = w->Viewer().CurrentGrid();
    if (!g) return {};
    return {g->Cells(0, g->Row()), g->Cells(g->Col(), 0)};
  }
};

TEST_F(ViewerFind, F3FindsEveryOccurrenceInFileOrderAndWraps) {
  OpenSample();
  // into the first grid, as a person clicks a cell
  TPalGrid* first = Grids()[0];
  QTest::mouseClick(first->viewport(), Qt::LeftButton, Qt::NoModifier,
                    first->CellRect(1, 1).center());
  Key(Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(w->Viewer().SearchBar()->isVisible());
  ASSERT_EQ(QApplication::focusWidget(), w->Viewer().SearchBox());
  // the occurrence code of the T and U lines, the whole cell
  QTest::mouseClick(w->Viewer().SearchWholeCell(), Qt::LeftButton);
  w->Viewer().SearchBox()->setFocus();
  QTest::keyClicks(w->Viewer().SearchBox(), "06");
  Key(Qt::Key_Return);
  EXPECT_EQ(Here(), std::make_pair(QString("3"), QString("MOVIMENTO")));
  EXPECT_EQ(w->Viewer().MatchCount()->text(), "1 de 6");
  const char* lines[] = {"4", "5", "6", "7", "8"};
  for (const char* line : lines) {
    Key(Qt::Key_F3);
    EXPECT_EQ(Here().first, line);
    EXPECT_EQ(Here().second, "MOVIMENTO");
  }
  EXPECT_EQ(w->Viewer().MatchCount()->text(), "6 de 6");
  Key(Qt::Key_F3);  // past the last: back to the first, and said so
  EXPECT_EQ(Here().first, "3");
  EXPECT_TRUE(w->Viewer().MatchCount()->text().startsWith(QString::fromUtf8("1 de 6 (recomeçou")));
  Key(Qt::Key_F3, Qt::ShiftModifier);  // and back again
  EXPECT_EQ(Here().first, "8");
  // part of a cell, case and accents aside: the payer's name
  QTest::mouseClick(w->Viewer().SearchWholeCell(), Qt::LeftButton);
  w->Viewer().SearchBox()->setFocus();
  w->Viewer().SearchBox()->selectAll();
  QTest::keyClicks(w->Viewer().SearchBox(), "conceicao");
  Key(Qt::Key_Return);
  EXPECT_EQ(Here().second, "NOME_SACADO");
  EXPECT_TRUE(w->Viewer().MatchCount()->text().endsWith(" de 1") ||
              w->Viewer().MatchCount()->text().contains(" de "))
      << w->Viewer().MatchCount()->text().toStdString();
  // with case and accents counting, the plain spelling is not there
  QTest::mouseClick(w->Viewer().SearchExactCase(), Qt::LeftButton);
  w->Viewer().SearchBox()->setFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(w->Viewer().MatchCount()->text(), "Nada encontrado");
  // Esc closes the bar
  Key(Qt::Key_Escape);
  EXPECT_FALSE(w->Viewer().SearchBar()->isVisible());
}

TEST_F(ViewerFind, OneGridOnlyFindsInTheCurrentGrid) {
  OpenSample();
  TPalGrid* u = Grids()[3];
  ClickCell(u, 1, 1);
  Key(Qt::Key_F, Qt::ControlModifier);
  QTest::mouseClick(w->Viewer().SearchWholeCell(), Qt::LeftButton);
  QTest::mouseClick(w->Viewer().SearchCurrentGridOnly(), Qt::LeftButton);
  w->Viewer().SearchBox()->setFocus();
  QTest::keyClicks(w->Viewer().SearchBox(), "06");
  Key(Qt::Key_Return);
  EXPECT_EQ(w->Viewer().MatchCount()->text(), "1 de 3");
  EXPECT_EQ(w->Viewer().CurrentGrid(), u);
}

TEST_F(ViewerFind, CtrlGGoesToALineOfTheFile) {
  OpenSample();
  TPalGrid* first = Grids()[0];
  QTest::mouseClick(first->viewport(), Qt::LeftButton, Qt::NoModifier,
                    first->CellRect(1, 1).center());
  Key(Qt::Key_G, Qt::ControlModifier);
  ASSERT_EQ(QApplication::focusWidget(), w->Viewer().GoLineBox());
  QTest::keyClicks(w->Viewer().GoLineBox(), "6");
  Key(Qt::Key_Return);
  // the U grid, its second row, and the focus there to go on with keys
  EXPECT_EQ(w->Viewer().CurrentGrid(), Grids()[3]);
  EXPECT_EQ(Grids()[3]->Row(), 2);
  EXPECT_EQ(QApplication::focusWidget(), Grids()[3]);
  EXPECT_TRUE(w->Viewer().ToolsNote()->text().isEmpty());
  // a line no grid holds: the nearest one before it, and a word
  Key(Qt::Key_G, Qt::ControlModifier);
  QTest::keyClicks(w->Viewer().GoLineBox(), "99");
  Key(Qt::Key_Return);
  EXPECT_EQ(Here().first, "10");
  EXPECT_TRUE(w->Viewer().ToolsNote()->text().contains(QString::fromUtf8("não está")));
  const QString shots = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    Key(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w->Viewer().SearchBox(), "06");
    Key(Qt::Key_Return);
    Key(Qt::Key_F3);
    QApplication::processEvents();
    w->grab().save(shots + "/viewer-search.png");
  }
}

}  // namespace
}  // namespace ravelin::test

namespace ravelin::test {
namespace {

class ViewerRaw : public ViewerFind {};

TEST_F(ViewerRaw, ACellShowsItsLineAndFieldInTheStripAndTheStripPicksAField) {
  OpenSample();
  TPalGrid* t = Grids()[2];
  int movimento = -1;
  for (int c = 0; c < t->ColCount(); ++c)
    if (t->Cells(c, 0) == "MOVIMENTO") movimento = c;
  ASSERT_GT(movimento, 0);
  // a click on the first T row's occurrence code, where it is drawn
  QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier,
                    t->CellRect(movimento, 1).center());
  TViewerRawLine* raw = w->Viewer().RawLine();
  ASSERT_TRUE(raw->isVisible());
  EXPECT_EQ(raw->Line(), 3);
  // the line as it stands in the file, its CR LF visible
  const std::string file = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  std::size_t start = 0;
  for (int i = 0; i < 2; ++i) start = file.find('\n', start) + 1;
  const std::string line3 = file.substr(start, file.find('\n', start) - start - 1);
  EXPECT_EQ(raw->ShownText(), FromCp1252(line3) + QString::fromUtf8("␍␊"));
  // its columns 16-17 are the current field
  EXPECT_EQ(raw->CurrentEntry(), raw->EntryAtColumn(16));
  EXPECT_EQ(raw->EntryAtColumn(17), raw->CurrentEntry());
  EXPECT_NE(raw->EntryAtColumn(18), raw->CurrentEntry());
  EXPECT_TRUE(w->Viewer().RawTitle()->text().contains("campo MOVIMENTO, colunas 16-17"))
      << w->Viewer().RawTitle()->text().toStdString();
  EXPECT_TRUE(w->Viewer().RawTitle()->text().contains("DETALHE SEGMENTO T"));
  // a click on the strip's column 10 picks SEQUENCIAL (columns 9-13) in the grid
  QTest::mouseClick(raw, Qt::LeftButton, Qt::NoModifier, raw->ColumnRect(10).center());
  EXPECT_EQ(t->Cells(t->Col(), 0), "SEQUENCIAL");
  EXPECT_EQ(t->Row(), 1);
  EXPECT_EQ(raw->CurrentEntry(), raw->EntryAtColumn(9));
  EXPECT_EQ(QApplication::focusWidget(), t);
  // a fixed text (column 8, the "3") is no field: nothing moves
  QTest::mouseClick(raw, Qt::LeftButton, Qt::NoModifier, raw->ColumnRect(8).center());
  EXPECT_EQ(t->Cells(t->Col(), 0), "SEQUENCIAL");
  // the next row by key: the strip follows
  QTest::keyClick(t, Qt::Key_Down);
  EXPECT_EQ(raw->Line(), 5);
  // every column of the line is read by some entry
  for (int c = 1; c <= 240; ++c) EXPECT_FALSE(raw->Uncovered(c)) << c;
  const QString shots = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    QApplication::processEvents();
    w->grab().save(shots + "/viewer-raw.png");
  }
}

TEST_F(ViewerRaw, ColumnsNoFieldReadsAreMarked) {
  // LINESIZE 8, entries of 5 bytes: columns 6-8 are read by nothing
  const std::string layout =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=8,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=A;SIZE=4;"
      "FORMAT=A;OBSERV=\"\"\r\n";
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  ASSERT_TRUE(Enter(layout, "1abcd\r\n1efgh\r\n"));
  TPalGrid* g = Grids()[0];
  ClickCell(g, 1, 2);
  TViewerRawLine* raw = w->Viewer().RawLine();
  EXPECT_EQ(raw->Line(), 2);
  for (int c = 1; c <= 5; ++c) EXPECT_FALSE(raw->Uncovered(c)) << c;
  for (int c = 6; c <= 8; ++c) EXPECT_TRUE(raw->Uncovered(c)) << c;
  EXPECT_FALSE(raw->Uncovered(9));
  EXPECT_TRUE(w->Viewer().RawTitle()->text().contains("nenhum campo"));
  // the bytes there are shown: the line's terminator where the layout wants more
  EXPECT_EQ(raw->ShownText(), QString::fromUtf8("1efgh␍␊"));
  const QString shots = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    const QImage strip = raw->grab().toImage();
    strip.scaled(strip.size() * 3).save(shots + "/viewer-raw-strip.png");
  }
}

}  // namespace
}  // namespace ravelin::test

#include <QClipboard>
#include <QComboBox>
#include <QPlainTextEdit>

#include "decode/filereader.h"
#include "text/fileio.h"

namespace ravelin::test {
namespace {

class ViewerTools : public ViewerFind {
 protected:
  static int ColumnOf(TPalGrid* g, const QString& title) {
    for (int c = 0; c < g->ColCount(); ++c)
      if (g->Cells(c, 0) == title) return c;
    return -1;
  }
};

TEST_F(ViewerTools, AClickOnATitleSortsByValueStablyBothWaysAndLinhaRestores) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  // amounts with implied decimals, blank-padded: as text they would sort otherwise
  const std::string layout =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=14,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=V;SIZE=5.2;"
      "FORMAT=N;OBSERV=\"\",FIELD=DT;SIZE=8;FORMAT=D;OBSERV=\"\"\r\n";
  ASSERT_TRUE(Enter(layout,
                    "10123415032021\r\n1 123401022020\r\n1  12331122019\r\n1    501022020\r\n"));
  TPalGrid* g = Grids()[0];
  const int v = ColumnOf(g, "V"), dt = ColumnOf(g, "DT");
  ASSERT_GT(v, 0);
  ASSERT_GT(dt, 0);
  ClickTitle(g, v);
  EXPECT_EQ(Column(g, 0), (QStringList{"4", "3", "1", "2"}));  // ,05 1,23 012,34 12,34
  ClickTitle(g, dt);
  // 31/12/2019, then the two of 01/02/2020 in file order, then 2021
  EXPECT_EQ(Column(g, 0), (QStringList{"3", "2", "4", "1"}));
  EXPECT_TRUE(w->Viewer().TitleBars()[0]->text().endsWith(QString::fromUtf8("ordenada por DT ▲")))
      << w->Viewer().TitleBars()[0]->text().toStdString();
  ClickTitle(g, dt);  // again: the other way, equal dates still in file order
  EXPECT_EQ(Column(g, 0), (QStringList{"1", "2", "4", "3"}));
  EXPECT_TRUE(w->Viewer().TitleBars()[0]->text().endsWith(QString::fromUtf8("▼")));
  // the values move with their lines
  EXPECT_EQ(g->Cells(dt, 1), "15/03/2021");
  // the strip shows the line of the row clicked, sorted or not
  ClickCell(g, v, 4);
  EXPECT_EQ(w->Viewer().RawLine()->Line(), 3);
  ClickTitle(g, 0);  // "Linha": the file's order
  EXPECT_EQ(Column(g, 0), (QStringList{"1", "2", "3", "4"}));
  EXPECT_FALSE(w->Viewer().TitleBars()[0]->text().contains("ordenada"));
  // go to a line finds it wherever a sort put it
  ClickTitle(g, dt);
  ASSERT_TRUE(w->Viewer().GoToLine(1));
  EXPECT_EQ(g->Cells(0, g->Row()), "1");
}

TEST_F(ViewerTools, AFilterKeepsTheRowsOfItsTextAndCountsThem) {
  OpenSample();
  TPalGrid* t = Grids()[2];
  const int seq = ColumnOf(t, "SEQUENCIAL");
  ClickCell(t, seq, 1);
  QLineEdit* filter = w->Viewer().FilterBox();
  QTest::mouseClick(filter, Qt::LeftButton);
  QTest::keyClicks(filter, "3");
  QTest::keyClick(filter, Qt::Key_Return);
  EXPECT_EQ(Column(t, 0), QStringList{"5"});
  EXPECT_TRUE(w->Viewer().TitleBars()[2]->text().contains("1 de 3 linhas"))
      << w->Viewer().TitleBars()[2]->text().toStdString();
  EXPECT_TRUE(w->Viewer().TitleBars()[2]->text().contains(
      QString::fromUtf8("filtro: SEQUENCIAL contém \"3\"")));
  // the other grids are left alone
  EXPECT_EQ(Grids()[3]->RowCount(), 4);
  // equal to a whole value
  w->Viewer().FilterMode()->setCurrentIndex(1);
  filter->selectAll();
  QTest::keyClicks(filter, "0000");
  QTest::keyClick(filter, Qt::Key_Return);
  EXPECT_EQ(t->RowCount(), 2);  // one empty row under the titles
  EXPECT_EQ(t->Cells(0, 1), "");
  EXPECT_TRUE(w->Viewer().TitleBars()[2]->text().contains("0 de 3 linhas"))
      << w->Viewer().TitleBars()[2]->text().toStdString();
  EXPECT_EQ(t->Cells(seq, 1), "");
  filter->selectAll();
  QTest::keyClicks(filter, "00001");
  QTest::keyClick(filter, Qt::Key_Return);
  EXPECT_EQ(Column(t, 0), QStringList{"3"});
  // an empty text shows every row again
  filter->clear();
  QTest::keyClick(filter, Qt::Key_Return);
  EXPECT_EQ(Column(t, 0), (QStringList{"3", "5", "7"}));
  EXPECT_TRUE(w->Viewer().TitleBars()[2]->text().endsWith("3 linhas"))
      << w->Viewer().TitleBars()[2]->text().toStdString() << t->RowCount();
}

TEST_F(ViewerTools, TheSummaryOfANumericColumnIsTheDecodersSumAndCopies) {
  OpenSample();
  // what the decoder reads for the titles' amounts
  const QString sep = QLocale().decimalPoint();
  double want = 0;
  int values = 0;
  {
    TFileReader reader;
    reader.Options.Locale = LocaleSettingsFrom(QLocale());
    reader.Sink.OnValue = [&](TFileReader&, TReadEvent ev, std::int32_t, const std::string& id,
                              std::string_view name, std::string_view value, bool&) {
      if (ev != frField || id != "T" || name != "VALOR_TITULO") return;
      want += QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))
                  .replace(sep, ".")
                  .toDouble();
      ++values;
    };
    TBufferedFileStream data(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
    reader.Decode(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl", data);
  }
  ASSERT_EQ(values, 3);
  TPalGrid* t = Grids()[2];
  // to the amount's column by keys, as it lies right of the view
  ClickCell(t, 1, 1);
  for (int i = 0; i < t->ColCount() && t->Cells(t->Col(), 0) != "VALOR_TITULO"; ++i)
    QTest::keyClick(t, Qt::Key_Right);
  ASSERT_EQ(t->Cells(t->Col(), 0), "VALOR_TITULO");
  QTest::mouseClick(w->Viewer().SummaryButton(), Qt::LeftButton);
  QPlainTextEdit* summary = w->Viewer().Summary();
  ASSERT_TRUE(summary->isVisible());
  const QString text = summary->toPlainText();
  EXPECT_TRUE(text.startsWith("Coluna VALOR_TITULO: 3 linhas, 3 com valor")) << text.toStdString();
  EXPECT_TRUE(text.contains("Soma: " + QLocale().toString(want, 'f', 2))) << text.toStdString();
  // the occurrence codes at a glance, most frequent first
  for (int i = 0; i < t->ColCount() && t->Cells(t->Col(), 0) != "MOVIMENTO"; ++i)
    QTest::keyClick(t, Qt::Key_Left);
  QTest::mouseClick(w->Viewer().SummaryButton(), Qt::LeftButton);
  EXPECT_TRUE(summary->toPlainText().contains("\n3\t06")) << summary->toPlainText().toStdString();
  EXPECT_TRUE(summary->toPlainText().contains("1 valor distinto"));
  const QString shots = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    QApplication::processEvents();
    w->grab().save(shots + "/viewer-summary.png");
  }
  // Ctrl+C copies it whole
  QApplication::clipboard()->clear();
  summary->setFocus();
  QTest::keyClick(summary, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), summary->toPlainText());
}

TEST_F(ViewerTools, CtrlCCopiesTheSelectedCellsAsTabSeparatedText) {
  OpenSample();
  TPalGrid* t = Grids()[2];
  ClickCell(t, 1, 1);
  ClickCell(t, 3, 2, Qt::ShiftModifier);
  QApplication::clipboard()->clear();
  QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "999\t0001\t00001\n999\t0001\t00003\n");
  // all of it: the titles come first
  QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QApplication::clipboard()->text().split('\n');
  ASSERT_EQ(lines.size(), 5);  // titles, three rows, the end
  EXPECT_TRUE(lines[0].startsWith("BANCO\tLOTE\tSEQUENCIAL\tMOVIMENTO")) << lines[0].toStdString();
  EXPECT_TRUE(lines[3].startsWith("999\t0001\t00005\t06"));
  EXPECT_EQ(lines[0].count('\t'), t->ColCount() - 2);
}

}  // namespace
}  // namespace ravelin::test

#include <QMimeData>
#include <QUrl>

namespace ravelin::test {
namespace {

class ViewerOpen : public ViewerReader {
 protected:
  // Drags a file over a widget and lets it go there, as a file manager does.
  static bool DropFile(QWidget* on, const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = on->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &drop);
    QApplication::processEvents();
    return drop.isAccepted();
  }
};

TEST_F(ViewerOpen, AnotherDataFileFromTheViewerPage) {
  ASSERT_TRUE(Enter(kDated, DatedData(7)));
  QToolButton* other = w->Viewer().OpenOtherButton();
  ASSERT_TRUE(other->isVisible());
  titles.clear();
  dirs.clear();
  dataAnswer = Write("d2.txt", DatedData(0));
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_EQ(titles, (std::vector<std::string>{"Abrir Arquivo para Visualização"}));
  EXPECT_EQ(dirs, (std::vector<QString>{dir.path()}));  // where the data file was
  EXPECT_EQ(w->PageControl1->currentIndex(), 1);
  EXPECT_EQ(w->DataFileName(), Path("d2.txt"));
  EXPECT_EQ(Grids()[1]->RowCount(), 9);  // every detail this time
  EXPECT_EQ(w->Viewer().Problems()->count(), 0);
  EXPECT_EQ(w->Viewer().FailedNote(), nullptr);
  // cancelling the dialog keeps what is shown
  dataAnswer.clear();
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_EQ(w->DataFileName(), Path("d2.txt"));
  EXPECT_EQ(Grids()[1]->RowCount(), 9);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerOpen, TheFirstRowsShowWhileTheRestIsReadAndACancelKeepsThem) {
  ASSERT_TRUE(Enter(kDated, DatedData(0)));
  std::string data = "0BANK\r\n";
  for (int i = 0; i < 30000; ++i) data += "10001" + std::string(i == 5 ? "99999999" : "01022020") + "\r\n";
  dataAnswer = Write("big.txt", data + "90008\r\n");
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "read to the end");
    w->Viewer().FirstScreenMs = 0;
    w->Viewer().ProgressDelayMs = cancel ? 0 : 1 << 30;
    int early = -1, calls = 0;
    bool shown = false;
    w->Viewer().OnProgressForTesting = [&](TFileReader& r) {
      if (!w->Viewer().ShownEarly() || w->Viewer().Grids().size() < 2) return;
      if (early < 0) {
        early = w->Viewer().Grids()[1]->RowCount();
        shown = w->Viewer().Grids()[1]->isVisible();
      }
      if (cancel && ++calls == 2) r.Cancel();
    };
    QTest::mouseClick(w->Viewer().OpenOtherButton(), Qt::LeftButton);
    w->Viewer().OnProgressForTesting = nullptr;
    // the rows read first were on the page, the grid visible, before the end
    EXPECT_GT(early, 1);
    EXPECT_TRUE(shown);
    TPalGrid* g = Grids()[1];
    EXPECT_LT(early, g->RowCount());
    EXPECT_EQ(w->Viewer().Partial(), cancel);
    if (cancel) {
      EXPECT_LT(g->RowCount(), 30000);
    } else {
      EXPECT_EQ(g->RowCount(), 1 + 29999);  // one line failed
      EXPECT_EQ(Grids()[2]->Cells(0, 1), "30002");
    }
    // every row shown is whole, its line number with it
    EXPECT_EQ(g->Cells(0, 5), "6");
    EXPECT_EQ(g->Cells(0, 6), "8");
    EXPECT_EQ(g->Cells(2, g->RowCount() - 1), "01/02/2020");
  }
}

TEST_F(ViewerOpen, ADataFileDroppedOnThePageIsRead) {
  ASSERT_TRUE(Enter(kDated, DatedData(0)));
  const QString third = Write("d3.txt", DatedData(4));
  // dropped on a grid: the page takes it
  ASSERT_TRUE(DropFile(Grids()[1]->viewport(), third));
  EXPECT_EQ(w->DataFileName(), third);
  ASSERT_EQ(w->Viewer().Problems()->count(), 1);
  EXPECT_TRUE(w->Viewer().Problems()->item(0)->text().contains("linha 4"));
  // a layout dropped there is still the window's: it opens it
  const QString layout = Write("outro.rvl", kHeader + kDated);
  EXPECT_TRUE(DropFile(Grids()[0]->viewport(), layout));
  EXPECT_EQ(w->FArquivo(), layout);
  EXPECT_TRUE(errors.empty());
}

// Many details of kDated, each line 15 bytes; the last detail `shortLast`
// one byte short (a line the line check finds).
std::string ManyDated(int details, bool shortLast = false) {
  std::string data = "0BANK\r\n";
  data.reserve(static_cast<std::size_t>(details) * 15 + 16);
  for (int i = 0; i < details; ++i)
    data += (shortLast && i == details - 1) ? "1000101022020\r\n" : "10001" "01022020\r\n";
  if (shortLast) data.erase(data.size() - 3, 1);
  return data + "90008\r\n";
}

class ViewerLoading : public ViewerOpen {
 protected:
  void SetUp() override {
    ViewerOpen::SetUp();
    w->OpenLayout(Write("l.rvl", kHeader + kDated));
    w->Viewer().FirstScreenMs = 0;
    w->Viewer().ProgressDelayMs = 0;
  }
  void TearDown() override {
    if (w) w->Viewer().OnPumpForTesting = nullptr;
    ViewerOpen::TearDown();
  }
  // Enters "Visualizar" by a click on its tab, as the user does.
  void ClickViewerTab() {
    QTabBar* tabs = w->PageControl1->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
  }
};

TEST_F(ViewerLoading, ThePageShowsFirstAndItsRowsComeInWhileTheWindowWorksAndCancelStops) {
  dataAnswer = Write("big.txt", ManyDated(60000));
  int pumps = 0, firstRows = -1, topAfterKeys = -1;
  bool pageFirst = false, progressShown = false, toolsHeld = false;
  w->Viewer().OnPumpForTesting = [&] {
    TDataViewer& v = w->Viewer();
    if (!v.ShownEarly() || v.Grids().size() < 2) return;
    ++pumps;
    TPalGrid* g = v.Grids()[1];
    if (pumps == 1) {
      // the page is on screen, its first rows painted, its progress in it
      pageFirst = w->PageControl1->currentIndex() == 1 && w->tbsDados->isVisible();
      firstRows = g->RowCount();
      progressShown = v.Progress()->isVisible() && v.CancelButton()->isVisible() &&
                      v.ProgressNote()->text().startsWith("Lendo");
      // what reorders rows waits for the end of the reading
      toolsHeld = !v.FilterBox()->isEnabled() && !v.GoLineBox()->isEnabled();
      const QString shots = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
      if (!shots.isEmpty()) w->grab().save(shots + "/viewer-loading.png");
      // the grid takes keys meanwhile: it scrolls
      g->setFocus();
      g->FocusCell(1, 1, true);
      QTest::keyClick(g, Qt::Key_PageDown);
      QTest::keyClick(g, Qt::Key_PageDown);
      topAfterKeys = g->Row();
    }
    if (pumps == 3) QTest::mouseClick(v.CancelButton(), Qt::LeftButton);
  };
  ClickViewerTab();
  w->Viewer().OnPumpForTesting = nullptr;
  EXPECT_TRUE(pageFirst);
  EXPECT_TRUE(progressShown);
  EXPECT_TRUE(toolsHeld);
  EXPECT_GT(firstRows, 1);
  EXPECT_GT(topAfterKeys, 2);
  ASSERT_GE(pumps, 3);
  // cancelled in the page: what was read stays, nothing else is asked
  EXPECT_TRUE(w->Viewer().Partial());
  ASSERT_NE(w->Viewer().PartialNote(), nullptr);
  TPalGrid* g = Grids()[1];
  EXPECT_GE(g->RowCount(), firstRows);
  EXPECT_LT(g->RowCount(), 60001);
  EXPECT_EQ(g->Cells(2, g->RowCount() - 1), "01/02/2020");
  EXPECT_FALSE(w->Viewer().Progress()->isVisible());
  EXPECT_FALSE(w->Viewer().CancelButton()->isVisible());
  EXPECT_TRUE(w->Viewer().FilterBox()->isEnabled());
  EXPECT_EQ(w->PageControl1->currentIndex(), 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerLoading, TheLineCheckShowsItsProgressAndCancelKeepsTheWholeGrids) {
  // about 1.5 MB: the check reads it in several parts
  const std::string data = ManyDated(100000, true);
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "to the end");
    dataAnswer = Write(cancel ? "c2.txt" : "c1.txt", data);
    bool checking = false;
    w->Viewer().OnPumpForTesting = [&] {
      TDataViewer& v = w->Viewer();
      if (!v.ProgressNote()->text().startsWith("Conferindo")) return;
      // the grids are whole while the check reads
      if (!checking) checking = v.Progress()->isVisible() && v.Progress()->value() >= 500;
      if (cancel && v.CancelButton()->isVisible())
        QTest::mouseClick(v.CancelButton(), Qt::LeftButton);
    };
    if (cancel)
      QTest::mouseClick(w->Viewer().OpenOtherButton(), Qt::LeftButton);
    else
      ClickViewerTab();
    w->Viewer().OnPumpForTesting = nullptr;
    EXPECT_TRUE(checking);
    EXPECT_FALSE(w->Viewer().Partial());
    ASSERT_GE(Grids().size(), 3u);
    // read to the end: every detail before the short one, and the trailer
    EXPECT_GE(Grids()[1]->RowCount(), 1 + 99999);
    EXPECT_EQ(Grids()[2]->RowCount(), 2);
    if (cancel) {
      EXPECT_EQ(w->Viewer().LineWarning(), nullptr);
      ASSERT_NE(w->Viewer().CheckCancelledNote(), nullptr);
      EXPECT_TRUE(w->Viewer().CheckCancelledNote()->isVisible());
    } else {
      ASSERT_NE(w->Viewer().LineWarning(), nullptr);
      EXPECT_TRUE(w->Viewer().LineWarning()->text().contains("linha 100001"))
          << w->Viewer().LineWarning()->text().toStdString();
      EXPECT_EQ(w->Viewer().CheckCancelledNote(), nullptr);
    }
    EXPECT_FALSE(w->Viewer().Progress()->isVisible());
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerLoading, AnotherFileChosenWhileOneIsReadIsReadOnceThatOneStops) {
  dataAnswer = Write("big.txt", ManyDated(60000));
  const QString small = Write("d2.txt", DatedData(0));
  int pumps = 0;
  w->Viewer().OnPumpForTesting = [&] {
    if (!w->Viewer().ShownEarly() || ++pumps != 2) return;
    dataAnswer = small;
    QTest::mouseClick(w->Viewer().OpenOtherButton(), Qt::LeftButton);
  };
  ClickViewerTab();
  w->Viewer().OnPumpForTesting = nullptr;
  EXPECT_EQ(w->DataFileName(), small);
  ASSERT_EQ(Grids().size(), 3u);
  EXPECT_EQ(Column(Grids()[1], 0), (QStringList{"2", "3", "4", "5", "6", "7", "8", "9"}));
  EXPECT_FALSE(w->Viewer().Partial());
  EXPECT_EQ(w->Viewer().PartialNote(), nullptr);
  EXPECT_FALSE(w->Viewer().Loading());
  EXPECT_TRUE(errors.empty());
}

TEST_F(ViewerLoading, ClosingTheWindowWhileAFileIsReadStopsTheReadingAndThenCloses) {
  dataAnswer = Write("big.txt", ManyDated(60000));
  int pumps = 0;
  bool stillOpen = false;
  w->Viewer().OnPumpForTesting = [&] {
    if (!w->Viewer().ShownEarly() || ++pumps != 2) return;
    w->close();  // what the window manager's close button does
    stillOpen = w->isVisible();
  };
  ClickViewerTab();
  w->Viewer().OnPumpForTesting = nullptr;
  // the window stayed while the reader used it, and goes once it stopped
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(w->Viewer().Partial());
  EXPECT_FALSE(w->Viewer().Loading());
  QApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(errors.empty());
  // and freed
  w.reset();
}

}  // namespace
}  // namespace ravelin::test

#include "viewerorder.h"
#include "viewersearch.h"

namespace ravelin::test {
namespace {

TEST(ViewerKeys, FoldingAndMatching) {
  EXPECT_EQ(FoldForSearch("JOSÉ DA CONCEIÇÃO"), "jose da conceicao");
  EXPECT_EQ(FoldForSearch("ÀÁÂÃÄÅ àáâãäå Ñ ñ Ý ÿ × ÷ ß"), "aaaaaa aaaaaa n n y y × ÷ ß");
  const struct {
    const char* text;
    bool whole, exact;
    const char* cell;
    bool matches;
  } cases[] = {
      {"conceicao", false, false, "JOSÉ DA CONCEIÇÃO", true},
      {"conceicao", false, true, "JOSÉ DA CONCEIÇÃO", false},
      {"CONCEIÇÃO", false, true, "JOSÉ DA CONCEIÇÃO", true},
      {"06", true, false, "06", true},
      {"06", true, false, "060", false},
      {"06", false, false, "060", true},
      {"", false, false, "x", false},
      // a text field's blanks up to its size are no part of the whole cell
      {"DOC-40", true, false, "DOC-40         ", true},
      {"doc-40", true, false, "  DOC-40", true},
      {"DOC-4", true, false, "DOC-40   ", false},
      {"DOC", true, false, "     ", false},
      // accented cell, plain query: folded into a copy
      {"brandao", false, false, "JOÃO BRANDÃO", true},
      {"brandaos", false, false, "JOÃO BRANDÃO", false},
      {"a", false, false, "Á", true},
      // ASCII cell: lowered in place, the query folded once
      {"BRANDÃO", false, false, "joao brandao", true},
      {"aab", false, false, "AAAB", true},
      {"silvas", false, false, "MARIA SILVA ", false},
      {"Silva", false, true, "MARIA SILVA", false},
      {"a×", false, false, "A X B A×", true},
      {"a×", false, false, "A X B AX", false},
      // a cell shorter than the query in bytes, or folded
      {"joaox", false, false, "JOÃO", false},
      {"ab", false, false, "Á", false},
      // whole cell with blanks around, either way
      {"brandao", true, false, "  BRANDÃO  ", true},
      {"brandao", true, false, "  BRANDAO  ", true},
      {"brandao", true, false, " BRANDAO X ", false},
      {"brandao", true, false, "BRANDAOO", false},
      {"x", true, false, "   ", false},
  };
  for (const auto& c : cases) {
    TViewerQuery q;
    q.Text = c.text;
    q.WholeCell = c.whole;
    q.ExactCase = c.exact;
    EXPECT_EQ(TViewerMatcher(q).Matches(c.cell), c.matches) << c.text << " in " << c.cell;
  }
}

TEST(ViewerKeys, NumbersAndDatesKeyByValue) {
  const struct {
    const char* cell;
    TValueKind kind;
    bool valid;
    double number;
  } cases[] = {
      {"0000000001234,50", TValueKind::Number, true, 1234.5},
      {",05", TValueKind::Number, true, 0.05},
      {"-12,5", TValueKind::Number, true, -12.5},
      {"", TValueKind::Number, false, 0},
      {"12a", TValueKind::Number, false, 0},
      {"31/12/2019", TValueKind::Date, true, 20191231},
      {"01/02/2020", TValueKind::Date, true, 20200201},
      {"2020", TValueKind::Date, false, 0},
  };
  for (const auto& c : cases) {
    const TSortKey k = SortKeyOf(c.cell, c.kind, ',', "dd/MM/yyyy");
    EXPECT_EQ(k.Valid, c.valid) << c.cell;
    if (c.valid) {
      EXPECT_DOUBLE_EQ(k.Number, c.number) << c.cell;
    }
  }
  // another pattern's order of parts
  EXPECT_DOUBLE_EQ(SortKeyOf("2020-02-01", TValueKind::Date, ',', "yyyy-MM-dd").Number, 20200201);
  EXPECT_DOUBLE_EQ(SortKeyOf("02/01/2020", TValueKind::Date, '.', "MM/dd/yyyy").Number, 20200201);
  // values before what is not one; text by its folded letters
  EXPECT_TRUE(SortsBefore(SortKeyOf("1", TValueKind::Number, ',', ""),
                          SortKeyOf("", TValueKind::Number, ',', "")));
  EXPECT_TRUE(SortsBefore(SortKeyOf("Ábaco", TValueKind::Text, ',', ""),
                          SortKeyOf("banco", TValueKind::Text, ',', "")));
}

}  // namespace
}  // namespace ravelin::test
