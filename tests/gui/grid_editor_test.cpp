/*
 * Drives the grid and its in-place editor with key and mouse events, then paints the grid into
 * images and reads pixels back. The editor tests set options and handlers first, focus a cell,
 * show the editor, and then check cell text, the event log and the drop-down list. The painting
 * tests find their pixels through the grid's own cell rectangles, so they do not depend on fixed
 * positions. Focus matters throughout, because the current cell is painted differently from its
 * neighbours.
 */
#include <QImage>
#include <QListWidget>
#include <QPainter>

#include "graphutils.h"
#include "gridfixture.h"

namespace ravelin::test {
namespace {

class GridEditor : public GridFixture {
 protected:
  // Gives column 1 a list editor and column 2 a button editor, then opens the editor on cell
  // (1,1). Options and handlers are set before that, so the editor opens with them in force.
  void SetUpList(int items) {
    grid->SetOptions(dgeEditing | dgeArrowKeyActive);
    grid->SetRowCount(3);
    grid->OnGetEditStyle = [](TPalGrid&, int c, int, TEditStyle& s, bool&) {
      if (c == 1) s = esList;
      if (c == 2) s = esButton;
    };
    // Takes items by value, since the handler runs long after this function has returned. Each
    // entry carries its index plus one as data, so no entry has a null pointer.
    grid->OnGetListItems = [items](TPalGrid&, TStrings& list) {
      list.Clear();
      const char* names[] = {"Alfabetico", "Numerico", "Data", "Logico", "Fixo"};
      for (int i = 0; i < items; ++i)
        list.Add(i < 5 ? names[i] : QString("Item %1").arg(i),
                 reinterpret_cast<const void*>(std::intptr_t(i + 1)));
    };
    grid->FocusCell(1, 1, true);
    grid->ShowEditor();
    QApplication::processEvents();
  }
  TPalInplaceEdit* Editor() { return grid->PalEditor(); }
};

TEST_F(GridEditor, DownOpensTheListAndEnterAcceptsIt) {
  SetUpList(5);
  Record();
  const void* data = nullptr;
  grid->OnListClick = [&](TPalGrid&, const QString& v, const void* d) {
    Log("ListClick " + v.toStdString());
    data = d;
  };
  Key(Qt::Key_Down);
  ASSERT_TRUE(Editor()->ListOpen());
  EXPECT_EQ(grid->Row(), 1);  // Down opened the list instead of moving
  Key(Qt::Key_Down);          // goes to the list: first item
  Key(Qt::Key_Down);
  Key(Qt::Key_Return);
  EXPECT_FALSE(Editor()->ListOpen());
  EXPECT_EQ(grid->Cells(1, 1), "Numerico");
  // The order is part of the check: the text is stored first, the list event follows, and the cell
  // change comes last.
  EXPECT_EQ(log, (Events{"SetEditText(1,1)=Numerico", "ListClick Numerico", "CellChanged(1,1)"}));
  // "Numerico" has index 1, so its data is 2.
  EXPECT_EQ(data, reinterpret_cast<const void*>(std::intptr_t(2)));
  // Escape closes without change.
  log.clear();
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Editor()->ListOpen());
  EXPECT_EQ(grid->Cells(1, 1), "Numerico");
  EXPECT_TRUE(log.empty());
  // Ctrl+Down moves to the next row instead.
  Key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_FALSE(Editor()->ListOpen());
}

TEST_F(GridEditor, ListSizesAndSelectionOfTheCurrentText) {
  // Capitals on purpose: the list must still select its entry "Data".
  grid->SetCells(1, 1, "DATA");
  SetUpList(3);
  Key(Qt::Key_Down);
  TPopupListbox* list = Editor()->ListBox();
  ASSERT_NE(list, nullptr);
  const int rowH = QFontMetrics(list->font()).height();
  EXPECT_EQ(list->height(), 3 * rowH + 4);
  EXPECT_GE(list->width(), Editor()->width());
  ASSERT_NE(list->currentItem(), nullptr);
  EXPECT_EQ(list->currentItem()->text(), "Data");  // ignoring case
  Key(Qt::Key_Escape);
  // Replaced while the list is closed; the next Down has to fetch the new entries.
  grid->OnGetListItems = [](TPalGrid&, TStrings& l) {
    l.Clear();
    for (int i = 0; i < 20; ++i) l.Add(QString("Um item bem mais largo que a coluna %1").arg(i));
  };
  Key(Qt::Key_Down);
  // Twenty entries show only eight rows, plus the same 4 pixels as before. Longer lists do not
  // grow further.
  EXPECT_EQ(list->height(), 8 * rowH + 4);
  EXPECT_GT(list->width(), Editor()->width());
  Key(Qt::Key_Escape);
}

TEST_F(GridEditor, IncrementalSearchWithTheTwoSecondRule) {
  qint64 now = 100000;
  // A clock under the test's control avoids real waiting. It is static and refers to the local
  // variable now, so the real clock must be put back before this test returns.
  TPopupListbox::Clock = [&] { return now; };
  SetUpList(5);
  Key(Qt::Key_Down);
  TPopupListbox* list = Editor()->ListBox();
  Type("n");
  // Only 100 ms pass, so "u" extends the prefix to "nu". After the 2500 ms pause below, "l" must
  // start afresh; a prefix of "nul" would match no entry.
  now += 100;
  Type("u");
  EXPECT_EQ(list->currentItem()->text(), "Numerico");
  now += 2500;  // a pause starts a new prefix
  Type("l");
  EXPECT_EQ(list->currentItem()->text(), "Logico");
  EXPECT_EQ(list->SearchPrefix, "l");
  Key(Qt::Key_Return);
  EXPECT_EQ(grid->Cells(1, 1), "Logico");
  TPopupListbox::Clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

TEST_F(GridEditor, ParenthesisOpensTheListAsDownDoes) {
  SetUpList(5);
  Type("(");
  EXPECT_TRUE(Editor()->ListOpen());
  Key(Qt::Key_Escape);
}

TEST_F(GridEditor, ButtonCellsRaiseTheButtonEventWithoutMoving) {
  SetUpList(5);
  grid->FocusCell(2, 1, true);
  grid->ShowEditor();
  int clicks = 0;
  grid->OnEditButtonClick = [&](TPalGrid&) { ++clicks; };
  Key(Qt::Key_Down);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(grid->Row(), 1);
  // A press on the button released over it clicks; released outside, not.
  const QRect b = Editor()->ButtonArea();
  QTest::mouseClick(Editor(), Qt::LeftButton, Qt::NoModifier, b.center());
  EXPECT_EQ(clicks, 2);
  QTest::mousePress(Editor(), Qt::LeftButton, Qt::NoModifier, b.center());
  EXPECT_TRUE(Editor()->ButtonDown());
  // Built by hand so that the event carries the left button as held down while no button changes.
  // The point lies off the button, so the button must come up, and the release there must not
  // count as a click.
  QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), Editor()->mapToGlobal(QPointF(2, 2)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Editor(), &move);
  EXPECT_FALSE(Editor()->ButtonDown());
  QTest::mouseRelease(Editor(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_EQ(clicks, 2);
}

TEST_F(GridEditor, ReadOnlyCellsAndGridsWithoutEditing) {
  grid->SetOptions(dgeEditing);
  // Assigns the flag for every cell: column 0 is read-only and the others are not. Moving from
  // column 0 to column 1 must therefore clear the editor's read-only state.
  grid->OnGetEditStyle = [](TPalGrid&, int c, int, TEditStyle&, bool& ro) { ro = c == 0; };
  grid->FocusCell(0, 1, true);
  grid->ShowEditor();
  ASSERT_NE(grid->PalEditor(), nullptr);
  EXPECT_TRUE(grid->PalEditor()->isReadOnly());
  grid->FocusCell(1, 1, true);
  grid->ShowEditor();
  EXPECT_FALSE(grid->PalEditor()->isReadOnly());
}

TEST_F(GridEditor, EditLimitAndPlacement) {
  grid->SetOptions(dgeEditing);
  // With a limit of 3, typing "abcdef" keeps "abc" and drops the rest.
  grid->OnGetEditLimit = [](TPalGrid&, int& limit) { limit = 3; };
  grid->FocusCell(0, 1, true);
  Type("abcdef");
  EXPECT_EQ(grid->Cells(0, 1), "abc");
  // A cell of 64 by 20 pixels, for example, gives an editor of 59 by 15, starting 4 pixels right
  // and 2 down from the cell's corner.
  const QRect cell = grid->CellRect(0, 1);
  // column 0 and the last row: inset further
  EXPECT_EQ(grid->PalEditor()->geometry(),
            QRect(cell.left() + 4, cell.top() + 2, cell.width() - 5, cell.height() - 5));
}

// ---------------------------------------------------------------- painting

class GridPaint : public GridFixture {
 protected:
  // Paints at viewport size, so cell rectangles can be used directly as image coordinates. The
  // magenta ground makes places the grid did not paint stand out.
  QImage Render() {
    QImage img(grid->viewport()->size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    grid->RenderTo(p);
    return img;
  }
  static TColor At(const QImage& img, int x, int y) {
    QColor c = img.pixelColor(x, y);
    return RGBColor(c.red(), c.green(), c.blue());
  }
};

TEST_F(GridPaint, RowTintsAndGradientEnds) {
  grid->SetStyle(gsNormal);  // no web frame: the cell rectangles are exact
  grid->SetRowCount(4);
  grid->SetFixedColor(RGBColor(0, 0, 128));
  grid->RowsEffect().SetActive(true);
  grid->RowsEffect().SetEvenColor(RGBColor(255, 0, 0));  // takes no part
  // Puts the current cell in row 3 and then moves the focus away, so the pixels read in rows 1 and
  // 2 show plain tints without a selection.
  grid->FocusCell(2, 3, true);
  next->setFocus();
  QApplication::processEvents();
  const QImage img = Render();
  for (int row : {1, 2}) {
    const QRect r = grid->CellRect(0, row);
    // Both tints derive from the fixed colour, 60 per cent lighter in row 1 and 90 in row 2. Row 1
    // starts from (153, 153, 204). The red even colour set above must not show.
    const TColor c = row == 1 ? Lighten(RGBColor(0, 0, 128), 60) : Lighten(RGBColor(0, 0, 128), 90);
    // gradient inside the 1-pixel outline: first line Lighten(c, 40), last Lighten(c, 10)
    EXPECT_EQ(At(img, r.left() + 30, r.top() + 1), Lighten(c, 40)) << row;
    const TColor last = At(img, r.left() + 30, r.top() + r.height() - 2);
    EXPECT_NEAR(GetBValue(last), GetBValue(Lighten(c, 10)), 2) << row;
  }
  // title gradient from Lighten(FixedColor, 50)
  const QRect t = grid->CellRect(1, 0);
  EXPECT_EQ(At(img, t.left() + 3, t.top() + 1), Lighten(RGBColor(0, 0, 128), 50));
}

TEST_F(GridPaint, HiddenDrawStyleAndHideSelection) {
  grid->SetStyle(gsNormal);
  grid->SetRowCount(3);
  // Text wide enough to leave marks on the line scanned below if it were drawn.
  grid->SetCells(0, 1, "XXXXXXXX");
  grid->SetCells(0, 2, "");
  grid->OnGetDrawStyle = [](TPalGrid&, int, int, TDrawStyle& s) { s = dsHidden; };
  grid->FocusCell(2, 2, true);
  next->setFocus();
  QApplication::processEvents();
  QImage img = Render();
  // The scan compares pixels of one horizontal line, so shading that varies from top to bottom
  // cannot be taken for text.
  const QRect a = grid->CellRect(0, 1), b = grid->CellRect(0, 2);
  // rows 1 and 2 differ only in tint, so compare against the row's own background
  for (int x = a.left() + 2; x < a.right() - 2; ++x)
    EXPECT_EQ(At(img, x, a.top() + 8), At(img, a.left() + 1, a.top() + 8)) << x;
  (void)b;
  // dgeHideSelection: the current cell of an unfocused grid looks like its neighbour
  grid->OnGetDrawStyle = nullptr;
  grid->SetOptions(dgeHideSelection);
  img = Render();
  const QRect cur = grid->CellRect(2, 2), left = grid->CellRect(1, 2);
  EXPECT_EQ(At(img, cur.left() + 3, cur.top() + 3), At(img, left.left() + 3, left.top() + 3));
  // The counter-check: without the option the unfocused grid does mark its current cell, so the
  // equality above is due to the option.
  grid->SetOptions(0);
  img = Render();
  EXPECT_NE(At(img, cur.left() + 3, cur.top() + 3), At(img, left.left() + 3, left.top() + 3));
}

TEST_F(GridPaint, CheckBoxes) {
  grid->SetStyle(gsNormal);
  grid->SetRowCount(5);
  grid->SetColWidths(0, 40);
  grid->OnGetEditStyle = [](TPalGrid&, int c, int, TEditStyle& s, bool&) {
    if (c == 0) s = esCheck;
  };
  grid->SetCells(0, 1, "");
  grid->SetCells(0, 2, "0");
  grid->SetCells(0, 3, "1");
  grid->SetCells(0, 4, "256");
  // Keeps the selection out of column 0, where the check boxes are counted.
  grid->FocusCell(2, 1, true);
  const QImage img = Render();
  // Counts pixels of exactly the middle grey found in the frame of a box; none means that no box
  // was drawn.
  auto grayFrame = [&](int row) {
    const QRect r = grid->CellRect(0, row);
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (At(img, x, y) == RGBColor(128, 128, 128)) ++n;
    return n;
  };
  EXPECT_EQ(grayFrame(1), 0);  // empty text: no box
  EXPECT_GT(grayFrame(2), 0);
  EXPECT_GT(grayFrame(3), 0);
  auto ink = [&](int row) {  // dark pixels of the check mark
    const QRect r = grid->CellRect(0, row);
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        QColor c = img.pixelColor(x, y);
        // The grey frame sums to 384 (3 * 128), well above 150, so it does not count as ink.
        if (c.red() + c.green() + c.blue() < 150) ++n;
      }
    return n;
  };
  // Counts are compared with each other rather than with zero, so other dark pixels in the cells
  // do no harm.
  EXPECT_GT(ink(3), ink(2));
  EXPECT_EQ(ink(4), ink(2));  // lowest 8 bits zero: unchecked
}

TEST_F(GridPaint, ZeroHeightCellPaintsNothing) {
  QImage img(10, 10, QImage::Format_RGB32);
  img.fill(Qt::magenta);
  QPainter p(&img);
  // The rectangle has width but no height; the magenta at its corner must survive.
  grid->DrawCell(p, 0, 1, QRect(0, 0, 10, 0), {});
  p.end();
  EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::magenta));
}

}  // namespace
}  // namespace ravelin::test

namespace ravelin::test {
namespace {

// The three styles paint the same cells differently; set RAVELIN_SCREENSHOT_DIR
// to keep the pictures.
TEST_F(GridPaint, StylesScreenshot) {
  // Empty when the variable is not set, and then no picture is saved.
  const QString dir = qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR");
  grid->SetRowCount(6);
  grid->SetCells(0, 0, "Texto");
  grid->SetCells(1, 0, "Valor");
  grid->SetCells(2, 0, "Ok");
  for (int r = 1; r < 6; ++r) {
    grid->SetCells(0, r, QString("linha %1").arg(r));
    // Row 1 becomes "1234,5", with a comma as the decimal mark.
    grid->SetCells(1, r, QString::number(r * 1234.5, 'f', 1).replace('.', ','));
    grid->SetCells(2, r, QString::number(r % 2));
  }
  grid->OnGetDrawStyle = [](TPalGrid&, int c, int, TDrawStyle& s) {
    if (c == 1) s = dsCurrency;
  };
  grid->OnGetEditStyle = [](TPalGrid&, int c, int, TEditStyle& s, bool&) {
    if (c == 2) s = esCheck;
  };
  grid->RowsEffect().SetActive(true);
  grid->FocusCell(1, 2, true);
  std::vector<QImage> shots;
  for (TGridStyle st : {gsNormal, gsMoney, gsWeb}) {
    grid->SetStyle(st);
    // Two pictures exist by the time the web style is set, so only that style gets navy. The order
    // of styles in the loop matters here, and again below where shots[2] is read as the web
    // picture.
    grid->SetFixedColor(shots.size() == 2 ? clNavy : clHighlight);
    QApplication::processEvents();
    shots.push_back(grid->grab().toImage());
    if (!dir.isEmpty())
      shots.back().save(dir + QString("/grid-style-%1.png").arg(shots.size() - 1));
  }
  for (std::size_t a = 0; a < shots.size(); ++a) {
    ASSERT_FALSE(shots[a].isNull()) << a;
    EXPECT_EQ(shots[a].size(), shots[0].size()) << a;
    // Compares each pair once, so no two styles may give the same picture.
    for (std::size_t b = a + 1; b < shots.size(); ++b) EXPECT_NE(shots[a], shots[b]) << a << b;
  }
  // the web style's title row takes the fixed colour given
  const QRect title = grid->CellRect(0, 0);
  bool navyTitle = false;
  for (int x = title.left(); x < title.right() && !navyTitle; ++x)
    for (int y = title.top(); y < title.bottom() && !navyTitle; ++y) {
      const QColor c = shots[2].pixelColor(x, y);
      // Blue must clearly outweigh red and green: navy (0, 0, 128) passes because 128 > 40, while
      // white fails because 255 is below 550. One such pixel in the title cell is enough and ends
      // both loops.
      navyTitle = c.blue() > 2 * c.red() + 40 && c.blue() > 2 * c.green() + 40;
    }
  EXPECT_TRUE(navyTitle);
}

}  // namespace
}  // namespace ravelin::test
