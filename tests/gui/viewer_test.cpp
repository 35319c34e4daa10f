#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <fstream>

#include "dataviewer.h"
#include "errordisplay.h"
#include "fedit.h"
#include "text/fileio.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

class Viewer : public WindowFixture {};

const std::string kTypical =
    "LINEID=\"0\",LINENAME=\"H\",POSITION=0,CLASS=0,GROUP=\"\",LINESIZE=3,TEXT=\"0\";SIZE=1;OBSERV="
    "\"\",FIELD=H;SIZE=2;FORMAT=A;OBSERV=\"\"\r\n"
    "LINEID=\"1\",LINENAME=\"D\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=3,TEXT=\"1\";SIZE=1;OBSERV="
    "\"\",FIELD=D;SIZE=2;FORMAT=N;OBSERV=\"\",FIELD=D;SIZE=1;FORMAT=A;OBSERV=\"\"\r\n"
    "LINEID=\"9\",LINENAME=\"T\",POSITION=0,CLASS=2,GROUP=\"\",LINESIZE=3,TEXT=\"9\";SIZE=1;OBSERV="
    "\"\",FIELD=T;SIZE=2;FORMAT=A;OBSERV=\"\"\r\n";

TEST_F(Viewer, NoCurrentFileRefusesThePage) {
  EXPECT_FALSE(w->PageControl1->ChangePage(1));
  w->Visualizar();
  EXPECT_EQ(w->PageControl1->currentIndex(), 0);
  EXPECT_TRUE(titles.empty());  // nothing asked, nothing shown
  EXPECT_TRUE(errors.empty());
}

TEST_F(Viewer, CancellingTheDialogKeepsTheEditor) {
  w->OpenLayout(Write("l.rvl", kHeader + kTypical));
  dataAnswer.clear();
  EXPECT_FALSE(w->PageControl1->ChangePage(1));
  EXPECT_EQ(titles, (std::vector<std::string>{"Abrir Arquivo para Visualização"}));
  // it starts beside the layout and offers return and remittance files first
  EXPECT_EQ(dirs, (std::vector<QString>{dir.path()}));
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
  EXPECT_EQ(Titles(grids[1]), QStringList{"D"});
  EXPECT_EQ(grids[1]->RowCount(), 3);  // title + 2 lines; the row after the last is trimmed
  EXPECT_EQ(grids[1]->Cells(0, 1), "x");
  EXPECT_EQ(grids[1]->Cells(0, 2), "y");
  EXPECT_EQ(grids[0]->RowCount(), 2);
  EXPECT_EQ(grids[0]->height(), 3 * grids[0]->RowHeights(0));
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
  EXPECT_EQ(Titles(grids[0]), (QStringList{"A", "B"}));  // the columns of both types
  EXPECT_EQ(grids[0]->Cells(0, 1), "a");
  EXPECT_EQ(grids[0]->Cells(1, 2), "x1");
  EXPECT_EQ(Titles(grids[1]), QStringList{"C"});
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
  EXPECT_EQ(grids[0]->height(), 11 * grids[0]->RowHeights(0));
  EXPECT_EQ(grids[1]->RowCount(), 1);  // its only row held accented letters only
  EXPECT_EQ(SignificantChars(QString::fromUtf8("é1,b\r\n"), ','), "1,b");
}

TEST_F(Viewer, DecodingErrorKeepsTheEditorAndThePartialGrids) {
  const std::string layout =
      "LINEID=\"\",CLASS=1,GROUP=\"\",LINESIZE=8,FIELD=DT;SIZE=8;FORMAT=D;OBSERV=\"\"\r\n";
  EXPECT_FALSE(Enter(layout, "25122020\r\n99999999\r\n"));
  EXPECT_EQ(w->PageControl1->currentIndex(), 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Erro na linha 2, coluna 1:\nErro codificando data", 0), 0u)
      << errors[0];
  EXPECT_FALSE(w->DataFileName().isEmpty());
  EXPECT_EQ(Grids().size(), 1u);
  // the next attempt enters at once, without dialog and without decoding,
  // and the page says that what it shows stopped at an error
  titles.clear();
  EXPECT_TRUE(w->PageControl1->ChangePage(1));
  EXPECT_TRUE(titles.empty());
  ASSERT_NE(w->Viewer().PartialNote(), nullptr);
  EXPECT_TRUE(w->Viewer().PartialNote()->isVisible());
  EXPECT_TRUE(w->Viewer().PartialNote()->text().contains("Erro na linha 2"));
  EXPECT_TRUE(w->Viewer().Partial());
}

TEST_F(Viewer, LinesOfAnotherLengthAreShownWithAWarning) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<QString> says;  // each in the warning, in this order
    int grids;
  };
  std::string manyShort;
  for (int i = 0; i < 8; ++i) manyShort += "de\r\n";
  const Case cases[] = {
      {"one short line",
       "abc\r\nde\r\nfgh\r\n",
       {"(1 problema)", "Tamanho de linha diferente do declarado (1):",
        "linha 2: a linha tem 2 bytes; o tipo de registro \"\" declara 3"},
       1},
      {"many: the first few and the total",
       "abc\r\n" + manyShort + "fgh\r\n",
       {"(8 problemas)", "linha 2:", "linha 6:", "... e mais 3"},
       1},
  };
  // one record type that every line matches: the decoder reads on, shifted
  const std::string layout =
      "LINEID=\"\",CLASS=1,GROUP=\"\",LINESIZE=3,FIELD=A;SIZE=3;FORMAT=A;OBSERV=\"\"\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Enter(layout, c.data)) << (errors.empty() ? "" : errors.back());
    QLabel* warning = w->Viewer().LineWarning();
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisible());
    qsizetype at = 0;
    for (const QString& part : c.says) {
      const qsizetype found = warning->text().indexOf(part, at);
      EXPECT_GE(found, at) << part.toStdString() << " in " << warning->text().toStdString();
      at = std::max(found, at);
    }
    // what the decoder read is shown all the same
    EXPECT_EQ(static_cast<int>(Grids().size()), c.grids);
    EXPECT_TRUE(errors.empty());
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
        EXPECT_GT(g->ColWidths(c), fm.horizontalAdvance(g->Cells(c, r)))
            << g->Cells(c, r).toStdString();
        ++checked;
      }
  }
  EXPECT_GT(checked, 100);
}

TEST_F(Viewer, EachGridShowsItsRecordIdentifierAsTooltip) {
  ASSERT_TRUE(Enter(kTypical, "0ab\r\n112x\r\n9zz\r\n"));
  QApplication::processEvents();
  for (TPalGrid* g : Grids()) {
    // the pointer resting over a cell of the grid
    const QPoint at = g->CellRect(0, 1).center();
    QHelpEvent help(QEvent::ToolTip, at, g->viewport()->mapToGlobal(at));
    QApplication::sendEvent(g->viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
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
  EXPECT_EQ(Titles(Grids()[0]), QStringList{"H"});
}

TEST_F(Viewer, CancellingALongDecodingShowsWhatWasRead) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += "112x\r\n";
  w->Viewer().ProgressDelayMs = 0;
  w->Viewer().OnProgressForTesting = [](TFileReader& r) { r.Cancel(); };
  ASSERT_TRUE(Enter(kTypical, "0ab\r\n" + data + "9zz\r\n"));
  EXPECT_TRUE(w->Viewer().Partial());
  ASSERT_NE(w->Viewer().PartialNote(), nullptr);
  ASSERT_GE(Grids().size(), 2u);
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
  EXPECT_EQ(grids[2]->Cells(21, 0), "NOME_SACADO");
  EXPECT_TRUE(grids[2]->Cells(21, 1).startsWith(QString::fromUtf8("JOSÉ DA CONCEIÇÃO")));
  const QString dir = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    QApplication::processEvents();
    w->grab().save(dir + "/viewer.png");
    w->PageControl1->ChangePage(0);
    QApplication::processEvents();
    w->grab().save(dir + "/editor.png");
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
  // the shifted bytes end in a conversion error: the second try shows what was read
  EXPECT_FALSE(w->PageControl1->ChangePage(1));
  ASSERT_TRUE(w->PageControl1->ChangePage(1));
  ASSERT_NE(w->Viewer().LineWarning(), nullptr);
  ASSERT_NE(w->Viewer().PartialNote(), nullptr);
  keep(w.get(), "viewer-line-warning.png");
}

}  // namespace
}  // namespace ravelin::test
