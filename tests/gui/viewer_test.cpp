#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <algorithm>
#include <fstream>

#include "dataviewer.h"
#include "errordisplay.h"
#include "fedit.h"
#include "text/fileio.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

class Viewer : public WindowFixture {
 public:
  // The titles of a grid's field columns; its first column holds the line
  // numbers.
  static QStringList FieldTitles(TPalGrid* g) {
    QStringList t = Titles(g);
    EXPECT_FALSE(t.isEmpty());
    if (!t.isEmpty()) {
      EXPECT_EQ(t.front(), "Linha");
      t.pop_front();
    }
    return t;
  }
};

const std::string kTypical =
    "LINEID=\"0\",LINENAME=\"H\",POSITION=0,CLASS=0,GROUP=\"\",LINESIZE=3,TEXT=\"0\";SIZE=1;OBSERV="
    "\"\",FIELD=H;SIZE=2;FORMAT=A;OBSERV=\"\"\r\n"
    "LINEID=\"1\",LINENAME=\"D\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=3,TEXT=\"1\";SIZE=1;OBSERV="
    "\"\",FIELD=D;SIZE=2;FORMAT=N;OBSERV=\"\",FIELD=D;SIZE=1;FORMAT=A;OBSERV=\"\"\r\n"
    "LINEID=\"9\",LINENAME=\"T\",POSITION=0,CLASS=2,GROUP=\"\",LINESIZE=3,TEXT=\"9\";SIZE=1;OBSERV="
    "\"\",FIELD=T;SIZE=2;FORMAT=A;OBSERV=\"\"\r\n";

TEST_F(Viewer, NoCurrentFileRefusesThePage) {
  // With no layout open the page is refused before the file dialog is reached, so neither a title
  // nor an error is recorded.
  EXPECT_FALSE(w->PageControl1->ChangePage(1));
  w->Visualizar();
  EXPECT_EQ(w->PageControl1->currentIndex(), 0);
  EXPECT_TRUE(titles.empty());  // nothing asked, nothing shown
  EXPECT_TRUE(errors.empty());
}

TEST_F(Viewer, CancellingTheDialogKeepsTheEditor) {
  w->OpenLayout(Write("l.rvl", kHeader + kTypical));
  // An empty answer stands for a cancelled dialog.
  dataAnswer.clear();
  EXPECT_FALSE(w->PageControl1->ChangePage(1));
  EXPECT_EQ(titles, (std::vector<std::string>{"Abrir Arquivo para Visualização"}));
  // it starts beside the layout and offers return and remittance files first
  EXPECT_EQ(dirs, (std::vector<QString>{dir.path()}));
  // A result of 0 from rfind at position 0 means that the filter list begins with this text, which
  // is the entry a dialog offers first.
  EXPECT_EQ(filters[0].rfind("Arquivos de Retorno e Remessa (*.ret *.rem *.txt);;", 0), 0u);
  EXPECT_NE(filters[0].find("Todos os Arquivos (*)"), std::string::npos);
  EXPECT_EQ(w->PageControl1->currentIndex(), 0);
}

TEST_F(Viewer, OneGridPerRecordTypeWithTrimmedRows) {
  ASSERT_TRUE(Enter(kTypical, "0ab\r\n112x\r\n134y\r\n9zz\r\n"));
  EXPECT_EQ(w->PageControl1->currentIndex(), 1);
  auto grids = Grids();
  ASSERT_EQ(grids.size(), 3u);
  EXPECT_EQ(grids[0]->toolTip(), "0");
  EXPECT_EQ(grids[1]->toolTip(), "1");
  EXPECT_EQ(grids[2]->toolTip(), "9");
  // duplicate field names give one column with the later value; fixed texts none
  EXPECT_EQ(FieldTitles(grids[1]), QStringList{"D"});
  EXPECT_EQ(grids[1]->RowCount(), 3);  // title + 2 lines; the row after the last is trimmed
  EXPECT_EQ(grids[1]->Cells(1, 1), "x");
  EXPECT_EQ(grids[1]->Cells(1, 2), "y");
  EXPECT_EQ(grids[0]->RowCount(), 2);
  // a grid of one row takes no more than that row, its titles and a scroll bar
  QApplication::processEvents();
  EXPECT_LE(grids[0]->height(),
            3 * grids[0]->RowHeights(0) + 2 * grids[0]->frameWidth() +
                grids[0]->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  EXPECT_TRUE(grids[1]->RowsEffect().Active());
  EXPECT_EQ(grids[1]->FixedColor(), clHighlight);
  EXPECT_FALSE(grids[1]->Options() & dgeEditing);
  EXPECT_GE(grids[1]->ColWidths(0), 2 * grids[1]->fontMetrics().averageCharWidth());
  EXPECT_EQ(w->Viewer().LineWarning(), nullptr);  // every line has the layout's length
  // leaving the page forgets the data file and keeps the grids
  EXPECT_TRUE(w->PageControl1->ChangePage(0));
  EXPECT_TRUE(w->DataFileName().isEmpty());
  EXPECT_EQ(Grids().size(), 3u);
}

TEST_F(Viewer, SharedIdentifiersShareOneGrid) {
  const std::string layout =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=3,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=A;SIZE=1;"
      "FORMAT=A;OBSERV=\"\"\r\n"
      "LINEID=\"1\",POSITION=1,CLASS=1,GROUP=\"\",LINESIZE=3,FIELD=B;SIZE=2;FORMAT=A;OBSERV="
      "\"\"\r\n"
      "LINEID=\"\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=3,FIELD=C;SIZE=2;FORMAT=A;OBSERV="
      "\"\"\r\n";
  ASSERT_TRUE(Enter(layout, "1a\r\nx1\r\nzz\r\n"));
  auto grids = Grids();
  ASSERT_EQ(grids.size(), 2u);
  EXPECT_EQ(FieldTitles(grids[0]), (QStringList{"A", "B"}));  // the columns of both types
  EXPECT_EQ(grids[0]->Cells(1, 1), "a");
  EXPECT_EQ(grids[0]->Cells(2, 2), "x1");
  EXPECT_EQ(FieldTitles(grids[1]), QStringList{"C"});
}

TEST_F(Viewer, AccentedOnlyLastRowCountsAsEmptyAndHeights) {
  std::string data;
  for (int i = 0; i < 25; ++i) data += "1ab\r\n";
  const std::string layout =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=3,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=A;SIZE=2;"
      "FORMAT=A;OBSERV=\"\"\r\n"
      "LINEID=\"2\",CLASS=0,GROUP=\"\",LINESIZE=3,TEXT=\"2\";SIZE=1;OBSERV=\"\",FIELD=B;SIZE=2;"
      "FORMAT=A;OBSERV=\"\"\r\n";
  ASSERT_TRUE(Enter(layout, data + "2\xE9\xE7\r\n"));
  auto grids = Grids();
  ASSERT_EQ(grids.size(), 2u);
  // the long grid takes the page's height, not a fixed number of rows
  w->resize(1000, 800);
  QApplication::processEvents();
  EXPECT_GT(grids[0]->height(), 15 * grids[0]->RowHeights(0));
  EXPECT_EQ(grids[1]->RowCount(), 1);  // its only row held accented letters only
  EXPECT_EQ(SignificantChars(QString::fromUtf8("é1,b\r\n"), ','), "1,b");
}

TEST_F(Viewer, DecodingErrorIsToldOnTheViewerPageWithThePartialGrids) {
  const std::string layout =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=9,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=DT;SIZE=8;"
      "FORMAT=D;OBSERV=\"\"\r\n";
  // the page changes before the reading: the failure is told on it
  EXPECT_TRUE(Enter(layout, "125122020\r\n725122020\r\n"));
  EXPECT_EQ(w->PageControl1->currentIndex(), 1);
  ASSERT_EQ(errors.size(), 1u);
  // the command line's words: file, line and cause
  EXPECT_EQ(errors[0], Path("d.txt").toStdString() + ", linha 2: Detail 7 not found");
  EXPECT_FALSE(w->DataFileName().isEmpty());
  EXPECT_EQ(Grids().size(), 1u);
  // and the page says that what it shows stopped at an error
  ASSERT_NE(w->Viewer().PartialNote(), nullptr);
  EXPECT_TRUE(w->Viewer().PartialNote()->isVisible());
  EXPECT_TRUE(w->Viewer().PartialNote()->text().contains("linha 2: Detail 7 not found"));
  EXPECT_TRUE(w->Viewer().Partial());
  // back in the editor, another entry asks for a file again
  EXPECT_TRUE(w->PageControl1->ChangePage(0));
  titles.clear();
  dataAnswer.clear();
  EXPECT_FALSE(w->PageControl1->ChangePage(1));
  EXPECT_EQ(titles.size(), 1u);
}

// Implied decimals are the last digits of the amount as it stands in the
// field, blank-padded or not, as decode reads them.
TEST_F(Viewer, BlankPaddedAmountsShowTheirOwnValue) {
  const std::string layout =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=6,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=V;SIZE=5.2;"
      "FORMAT=N;OBSERV=\"\"\r\n";
  ASSERT_TRUE(Enter(layout, "101234\r\n1 1234\r\n1  123\r\n1    5\r\n11234 \r\n"));
  const QString sep = QLocale().decimalPoint();
  const auto grids = Grids();
  ASSERT_EQ(grids.size(), 1u);
  const QString want[] = {"012" + sep + "34", "12" + sep + "34", "1" + sep + "23", sep + "05",
                          "12" + sep + "34"};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(grids[0]->Cells(1, r + 1), want[r]) << r;
  // and the line check says the banks refuse them
  ASSERT_NE(w->Viewer().LineWarning(), nullptr);
  EXPECT_TRUE(
      w->Viewer().LineWarning()->text().contains(QString::fromUtf8("Números com brancos (4)")))
      << w->Viewer().LineWarning()->text().toStdString();
}

// A click on "Visualizar" that stops at a failure tells it in the command
// line's words (file, line, column, field, cause) and, when the line check
// found a line of another length or terminator before it, that line first.
TEST_F(Viewer, AFailureIsToldWithItsLineFieldAndCause) {
  const std::string dated =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=10,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=A;SIZE=1;"
      "FORMAT=A;OBSERV=\"\",FIELD=DT;SIZE=8;FORMAT=D;OBSERV=\"\"\r\n";
  // no identifier: every line is read as the one type, and a line of
  // another length or line end shifts the rest
  const std::string unnamed =
      "LINEID=\"\",CLASS=1,GROUP=\"\",LINESIZE=10,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=A;SIZE=1;"
      "FORMAT=A;OBSERV=\"\",FIELD=DT;SIZE=8;FORMAT=D;OBSERV=\"\"\r\n";
  const std::string longLine =
      "LINEID=\"\",CLASS=1,GROUP=\"\",LINESIZE=400,TEXT=\"1\";SIZE=1;OBSERV="
      "\"\",FIELD=T;SIZE=294;FORMAT=A;OBSERV=\"\",FIELD=DT;SIZE=8;FORMAT=D;"
      "OBSERV=\"\",FIELD=R;SIZE=97;FORMAT=A;OBSERV=\"\"\r\n";
  const std::string okLine = "1" + std::string(294, 'x') + "25122020" + std::string(97, 'y');
  const std::string shortLine = "1" + std::string(199, 'z');
  const QString file = Path("d.txt");
  // A failure that is not a field's stops the reading: told in a message.
  {
    errors.clear();
    w->OpenLayout(Write("l.rvl", kHeader + dated));
    dataAnswer = Write("d.txt", "1a25122020\r\n7b25122020\r\n");
    QTabBar* tabs = w->PageControl1->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    EXPECT_EQ(w->PageControl1->currentIndex(), 1);
    const QString says = file + ", linha 2: Detail 7 not found";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], says.toStdString());
    // the page says the same when entered later
    ASSERT_NE(w->Viewer().PartialNote(), nullptr);
    EXPECT_TRUE(w->Viewer().PartialNote()->text().endsWith(says))
        << w->Viewer().PartialNote()->text().toStdString();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    EXPECT_EQ(w->PageControl1->currentIndex(), 0);
  }
  // A field that fails leaves its line out: the page opens and its problems
  // list tells it in the command line's words, after the line the check
  // found shifting the reading.
  const struct {
    const char* name;
    std::string layout, data;
    std::vector<QString> listed;  // whole items, in their order
    std::vector<QString> shown;   // the "Linha" of each row shown, grid by grid
  } cases[] = {
      {"a bad date names its field",
       dated,
       "1a25122020\r\n1b99999999\r\n",
       {QString::fromUtf8("erro: Erro na linha 2, coluna 3: campo DT: Erro codificando data: "
                          "\"99999999\". Índice do campo=2")},
       {"1"}},
      // the short line is left out where the file ends it, and the lines
      // after it are read where they stand, not shifted
      {"a short line is listed and the lines after it are read",
       longLine,
       shortLine + "\r\n" + okLine + "\r\n" + okLine + "\r\n",
       {QString::fromUtf8(
            "erro: linha 1: a linha tem 200 bytes; o tipo de registro \"\" declara 400"),
        QString::fromUtf8("erro: Erro na linha 1, coluna 2: campo T: Fim de linha (CR) depois "
                          "de 200 byte(s), antes do fim dos campos: o tipo de registro \"\" "
                          "declara 400 (esta linha é mais curta, ou a anterior mais longa); "
                          "lida assim, esta e as linhas seguintes sairiam deslocadas.")},
       {"2", "3"}},
      {"line ends of LF for a CRLF layout",
       unnamed,
       "1a25122020\n1b25122020\n1c25122020\n",
       // the first line's terminator takes the second's first byte, so the
       // second ends early; the third is read where it stands
       {QString::fromUtf8("erro: linha 1: a linha termina em LF; o layout declara CRLF"),
        QString::fromUtf8("erro: Erro na linha 2, coluna 3: campo DT: Fim de linha (LF) depois "
                          "de 9 byte(s), antes do fim dos campos: o tipo de registro \"\" "
                          "declara 10 (esta linha é mais curta, ou a anterior mais longa); "
                          "lida assim, esta e as linhas seguintes sairiam deslocadas.")},
       {"1", "3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    ASSERT_TRUE(Enter(c.layout, c.data));
    EXPECT_TRUE(errors.empty());
    QListWidget* list = w->Viewer().Problems();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    // the check's items first, then each line that failed
    for (const QString& want : c.listed)
      EXPECT_TRUE(items.contains(want))
          << want.toStdString() << "\nin:\n" << items.join("\n").toStdString();
    qsizetype at = -1;
    for (const QString& want : c.listed) {
      EXPECT_GT(items.indexOf(want), at) << want.toStdString();
      at = items.indexOf(want);
    }
    EXPECT_EQ(at, items.size() - 1) << items.join("\n").toStdString();
    // the decoding failures come last, one a line
    qsizetype failures = 0;
    for (const QString& item : items) failures += item.contains("Erro na linha");
    EXPECT_EQ(w->Viewer().FailedLines(), failures);
    QStringList lines;
    for (TPalGrid* g : Grids())
      for (int r = 1; r < g->RowCount(); ++r) lines << g->Cells(0, r);
    EXPECT_EQ(lines, QStringList(c.shown.begin(), c.shown.end()));
    ASSERT_TRUE(w->PageControl1->ChangePage(0));
  }
}

// A line of another length is left out where the file ends it (its line
// end falls inside the fields) and the lines after it are read where they
// stand: each is listed with its line, the warning lists what the check
// found, and the page opens on the lines that read.
TEST_F(Viewer, LinesOfAnotherLengthAreShownWithAWarning) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<QString> says;  // each in the warning, in this order
    QString listed;             // the first decoding failure listed
    int failed;                 // lines left out
    QStringList shown;          // the "Linha" of each row shown
  };
  std::string manyShort;
  for (int i = 0; i < 8; ++i) manyShort += "de\r\n";
  const Case cases[] = {
      {"one short line",
       "abc\r\nde\r\nfgh\r\n",
       {"Tamanho de linha diferente do declarado (1):",
        "linha 2: a linha tem 2 bytes; o tipo de registro \"\" declara 3"},
       "erro: Erro na linha 2, coluna 1: campo A: Fim de linha (CR) depois de 2 byte(s)",
       1,
       {"1", "3"}},
      {"many: the first few and the total",
       "abc\r\n" + manyShort + "fgh\r\n",
       {"Tamanho de linha diferente do declarado (8):", "linha 2:", "linha 6:", "... e mais 3"},
       "erro: Erro na linha 2, coluna 1: campo A: Fim de linha (CR) depois de 2 byte(s)",
       8,
       {"1", "10"}},
  };
  // one record type that every line matches
  const std::string layout =
      "LINEID=\"\",CLASS=1,GROUP=\"\",LINESIZE=3,FIELD=A;SIZE=3;FORMAT=A;OBSERV=\"\"\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    ASSERT_TRUE(Enter(layout, c.data));
    EXPECT_TRUE(errors.empty());
    QLabel* warning = w->Viewer().LineWarning();
    ASSERT_NE(warning, nullptr);
    qsizetype at = 0;
    for (const QString& part : c.says) {
      const qsizetype found = warning->text().indexOf(part, at);
      EXPECT_GE(found, at) << part.toStdString() << " in " << warning->text().toStdString();
      at = std::max(found, at);
    }
    EXPECT_EQ(w->Viewer().FailedLines(), c.failed);
    QListWidget* list = w->Viewer().Problems();
    ASSERT_NE(list, nullptr);
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                            [&](const QString& item) { return item.startsWith(c.listed); }))
        << items.join("\n").toStdString();
    QStringList lines;
    for (TPalGrid* g : Grids())
      for (int r = 1; r < g->RowCount(); ++r) lines << g->Cells(0, r);
    EXPECT_EQ(lines, c.shown);
    ASSERT_TRUE(w->PageControl1->ChangePage(0));
  }
}

TEST_F(Viewer, ColumnsShowTheirWholeTitlesAndValues) {
  w->resize(1000, 640);
  w->OpenLayout(QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
  dataAnswer = QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  ASSERT_TRUE(w->PageControl1->ChangePage(1));
  int checked = 0;
  for (TPalGrid* g : Grids()) {
    const QFontMetrics fm(g->font());
    for (int c = 0; c < g->ColCount(); ++c)
      for (int r = 0; r < g->RowCount(); ++r) {
        // Strictly greater, so that a text never fills its column to the last pixel.
        EXPECT_GT(g->ColWidths(c), fm.horizontalAdvance(g->Cells(c, r)))
            << g->Cells(c, r).toStdString();
        ++checked;
      }
  }
  // Guards against loops that pass because there were hardly any cells to look at.
  EXPECT_GT(checked, 100);
}

TEST_F(Viewer, EachGridShowsItsRecordIdentifierAsTooltip) {
  ASSERT_TRUE(Enter(kTypical, "0ab\r\n112x\r\n9zz\r\n"));
  QApplication::processEvents();
  for (TPalGrid* g : Grids()) {
    // the pointer resting over a cell of the grid
    const QPoint at = g->CellRect(0, 1).center();
    // Sent directly, so that the test need not wait for the delay before a tooltip appears.
    QHelpEvent help(QEvent::ToolTip, at, g->viewport()->mapToGlobal(at));
    QApplication::sendEvent(g->viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    // A visible tip alone could belong to another grid; the text tells which one answered.
    EXPECT_EQ(QToolTip::text(), g->toolTip());
    QToolTip::hideText();
  }
  EXPECT_EQ(Grids()[1]->toolTip(), "1");
}

TEST_F(Viewer, EditsAfterTheLastSaveAreNotUsed) {
  w->OpenLayout(Write("l.rvl", kHeader + kTypical));
  w->sgCampos->SetCells(1, 2, "OUTRO");  // unsaved edit of the header's field name
  dataAnswer = Write("d.txt", "0ab\r\n9zz\r\n");
  ASSERT_TRUE(w->PageControl1->ChangePage(1));
  EXPECT_EQ(FieldTitles(Grids()[0]), QStringList{"H"});
}

TEST_F(Viewer, CancellingALongDecodingShowsWhatWasRead) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += "112x\r\n";
  // With no delay the first progress report comes early in the reading, and the hook cancels at
  // that point. Cancelling is no failure: the page is entered and marked as partial.
  w->Viewer().ProgressDelayMs = 0;
  w->Viewer().OnProgressForTesting = [](TFileReader& r) { r.Cancel(); };
  ASSERT_TRUE(Enter(kTypical, "0ab\r\n" + data + "9zz\r\n"));
  EXPECT_TRUE(w->Viewer().Partial());
  ASSERT_NE(w->Viewer().PartialNote(), nullptr);
  ASSERT_GE(Grids().size(), 2u);
  // A full reading would give 20001 rows, the title included.
  EXPECT_LT(Grids()[1]->RowCount(), 20000);
}

}  // namespace
}  // namespace ravelin::test

namespace ravelin::test {
namespace {

// Pictures to look at: set RAVELIN_SCREENSHOT_DIR to keep them.
TEST_F(Viewer, SampleDataFileIsShown) {
  w->resize(1000, 640);
  w->OpenLayout(QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
  dataAnswer = QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  ASSERT_TRUE(w->PageControl1->ChangePage(1));
  auto grids = Grids();
  ASSERT_EQ(grids.size(), 6u);
  EXPECT_EQ(grids[2]->toolTip(), "T");
  EXPECT_EQ(grids[2]->RowCount(), 4);
  EXPECT_EQ(grids[2]->Cells(22, 0), "NOME_SACADO");
  EXPECT_TRUE(grids[2]->Cells(22, 1).startsWith(QString::fromUtf8("JOSÉ DA CONCEIÇÃO")));
  const QString shots = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    QApplication::processEvents();
    w->grab().save(shots + "/viewer.png");
    w->PageControl1->ChangePage(0);
    QApplication::processEvents();
    w->grab().save(shots + "/editor.png");
  }
}

}  // namespace
}  // namespace ravelin::test

namespace ravelin::test {
namespace {

// Qt's own texts are Portuguese; pictures of the editor as a person meets it.
TEST_F(Viewer, EditorScreenshots) {
  const QString shots = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
  auto keep = [&](QWidget* widget, const char* name) {
    QApplication::processEvents();
    if (!shots.isEmpty()) widget->grab().save(shots + "/" + name);
  };
  w->resize(1000, 640);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  keep(w.get(), "editor-empty.png");
  keep(w->findChild<QToolBar*>(), "toolbar.png");

  // the question box: Qt's buttons in Portuguese
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmação"),
                  QStringLiteral("Deseja salvar suas alterações?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, w.get());
  box.show();
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Sim");
  EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), QString::fromUtf8("Não"));
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), "Cancelar");
  keep(&box, "question-pt.png");
  box.hide();

  QFileDialog files(w.get(), QStringLiteral("Abrir Lay-Out"), QString(RAVELIN_EXAMPLES),
                    QStringLiteral("Lay-Out de Arquivo (*.rvl)"));
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.show();
  bool portuguese = false;
  for (QLabel* l : files.findChildren<QLabel*>())
    portuguese |= l->text().remove('&').startsWith(QStringLiteral("Nome do arquivo"));
  EXPECT_TRUE(portuguese);
  keep(&files, "filedialog-pt.png");
  files.hide();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));

  // a field grid with a widened column, and the pick list open
  w->OpenLayout(QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
  QApplication::processEvents();
  TPalGrid& g = *w->sgCampos;
  const QRect title = g.CellRect(1, 0);
  const QPoint from(title.right() + 1, title.center().y()), to = from + QPoint(70, 0);
  QTest::mousePress(g.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QMouseEvent move(QEvent::MouseMove, to, g.viewport()->mapToGlobal(to), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.viewport(), &move);
  QTest::mouseRelease(g.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(g.ColWidths(1), 147 + 70);
  keep(w.get(), "editor-widened-column.png");
  const QPoint tipo = g.CellRect(2, 3).center();
  QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, tipo);
  QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, tipo);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QListWidget* list = nullptr;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (auto* l = qobject_cast<QListWidget*>(t); l && l->isVisible()) list = l;
  ASSERT_NE(list, nullptr);
  if (!shots.isEmpty()) {
    // the list is a window of its own: drawn onto the window's picture
    QPixmap pm = w->grab();
    QPainter p(&pm);
    p.drawPixmap(w->mapFromGlobal(list->mapToGlobal(QPoint(0, 0))), list->grab());
    p.end();
    pm.save(shots + "/picklist.png");
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

  // a viewer page with a line-length warning
  const std::string ret = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  const std::size_t second = ret.find('\n') + 1;
  std::string shortened = ret;
  shortened.erase(second + 20, 10);  // the second line is 10 bytes short
  dataAnswer = Write("curto.ret", shortened);
  // the shifted bytes end in conversion errors: their lines are listed, the rest shown
  ASSERT_TRUE(w->PageControl1->ChangePage(1));
  EXPECT_GT(w->Viewer().FailedLines(), 0);
  ASSERT_NE(w->Viewer().LineWarning(), nullptr);
  ASSERT_NE(w->Viewer().FailedNote(), nullptr);
  keep(w.get(), "viewer-line-warning.png");
}

}  // namespace
}  // namespace ravelin::test

#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "localesettings.h"

namespace ravelin::test {
namespace {

// The grids as the per-field events fill them, one value at a time: what
// the page showed when it held every value.
struct EventGrid {
  std::string Hint;
  QStringList Titles{};
  std::vector<std::vector<QString>> Rows{1};
  std::vector<std::int64_t> Lines{0};  // each row's first line
  // Stays false for record types that gave no field value, and those are dropped at the end.
  bool HasValue = false;
};

std::vector<EventGrid> GridsFromEvents(const QString& layout, const QString& data) {
  TFileReader reader;
  reader.Options.Locale = LocaleSettingsFrom(QLocale());
  std::vector<EventGrid> grids;
  // A line with a field that fails is left out, and the reading goes on.
  std::vector<std::int64_t> failed;
  reader.Sink.OnConvertError = [&](const EDecodeError& e) { failed.push_back(e.Line); };
  reader.Sink.OnValue = [&](TFileReader& sender, TReadEvent ev, std::int32_t,
                            const std::string& id, std::string_view name, std::string_view value,
                            bool&) {
    auto it =
        std::find_if(grids.begin(), grids.end(), [&](const EventGrid& g) { return g.Hint == id; });
    if (it == grids.end()) it = grids.insert(grids.end(), EventGrid{id});
    EventGrid& g = *it;
    if (ev == frEndLine && g.HasValue) {
      g.Rows.emplace_back();
      g.Lines.push_back(0);
    }
    if (ev != frField) return;
    if (g.Lines.back() == 0) g.Lines.back() = sender.LineNumber();
    const QString title = FromCp1252(name);
    qsizetype col = g.Titles.indexOf(title);
    if (col < 0) {
      col = g.Titles.size();
      g.Titles << title;
    }
    auto& row = g.Rows.back();
    if (row.size() <= static_cast<std::size_t>(col)) row.resize(static_cast<std::size_t>(col) + 1);
    row[static_cast<std::size_t>(col)] = FromCp1252(value);
    g.HasValue = true;
  };
  try {
    TBufferedFileStream stream(data.toStdString());
    reader.Decode(layout.toStdString(), stream);
  } catch (const std::exception&) {
    // what was read before the failure is what the page shows
  }
  for (EventGrid& g : grids)
    for (std::size_t r = g.Rows.size(); r-- > 0;)
      if (std::find(failed.begin(), failed.end(), g.Lines[r]) != failed.end()) {
        g.Rows.erase(g.Rows.begin() + static_cast<std::ptrdiff_t>(r));
        g.Lines.erase(g.Lines.begin() + static_cast<std::ptrdiff_t>(r));
      }
  std::erase_if(grids, [](const EventGrid& g) { return !g.HasValue; });
  return grids;
}

// Every cell of every grid against the events, rows asked for in a shuffled
// order so that rows are read again after others took their place.
void ExpectValuesOfEvents(const std::vector<TPalGrid*>& grids, const QString& layout,
                          const QString& data) {
  const std::vector<EventGrid> expected = GridsFromEvents(layout, data);
  ASSERT_EQ(grids.size(), expected.size());
  std::vector<std::pair<std::size_t, int>> rows;
  for (std::size_t g = 0; g < grids.size(); ++g) {
    EXPECT_EQ(grids[g]->toolTip(), FromCp1252(expected[g].Hint));
    QStringList titles;
    for (int c = 0; c < grids[g]->ColCount(); ++c) titles << grids[g]->Cells(c, 0);
    EXPECT_EQ(titles, QStringList{"Linha"} + expected[g].Titles);
    const auto shown = static_cast<std::size_t>(grids[g]->RowCount() - 1);
    // the last row read goes when it holds nothing to see
    EXPECT_TRUE(shown == expected[g].Rows.size() || shown + 1 == expected[g].Rows.size())
        << expected[g].Hint << ": " << shown << " of " << expected[g].Rows.size();
    for (int r = 1; r <= static_cast<int>(std::min(shown, expected[g].Rows.size())); ++r)
      rows.emplace_back(g, r);
  }
  std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
  int differences = 0;
  for (const auto& [g, r] : rows) {
    const auto& want = expected[g].Rows[static_cast<std::size_t>(r - 1)];
    // the first column: the row's line in the file
    const std::int64_t line = expected[g].Lines[static_cast<std::size_t>(r - 1)];
    if (grids[g]->Cells(0, r) != QString::number(line) && differences < 10) {
      ++differences;
      ADD_FAILURE() << "grid " << g << " row " << r << ": line "
                    << grids[g]->Cells(0, r).toStdString() << " instead of " << line;
    }
    for (int c = 1; c < grids[g]->ColCount() && differences < 10; ++c) {
      const auto v = static_cast<std::size_t>(c - 1);
      const QString w = v < want.size() ? want[v] : QString();
      if (grids[g]->Cells(c, r) != w) {
        ++differences;
        ADD_FAILURE() << "grid " << g << " row " << r << " column " << c << ": "
                      << grids[g]->Cells(c, r).toStdString() << " instead of " << w.toStdString();
      }
    }
  }
  EXPECT_GT(rows.size(), 0u);
}

// Makes one header, the given number of lines and a trailer holding that number. Two of every
// three lines are type 1 and the third is type 2, so neighbouring rows of a grid are not always
// neighbours in the file.
std::string ManyTypesData(int lines) {
  std::string data = "0EMPRESA \xC7\xC3O\r\n";  // ÇÃO
  char buf[64];
  for (int i = 0; i < lines; ++i) {
    if (i % 3 == 2) {
      std::snprintf(buf, sizeof buf, "2S\xC3O PAULO %-3d\r\n", i % 1000);
    } else {
      // Every tenth index gets a date of zeros when it falls on a type 1 line, to take in the
      // empty date.
      const char* date = i % 10 == 0 ? "00000000" : nullptr;
      char when[9];
      // The day stays within 1 to 28 and so exists in any month. Index 2998 gives 03112098.
      std::snprintf(when, sizeof when, "%02d%02d20%02d", 1 + i % 28, 1 + i % 12, i % 100);
      // The fields add up to 31 bytes: 1 for the type, 8 for the name with its three digits, 7 for
      // the number, 8 for the date, 1 for the flag, 2 blanks and 4 for the second name. The last
      // format pads or cuts to exactly four, and every fourth index leaves it blank.
      std::snprintf(buf, sizeof buf, "1JOS\xC9\x80%03d%07d%s%c  %-4.4s\r\n", i % 1000, i * 7,
                    date ? date : when, i % 2 ? 'T' : 'F', i % 4 ? "\xE9XYZ" : "");
    }
    data += buf;
  }
  std::snprintf(buf, sizeof buf, "9%06d\r\n", lines);
  return data + buf;
}

// The sizes must match what ManyTypesData writes. NOME stands both first and last in type 1, so
// the four-byte value at the end is the one shown.
const std::string kManyTypes =
    "LINEID=\"0\",CLASS=0,GROUP=\"\",LINESIZE=12,TEXT=\"0\";SIZE=1;OBSERV=\"\",FIELD=EMPRESA;"
    "SIZE=11;FORMAT=A;OBSERV=\"\"\r\n"
    "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=31,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=NOME;SIZE=8;"
    "FORMAT=A;OBSERV=\"\",FIELD=VALOR;SIZE=7.2;FORMAT=N;OBSERV=\"\",FIELD=DATA;SIZE=8;FORMAT=D;"
    "OBSERV=\"\",FIELD=PAGO;SIZE=1;FORMAT=B;OBSERV=\"\",TEXT=#32;SIZE=2;OBSERV=\"\",FIELD=NOME;"
    "SIZE=4;FORMAT=A;OBSERV=\"\"\r\n"
    "LINEID=\"2\",CLASS=1,GROUP=\"\",LINESIZE=14,TEXT=\"2\";SIZE=1;OBSERV=\"\",FIELD=CIDADE;"
    "SIZE=13;FORMAT=A;OBSERV=\"\"\r\n"
    "LINEID=\"9\",CLASS=2,GROUP=\"\",LINESIZE=7,TEXT=\"9\";SIZE=1;OBSERV=\"\",FIELD=TOTAL;SIZE=6;"
    "FORMAT=N;OBSERV=\"\"\r\n";

TEST_F(Viewer, ValuesReadBackAsTheDecoderMadeThem) {
  struct Case {
    const char* name;
    std::string layout, data;
    bool entered;
  };
  const Case cases[] = {
      {"many rows of four record types, Windows-1252 bytes, numbers, dates, flags, a repeated "
       "name",
       kManyTypes, ManyTypesData(3000), true},
      {"shared identifier and fixed texts", kTypical, "0ab\r\n112x\r\n134y\r\n9zz\r\n", true},
      {"a last line cut short by the end of the file",
       "LINEID=\"\",CLASS=1,GROUP=\"\",LINESIZE=4,FIELD=A;SIZE=2;FORMAT=A;OBSERV=\"\",FIELD=B;"
       "SIZE=2;FORMAT=A;OBSERV=\"\"\r\n",
       "abcd\r\nefgh\r\nij", true},
      {"a line with a failing field is left out, the lines after it are read",
       "LINEID=\"\",CLASS=1,GROUP=\"\",LINESIZE=10,FIELD=A;SIZE=2;FORMAT=A;OBSERV=\"\",FIELD=DT;"
       "SIZE=8;FORMAT=D;OBSERV=\"\"\r\n",
       "ab25122020\r\ncd99999999\r\nef01012021\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Enter(c.layout, c.data), c.entered);
    ExpectValuesOfEvents(Grids(), Path("l.rvl"), Path("d.txt"));
    w->PageControl1->ChangePage(0);
  }
  // the failing line is not there, the one after it is
  EXPECT_EQ(Grids()[0]->Cells(0, 2), "3");
  EXPECT_EQ(Grids()[0]->Cells(1, 2), "ef");
  // the sample file, all of it
  w->OpenLayout(QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
  dataAnswer = QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  ASSERT_TRUE(w->PageControl1->ChangePage(1));
  ExpectValuesOfEvents(Grids(), QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"),
                       QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret"));
}

TEST_F(Viewer, ScrollingPaintsTheRowsOfTheFile) {
  ASSERT_TRUE(Enter(kManyTypes, ManyTypesData(3000)));
  TPalGrid* g = Grids()[1];
  ASSERT_EQ(g->toolTip(), "1");
  g->resize(600, 300);
  // the scroll bar a person drags, down to the last rows
  g->verticalScrollBar()->setValue(g->verticalScrollBar()->maximum());
  QApplication::processEvents();
  QImage picture(g->viewport()->size(), QImage::Format_RGB32);
  QPainter p(&picture);
  g->RenderTo(p);
  p.end();
  const int last = g->RowCount() - 1;
  EXPECT_GE(last, g->TopRow());
  // line 2998: the later NOME, and 2998 * 7 with two implied decimals
  EXPECT_EQ(g->Cells(1, last), QString::fromUtf8("éXYZ"));
  EXPECT_EQ(g->Cells(2, last), "00209,86");
  EXPECT_EQ(g->Cells(1, last - 1), QString::fromUtf8("éXYZ"));
  EXPECT_EQ(g->Cells(2, last - 1), "00209,79");
}

TEST_F(Viewer, ADataFileChangedAfterReadingShowsNoValueAndSaysSo) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
  };
  namespace fs = std::filesystem;
  const Case cases[] = {
      {"rewritten in place at the same size",
       [](const std::string& path) {
         const auto when = fs::last_write_time(path);
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(3);
         f << "Q";
         f.close();
         fs::last_write_time(path, when + std::chrono::seconds(5));
       }},
      {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "1zzz\r\n"; }},
      {"replaced by another file",
       [](const std::string& path) {
         std::ofstream(path + ".new", std::ios::binary) << "0ab\r\n112q\r\n9zz\r\n";
         fs::rename(path + ".new", path);
       }},
      {"removed", [](const std::string& path) { fs::remove(path); }},
  };
  std::string data = "0ab\r\n";
  for (int i = 0; i < 200; ++i) data += "112x\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Enter(kTypical, data + "9zz\r\n"));
    TPalGrid* g = Grids()[1];
    EXPECT_EQ(g->Cells(1, 1), "x");
    EXPECT_EQ(w->Viewer().ChangedNote(), nullptr);
    c.change(Path("d.txt").toStdString());
    EXPECT_EQ(g->Cells(1, 150), "");  // a row not read before
    QTest::qWait(80);                 // rows read before are trusted only briefly
    EXPECT_EQ(g->Cells(1, 1), "");
    QLabel* note = w->Viewer().ChangedNote();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains("mudou no disco")) << note->text().toStdString();
    // what is not a value of the file stays
    EXPECT_EQ(g->Cells(1, 0), "D");
    EXPECT_EQ(g->RowCount(), 201);
    ASSERT_TRUE(w->PageControl1->ChangePage(0));
  }
  // reading the file again shows it as it is now, without the note
  ASSERT_TRUE(Enter(kTypical, "0ab\r\n112q\r\n9zz\r\n"));
  EXPECT_EQ(Grids()[1]->Cells(1, 1), "q");
  EXPECT_EQ(w->Viewer().ChangedNote(), nullptr);
}

TEST_F(Viewer, CancellingKeepsEachRowReadWithItsOwnValues) {
  const std::string layout =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=6,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=N;SIZE=5;"
      "FORMAT=A;OBSERV=\"\"\r\n";
  std::string data;
  char buf[16];
  for (int i = 0; i < 20000; ++i) {
    std::snprintf(buf, sizeof buf, "1%05d\r\n", i);
    data += buf;
  }
  w->Viewer().ProgressDelayMs = 0;
  w->Viewer().OnProgressForTesting = [](TFileReader& r) { r.Cancel(); };
  ASSERT_TRUE(Enter(layout, data));
  ASSERT_TRUE(w->Viewer().Partial());
  TPalGrid* g = Grids()[0];
  ASSERT_GT(g->RowCount(), 1000);
  ASSERT_LT(g->RowCount(), 20000);
  for (int r = g->RowCount() - 1; r >= 1; --r) {
    std::snprintf(buf, sizeof buf, "%05d", r - 1);
    ASSERT_EQ(g->Cells(1, r), buf) << r;
  }
}

}  // namespace
}  // namespace ravelin::test
