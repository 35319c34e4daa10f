// The layout's bank rules in the viewer: broken cells tinted with a tooltip
// that says what was expected, the violations in the problems list going to
// their cells, and the meanings of coded values beside them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolTip>

#include "dataviewer.h"
#include "text/fileio.h"
#include "viewerrules.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

const QString kLayout = QStringLiteral(RAVELIN_EXAMPLES "/banco-ravelin-regras.rvl");
const QString kData = QStringLiteral(RAVELIN_EXAMPLES "/banco-ravelin-regras.ret");

class ViewerRules : public WindowFixture {
 protected:
  void Open(const QString& layout, const QString& data) {
    w->resize(1000, 760);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->OpenLayout(layout);
    dataAnswer = data;
    ASSERT_TRUE(w->PageControl1->ChangePage(1));
    QApplication::processEvents();
  }
  // A copy of the sample with bytes replaced at a line's 0-based offset.
  QString Spoiled(const std::vector<std::tuple<int, int, std::string>>& changes) {
    std::string bytes = ReadFileBytes(kData.toStdString());
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
      if (bytes[i] == '\r' && bytes[i + 1] == '\n') starts.push_back(i + 2);
    for (const auto& [line, at, text] : changes)
      bytes.replace(starts[static_cast<std::size_t>(line - 1)] + static_cast<std::size_t>(at),
                    text.size(), text);
    return Write("spoiled.ret", bytes);
  }
  static int ColumnOf(TPalGrid* g, const QString& title) {
    for (int c = 0; c < g->ColCount(); ++c)
      if (g->Cells(c, 0) == title) return c;
    return -1;
  }
  // The tooltip the user sees resting the mouse on a cell.
  static QString TipAt(TPalGrid* g, int col, int row) {
    QToolTip::hideText();
    const QPoint at = g->CellRect(col, row).center();
    QHelpEvent help(QEvent::ToolTip, at, g->viewport()->mapToGlobal(at));
    QApplication::sendEvent(g->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }
  // Whether a cell is drawn marked, as the screen shows it: red inside its
  // left edge, whatever its background (a selection's too).
  static bool Tinted(TPalGrid* g, int col, int row) {
    const QImage shot = g->viewport()->grab().toImage();
    const QRect r = g->CellRect(col, row);
    const qreal dpr = shot.devicePixelRatio();
    const QColor c = shot.pixelColor(static_cast<int>((r.left() + 1) * dpr),
                                     static_cast<int>(r.center().y() * dpr));
    return c.red() > c.green() + 80 && c.red() > c.blue() + 80;
  }
  // Whether anything is drawn in the right part of a cell, past its text.
  static bool DrawnPastTheText(TPalGrid* g, int col, int row) {
    const QImage shot = g->viewport()->grab().toImage();
    const QRect r = g->CellRect(col, row);
    const qreal dpr = shot.devicePixelRatio();
    const int from = r.left() + 4 + g->fontMetrics().horizontalAdvance(g->Cells(col, row)) + 8;
    // the cell's background, line by line (it may be a gradient)
    for (int y = r.top() + 3; y < r.bottom() - 2; ++y) {
      const QColor background =
          shot.pixelColor(static_cast<int>((r.right() - 2) * dpr), static_cast<int>(y * dpr));
      for (int x = from; x < r.right() - 2; ++x)
        if (shot.pixelColor(static_cast<int>(x * dpr), static_cast<int>(y * dpr)) != background)
          return true;
    }
    return false;
  }
  QListWidget* Problems() { return w->Viewer().Problems(); }
  QStringList ProblemTexts() {
    QStringList all;
    for (int i = 0; i < Problems()->count(); ++i) all << Problems()->item(i)->text();
    return all;
  }
};

// A file that keeps its rules: nothing marked or listed, and the coded
// values' meanings beside them, the cell still holding the value alone.
TEST_F(ViewerRules, TheSampleShowsTheMeaningsOfItsCodesAndNothingBroken) {
  Open(kLayout, kData);
  ASSERT_NE(w->Viewer().Rules(), nullptr);
  EXPECT_FALSE(w->Viewer().Rules()->Empty());
  EXPECT_EQ(w->Viewer().Rules()->Total(), 0);
  EXPECT_EQ(Problems()->count(), 0) << ProblemTexts().join('\n').toStdString();
  TPalGrid* t = w->Viewer().Grids()[2];
  const int mov = ColumnOf(t, "MOVIMENTO");
  ASSERT_GT(mov, 0);
  EXPECT_EQ(t->Cells(mov, 1).toStdString(), "06");
  EXPECT_EQ(TipAt(t, mov, 1).toStdString(), "06 — Liquidação");
  EXPECT_TRUE(DrawnPastTheText(t, mov, 1));
  EXPECT_FALSE(Tinted(t, mov, 1));
  // the column is made wide enough for the meaning
  EXPECT_GE(t->ColWidths(mov), t->fontMetrics().horizontalAdvance(QString::fromUtf8("06  — Liquidação")));
  // a field without CODES has no meaning drawn nor told
  const int seq = ColumnOf(t, "SEQUENCIAL");
  EXPECT_EQ(TipAt(t, seq, 1), t->toolTip());  // the grid's own
  EXPECT_FALSE(DrawnPastTheText(t, seq, 1));
  // the cell copies as the value alone
  ClickCell(t, mov, 1);
  QApplication::clipboard()->clear();
  QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "06\n");
}

// A spoiled copy: a CNPJ's check digit and a movement code no rule allows.
// Each is listed once, in the validators' words, marked on its cell with
// the expected value in its tooltip, and a double click goes there.
TEST_F(ViewerRules, BrokenRulesAreMarkedListedAndGoneTo) {
  Open(kLayout, Spoiled({{1, 31, "4"}, {5, 15, "07"}}));
  ASSERT_NE(w->Viewer().Rules(), nullptr);
  EXPECT_EQ(w->Viewer().Rules()->Total(), 2);
  const QStringList listed = ProblemTexts();
  ASSERT_EQ(listed.size(), 2) << listed.join('\n').toStdString();
  EXPECT_TRUE(listed[0].contains(QString::fromUtf8(
      "linha 1, registro \"0 HEADER DE ARQUIVO\", colunas 19-32, campo 6 INSCRICAO")))
      << listed[0].toStdString();
  EXPECT_TRUE(listed[0].contains(QString::fromUtf8("dígito verificador 4, esperado 5 (CNPJ)")))
      << listed[0].toStdString();
  EXPECT_TRUE(listed[1].contains(QString::fromUtf8("linha 5, registro \"T DETALHE SEGMENTO T\", "
                                                   "colunas 16-17, campo 7 MOVIMENTO: 07")))
      << listed[1].toStdString();
  // broken rules shift nothing: no warning that the reading is shifted
  EXPECT_EQ(w->Viewer().LineWarning(), nullptr);

  TPalGrid* header = w->Viewer().Grids()[0];
  const int cnpj = ColumnOf(header, "INSCRICAO");
  ASSERT_GT(cnpj, 0);
  EXPECT_TRUE(w->Viewer().Rules()->MarkedAt(0, cnpj, 1));
  EXPECT_FALSE(header->CellRect(cnpj, 1).isEmpty());
  EXPECT_NE(header->viewport()->findChild<QWidget*>("viewerRulesOverlay"), nullptr);
  EXPECT_TRUE(Tinted(header, cnpj, 1));
  EXPECT_FALSE(Tinted(header, cnpj - 1, 1));
  const QString tip = TipAt(header, cnpj, 1);
  EXPECT_TRUE(tip.contains(QString::fromUtf8("esperado 5 (CNPJ)"))) << tip.toStdString();
  EXPECT_EQ(TipAt(header, cnpj - 1, 1), header->toolTip());

  TPalGrid* t = w->Viewer().Grids()[2];
  const int mov = ColumnOf(t, "MOVIMENTO");
  EXPECT_TRUE(Tinted(t, mov, 2));
  EXPECT_FALSE(Tinted(t, mov, 1));
  EXPECT_FALSE(Tinted(t, mov, 3));
  // a code outside the table has no meaning to show
  EXPECT_TRUE(TipAt(t, mov, 2).contains(QString::fromUtf8("esperado um de 02|03|06")))
      << TipAt(t, mov, 2).toStdString();
  EXPECT_FALSE(TipAt(t, mov, 2).contains(QString::fromUtf8(" — ")));

  // the double click on the second item goes to its cell
  QListWidget* list = Problems();
  list->scrollToItem(list->item(1));
  const QPoint item = list->visualItemRect(list->item(1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item);
  ASSERT_EQ(w->Viewer().CurrentGrid(), t);
  EXPECT_EQ(t->Cells(0, t->Row()).toStdString(), "5");
  EXPECT_EQ(t->Col(), mov);

  // the mark goes with its line when a filter moves it
  ClickCell(t, mov, 1);
  QLineEdit* filter = w->Viewer().FilterBox();
  QTest::mouseClick(filter, Qt::LeftButton);
  QTest::keyClicks(filter, "07");
  QTest::keyClick(filter, Qt::Key_Return);
  ASSERT_EQ(t->RowCount(), 2);
  ASSERT_EQ(t->Cells(0, 1).toStdString(), "5");
  EXPECT_TRUE(Tinted(t, mov, 1));
}

// Many violations: the first ones listed, then how many more; each listed
// one marked, the code's meaning shown where the value has one.
TEST_F(ViewerRules, ManyViolationsListTheFirstAndCountTheRest) {
  const std::string layout =
      "LINEID=\"1\",CLASS=1,GROUP=\"\",LINESIZE=3,TEXT=\"1\";SIZE=1;OBSERV=\"\",FIELD=C;SIZE=2;"
      "FORMAT=A;VALUES=\"01\";CODES=\"01=Um|02=Dois\";OBSERV=\"\"\r\n";
  std::string data = "101\r\n";
  for (int i = 0; i < 600; ++i) data += "102\r\n";
  w->resize(1000, 760);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  ASSERT_TRUE(Enter(layout, data));
  QApplication::processEvents();
  EXPECT_EQ(w->Viewer().Rules()->Total(), 600);
  const std::size_t most = TViewerRules::kMaxListed;
  ASSERT_EQ(static_cast<std::size_t>(Problems()->count()), most + 1);
  EXPECT_TRUE(Problems()->item(static_cast<int>(most))->text().contains(
      QString::fromUtf8("e mais 100 violações")))
      << Problems()->item(static_cast<int>(most))->text().toStdString();
  TPalGrid* g = w->Viewer().Grids()[0];
  const int c = ColumnOf(g, "C");
  EXPECT_FALSE(Tinted(g, c, 1));
  EXPECT_EQ(TipAt(g, c, 1).toStdString(), "01 — Um");
  EXPECT_TRUE(Tinted(g, c, 2));
  const QString tip = TipAt(g, c, 2);
  EXPECT_TRUE(tip.contains(QString::fromUtf8("02, esperado um de 01"))) << tip.toStdString();
  EXPECT_TRUE(tip.endsWith(QString::fromUtf8("02 — Dois"))) << tip.toStdString();
}

// A layout with no rules: no pass over the data for them, nothing drawn
// over the grids.
TEST_F(ViewerRules, ALayoutWithoutRulesDrawsNothingOverTheGrids) {
  Open(QStringLiteral(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"),
       QStringLiteral(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret"));
  ASSERT_NE(w->Viewer().Rules(), nullptr);
  EXPECT_TRUE(w->Viewer().Rules()->Empty());
  for (TPalGrid* g : w->Viewer().Grids())
    EXPECT_EQ(g->viewport()->findChild<QWidget*>("viewerRulesOverlay"), nullptr);
}

}  // namespace
}  // namespace ravelin::test
