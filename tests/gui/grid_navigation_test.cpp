/*
 * Drives a grid with synthesized keys, clicks, focus changes and resizes, then checks the events
 * it raised, its cells and its scroll position. Tests of event order call Record() once the grid
 * is set up, so the log holds just the step under test, and they compare it with an ordered list.
 * Coordinates are column first, and row 0 is the title row, so (0,1) is the first cell a user can
 * edit. Handlers that throw stand for application code refusing a move; the message then turns up
 * in errors. Since one grid serves a whole test, later steps start from the state earlier ones
 * left.
 */
#include <QScrollBar>
#include <QWheelEvent>

#include "gridfixture.h"

namespace ravelin::test {
namespace {

class GridNav : public GridFixture {};

TEST_F(GridNav, EditThenMoveToAnotherRowRaisesTheFullSequence) {
  grid->SetOptions(dgeEditing | dgeArrowKeyActive | dgeAutoAppendRows);
  grid->SetRowCount(3);
  grid->FocusCell(0, 1, true);
  Record();
  Type("ab");
  Key(Qt::Key_Down);
  // The order is the contract: SelectCell asks about the target before anything is left,
  // CellChanged comes ahead of CellExit, and RowExit ahead of CellEnter. Only the first letter
  // logs a KeyDown, and the arrow's own KeyPress 40 arrives after the move is complete.
  EXPECT_EQ(log, (Events{"KeyDown 65", "KeyPress 97", "SetEditText(0,1)=a", "KeyPress 98",
                         "SetEditText(0,1)=ab", "KeyDown 40", "SelectCell(0,2)", "CellChanged(0,1)",
                         "CellExit(0,1)", "RowExit 1", "CellEnter(0,2)", "Click", "KeyPress 40"}));
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(grid->Cells(0, 1), "ab");
  // Moving within the row raises no row events.
  log.clear();
  Key(Qt::Key_Right);
  EXPECT_EQ(log,
            (Events{"KeyDown 39", "SelectCell(1,2)", "CellExit(0,2)", "CellEnter(1,2)", "Click"}));
}

TEST_F(GridNav, ClosingTheEditorIsNotLeavingTheGrid) {
  grid->SetOptions(dgeEditing | dgeArrowKeyActive);
  grid->SetRowCount(3);
  grid->FocusCell(0, 1, true);
  Type("a");
  ASSERT_TRUE(grid->EditorShowing());
  // a control that follows the editor in the focus chain
  auto* later = new QLineEdit(window.get());
  // Qt hands the focus to the next widget in the chain when the focused one is hidden. An editor
  // closed that way would land the focus here and log an "Exit" the user never caused.
  window->layout()->addWidget(later);
  later->show();
  Record();
  Key(Qt::Key_Down);
  Key(Qt::Key_Return);  // opens the editor
  Key(Qt::Key_Return);  // closes it
  for (const auto& e : log) EXPECT_NE(e, "Exit");
  EXPECT_TRUE(grid->HasFocusWithin());
}

TEST_F(GridNav, AppendedRowIsRemovedWhenLeftEmpty) {
  grid->SetOptions(dgeEditing | dgeArrowKeyActive | dgeAutoAppendRows);
  grid->FocusCell(0, 1, true);
  // Down on the only, empty row does nothing.
  Key(Qt::Key_Down);
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->Row(), 1);
  // Text in row 1 makes the difference: the same Down that did nothing on the empty row now
  // appends row 2.
  Type("x");
  Record();
  Key(Qt::Key_Down);
  EXPECT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(grid->Row(), 2);
  log.clear();
  Click(0, 1);
  // The empty row goes between CellExit and RowExit, so RowExit still names row 2 although
  // DeleteRow 2 has already been raised for it. A RowExit handler cannot count on that row being
  // there.
  EXPECT_EQ(log, (Events{"SelectCell(0,1)", "CellExit(0,2)", "DeleteRow 2", "RowExit 2",
                         "CellEnter(0,1)", "Click"}));
  EXPECT_EQ(grid->RowCount(), 2);
  // The only non-fixed row is never removed.
  grid->SetCells(0, 1, "");
  // Leaving the grid is the other way out of an empty row. With row 1 emptied the count must stay
  // at 2, the title and one row to type in.
  next->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(grid->RowCount(), 2);
}

TEST_F(GridNav, HandlerErrorRefusesTheMoveAndIsRaisedAgain) {
  grid->SetOptions(dgeEditing | dgeArrowKeyActive);
  grid->SetRowCount(3);
  grid->FocusCell(0, 1, true);
  int exits = 0;
  grid->OnCellExit = [&](TPalGrid&, int, int) {
    // Throws on the first call only, so the first Down is refused and the second goes through. The
    // byte E1 is "á" in Windows-1252, and the message must reach the user converted, as the UTF-8
    // text expected below.
    if (++exits == 1) throw std::runtime_error("Valor inv\xE1lido");
  };
  Key(Qt::Key_Down);
  EXPECT_EQ(grid->Row(), 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Valor inválido");
  Key(Qt::Key_Down);
  // Two key presses, two calls: a refused move is not tried again behind the user's back.
  EXPECT_EQ(exits, 2);
  EXPECT_EQ(grid->Row(), 2);
  // A silent abort refuses without a message.
  grid->OnCellExit = [](TPalGrid&, int, int) { throw EAbort(); };
  Key(Qt::Key_Up);
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(GridNav, EnterAdvancesAcrossColumnsAndAppendsARow) {
  grid->SetOptions(dgeEditing | dgeAutoAppendRows);
  grid->FocusCell(0, 1, true);
  Key(Qt::Key_Return);
  EXPECT_EQ(grid->Col(), 1);
  grid->OnCanEditCell = [](TPalGrid&, int c, int, bool& can) {
    if (c == 1) can = false;
  };
  grid->FocusCell(0, 1, true);
  Key(Qt::Key_Return);  // column 1 cannot be edited: skipped
  EXPECT_EQ(grid->Col(), 2);
  // Fills the row before Enter is pressed in its last column, so the append starts from a row that
  // is not empty. The count goes from 2 to 3 and the cursor wraps to (0,2).
  grid->SetCells(2, 1, "x");
  Key(Qt::Key_Return);  // past the last column of the last row
  EXPECT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(grid->Col(), 0);
}

TEST_F(GridNav, EnterRemovesTheAppendedRowWhenTheMoveIsRefused) {
  grid->SetOptions(dgeEditing | dgeAutoAppendRows);
  grid->FocusCell(2, 1, true);
  grid->SetCells(2, 1, "x");
  // Refuses the move out of (2,1), the last cell, where Enter would append a row. The count must
  // end at 2, or an empty row the user never reached would remain.
  grid->OnCellExit = [](TPalGrid&, int, int) { throw std::runtime_error("nao"); };
  Key(Qt::Key_Return);
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(errors, (std::vector<std::string>{"nao"}));
}

TEST_F(GridNav, EnterWithEmptyKeyColumnLeavesTheGrid) {
  grid->SetOptions(dgeEditing);
  // Column 1 decides whether the row counts as filled. Cell (1,1) is empty, so Enter goes to the
  // next control instead of on to column 2.
  grid->SetKeyCol(1);
  grid->FocusCell(1, 1, true);
  Record();
  Key(Qt::Key_Return);
  // (The probes of the next editable column ask OnSelectCell too.)
  EXPECT_EQ(WithoutSelect(), (Events{"KeyDown 13", "CellExit(1,1)", "RowExit 1", "CellExit(1,1)",
                                     "RowExit 1", "Exit", "KeyPress 13"}));
  EXPECT_EQ(grid->Col(), 1);
  EXPECT_TRUE(next->hasFocus());
}

TEST_F(GridNav, EnterWithoutAutoAppendLeavesFromTheLastCell) {
  grid->SetOptions(dgeEditing);
  grid->FocusCell(2, 1, true);
  Record();
  Key(Qt::Key_Return);
  // The same sequence as with an empty key column: both ways out by Enter look alike to the
  // handlers.
  EXPECT_EQ(WithoutSelect(), (Events{"KeyDown 13", "CellExit(2,1)", "RowExit 1", "CellExit(2,1)",
                                     "RowExit 1", "Exit", "KeyPress 13"}));
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_TRUE(next->hasFocus());
}

TEST_F(GridNav, EscapeRestoresTheTextTheCellHadWhenEntered) {
  grid->SetOptions(dgeEditing | dgeArrowKeyActive);
  grid->SetCells(0, 1, "orig");
  grid->FocusCell(0, 1, true);
  Type("zz");
  // Each keystroke is already in the cell, so Escape cannot just drop the editor's text. The grid
  // has to keep what the cell held on entry and put it back in both the cell and the editor.
  EXPECT_EQ(grid->Cells(0, 1), "zz");
  Key(Qt::Key_Escape);
  EXPECT_EQ(grid->Cells(0, 1), "orig");
  ASSERT_NE(grid->InplaceEditor(), nullptr);
  EXPECT_EQ(grid->InplaceEditor()->text(), "orig");
}

TEST_F(GridNav, ArrowsNeedCtrlWhileEditingWithoutArrowKeyActive) {
  grid->SetOptions(dgeEditing);
  grid->SetRowCount(3);
  grid->FocusCell(0, 1, true);
  Record();
  Key(Qt::Key_Down);
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_TRUE(log.empty());  // not even OnKeyDown
  // Ctrl makes the arrow a grid key again, so the row changes from 1 to 2 even with editing on.
  Key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(grid->Row(), 2);
  // Without editing, arrows move as in any grid.
  grid->SetOptions(0);
  Key(Qt::Key_Up);
  EXPECT_EQ(grid->Row(), 1);
}

TEST_F(GridNav, LeavingTheGridRaisesLeaveEventsAndAnErrorKeepsTheFocus) {
  grid->SetOptions(dgeEditing | dgeArrowKeyActive);
  grid->FocusCell(0, 1, true);
  Type("v");
  Record();
  next->setFocus();
  QApplication::processEvents();
  // There is no SelectCell, since the focus goes to another control and not to another cell.
  // CellChanged is there because "v" was typed.
  EXPECT_EQ(log, (Events{"CellChanged(0,1)", "CellExit(0,1)", "RowExit 1", "Exit"}));
  grid->setFocus();
  QApplication::processEvents();
  grid->OnRowExit = [](TPalGrid&, int) { throw std::runtime_error("fique"); };
  next->setFocus();
  QApplication::processEvents();
  // Exactly one message: giving the focus back to the grid must not run into the same refusal a
  // second time.
  EXPECT_EQ(errors, (std::vector<std::string>{"fique"}));
  EXPECT_TRUE(grid->HasFocusWithin());
}

TEST_F(GridNav, RangeSelectSwitchesBackToEditingOnAClick) {
  grid->SetOptions(dgeEditing | dgeRangeSelect);
  grid->SetRowCount(3);
  // The base grid has editing or range selection on, not both. Pressing the button switches to
  // selection so that a drag could begin; releasing it on the same cell makes it a plain click and
  // brings editing back.
  QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellCenter(0, 1));
  EXPECT_FALSE(grid->BaseOptions() & goEditing);
  EXPECT_TRUE(grid->BaseOptions() & goRangeSelect);
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellCenter(0, 1));
  EXPECT_TRUE(grid->BaseOptions() & goEditing);
  EXPECT_FALSE(grid->BaseOptions() & goRangeSelect);
}

TEST_F(GridNav, CheckCellsToggleBySpaceAndClick) {
  grid->SetOptions(dgeEditing | dgeArrowKeyActive);
  grid->OnGetEditStyle = [](TPalGrid&, int c, int, TEditStyle& s, bool&) {
    if (c == 2) s = esCheck;
  };
  grid->SetCells(2, 1, "0");
  grid->FocusCell(2, 1, true);
  Key(Qt::Key_Space);
  EXPECT_EQ(grid->Cells(2, 1), "1");
  // The first Space reached the grid and opened the editor; this one goes to the editor, and both
  // must toggle.
  Key(Qt::Key_Space);  // now in the check editor
  EXPECT_EQ(grid->Cells(2, 1), "0");
  Type("7a");  // typing never changes a check cell
  EXPECT_EQ(grid->Cells(2, 1), "0");
  grid->FocusCell(0, 1, true);
  // Coming from column 0, a single click both moves to the check cell and toggles it.
  Click(2, 1);
  EXPECT_EQ(grid->Cells(2, 1), "1");
}

TEST_F(GridNav, ProportionalWidthsFollowTheClientWidth) {
  // Without a frame the viewport is as wide as the widget, which makes the 401 pixels below exact.
  grid->setFrameShape(QFrame::NoFrame);
  grid->setFixedWidth(401);
  QApplication::processEvents();
  grid->SetColWidths(0, 50);
  grid->SetColWidths(1, 50);
  grid->SetColWidths(2, 100);
  int changed = 0;
  grid->OnColWidthsChanged = [&](TPalGrid&) { ++changed; };
  grid->SetOptions(dgeProportionalColResize);
  // The widths add up to 200, so 50, 50 and 100 become 25, 25 and 50 percent. Of 401 pixels, 25
  // percent is 100.25, giving 100 twice, and the last column has the remaining 201, so no pixel is
  // left over.
  EXPECT_EQ(grid->ColPercents(), (std::vector<int>{25, 25, 50}));
  EXPECT_EQ(grid->viewport()->width(), 401);
  EXPECT_EQ((std::vector<int>{grid->ColWidths(0), grid->ColWidths(1), grid->ColWidths(2)}),
            (std::vector<int>{100, 100, 201}));
  EXPECT_GT(changed, 0);
  // Columns that fill the width leave nothing to scroll sideways, so the option drops the
  // horizontal bar.
  EXPECT_EQ(grid->ScrollBars(), ssVertical);
  // Turning the option off and on makes the grid take percentages from the new widths: 1 and 7 of
  // 8 are 12.5 and 87.5, which become 12 and 88 and still add up to 100.
  grid->SetOptions(0);
  grid->SetColCount(2);
  grid->SetColWidths(0, 1);
  grid->SetColWidths(1, 7);
  grid->SetOptions(dgeProportionalColResize);
  // percentages come from the new widths, then the columns fill the width
  EXPECT_EQ(grid->ColPercents(), (std::vector<int>{12, 88}));
  EXPECT_EQ(grid->ColWidths(0) + grid->ColWidths(1), 401);
}

// The line under a fixed column's cell sizes that row with the mouse, as a
// person drags it; elsewhere, or without dgeRowSizing, the same drag sizes
// nothing.
TEST_F(GridNav, DraggingTheLineUnderAFixedCellSizesThatRow) {
  grid->SetFixedCols(1);
  grid->SetRowCount(6);
  struct Case {
    const char* what;
    TPalGridOptions options;
    // The drag starts under cell (col, row) and goes down by "by" pixels; "grows" is the change in
    // height expected from it.
    int col, row, by, grows;
  };
  const Case cases[] = {
      {"widen a field row", dgeRowSizing, 0, 1, 15, 15},
      {"narrow it again", dgeRowSizing, 0, 1, -8, -8},
      {"the title row", dgeRowSizing, 0, 0, 10, 10},
      {"under a scrolling cell", dgeRowSizing, 1, 2, 15, 0},
      {"without the option", 0, 0, 2, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid->SetOptions(c.options);
    // Read afresh for each case, because the heights carry over: row 1 gains 15 and then loses 8.
    const int before = grid->RowHeights(c.row);
    const QRect cell = grid->CellRect(c.col, c.row);
    // QRect::bottom() is the last pixel inside the cell, so one more is the grid line itself.
    const QPoint from(cell.center().x(), cell.bottom() + 1), to = from + QPoint(0, c.by);
    QWidget* vp = grid->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
    // A move during a drag names no button as the cause but reports the left one as held.
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(grid->RowHeights(c.row), before + c.grows);
    // the rows below follow, cell rectangles and hit testing alike
    const QRect sized = grid->CellRect(1, c.row), below = grid->CellRect(1, c.row + 1);
    EXPECT_EQ(sized.height(), grid->RowHeights(c.row));
    EXPECT_EQ(below.top(), sized.bottom() + 1 + grid->GridLineWidth());
    EXPECT_EQ(grid->MouseCoord(sized.center().x(), sized.bottom()), QPoint(1, c.row));
    EXPECT_EQ(grid->MouseCoord(below.center().x(), below.top()), QPoint(1, c.row + 1));
  }
  EXPECT_EQ(grid->RowHeights(3), grid->DefaultRowHeight());
  // a click low in the widened row selects it
  grid->SetOptions(dgeRowSizing | dgeEditing);
  const QRect tall = grid->CellRect(1, 1);
  // Row 1 is now 15 - 8 = 7 pixels taller, so this point lies below where a row of default height
  // would end. Hit testing by the default height would miss it.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(tall.center().x(), tall.bottom() - 2));
  EXPECT_EQ(grid->Row(), 1);
  // the editor grows with the taller cell
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, tall.center());
  ASSERT_TRUE(grid->EditorShowing());
  EXPECT_EQ(grid->InplaceEditor()->geometry(), grid->EditorRect(1, 1));
  EXPECT_GT(grid->InplaceEditor()->height(), grid->DefaultRowHeight());
}

// With rows of several heights the keyboard and the scroll bar still reach
// the last row and show it whole.
TEST_F(GridNav, TallRowsScrollIntoViewWhole) {
  grid->SetFixedCols(1);
  grid->SetOptions(dgeRowSizing);
  grid->SetRowCount(40);
  // Only the last ten rows are tall, so a page size worked out from the default height would stop
  // the scrolling too early.
  for (int r = 30; r < 40; ++r) grid->SetRowHeights(r, 70);
  grid->FocusCell(1, 1, true);
  const int bottom = grid->viewport()->height();
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid->Row(), 39);
  QRect last = grid->CellRect(1, 39);
  // A cell out of view has an empty rectangle, whose bottom would pass the next check without
  // proving anything.
  ASSERT_FALSE(last.isEmpty());
  EXPECT_LE(last.bottom(), bottom);
  QScrollBar* bar = grid->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid->TopRow(), 1);
  bar->setValue(bar->maximum());
  last = grid->CellRect(1, 39);
  ASSERT_FALSE(last.isEmpty());
  EXPECT_LE(last.bottom(), bottom);
  // one row further up would not have fitted
  const int lw = grid->GridLineWidth();
  // Adds the row just above the view, with its line, to the space in use. The sum must exceed the
  // viewport, so the bar's maximum is the first position that shows row 39 whole and not one
  // beyond it.
  EXPECT_GT(last.bottom() + 1 + lw + grid->RowHeights(grid->TopRow() - 1) + lw, bottom);
  grid->SetDefaultRowHeight(20);  // every row takes the default again
  EXPECT_EQ(grid->RowHeights(35), 20);
}

TEST_F(GridNav, StyleNormalTurnsGridLinesOn) {
  EXPECT_EQ(grid->BaseOptions() & goVertLine, 0u);
  // The style rewrites the line flags in the base options, in both directions: gsNormal sets them
  // and gsWeb takes them away again.
  grid->SetStyle(gsNormal);
  EXPECT_NE(grid->BaseOptions() & goVertLine, 0u);
  EXPECT_NE(grid->BaseOptions() & goFixedHorzLine, 0u);
  grid->SetStyle(gsWeb);
  EXPECT_EQ(grid->BaseOptions() & goHorzLine, 0u);
}

TEST_F(GridNav, SetEditTextOnlyOnChangeAndSetCurrentCellTextGuard) {
  Record();
  grid->SetCells(0, 1, "a");
  // Neither call is logged: SetCells is the program's own write, and SetEditText is given the text
  // the cell already has.
  grid->SetEditText(0, 1, "a");
  EXPECT_TRUE(log.empty());
  grid->FocusCell(0, 1, true);
  log.clear();
  grid->SetCurrentCellText("b");
  EXPECT_EQ(log, (Events{"SetEditText(0,1)=b"}));
}

// A grid scrolled down and right, then made larger: the first rows and
// columns come back as far as the room allows, and the scroll bars say where
// the view is, so the wheel and the bars reach everything.
TEST_F(GridNav, GrowingAfterScrollingFillsTheViewFromTheStart) {
  struct Case {
    const char* name;
    TScrollStyle bars;
    QSize grown;
    bool allRowsFit, allColsFit;
  };
  const Case cases[] = {
      {"everything fits", ssBoth, {1400, 900}, true, true},
      {"everything fits, vertical bar only", ssVertical, {1400, 900}, true, true},
      {"taller only: some rows still above", ssBoth, {500, 420}, false, false},
      {"wider only: some columns still left", ssVertical, {700, 300}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the small size first, as the previous case left the window enlarged.
    window->resize(500, 300);
    grid->SetColCount(8);
    grid->SetRowCount(24);
    grid->SetScrollBars(c.bars);
    for (int col = 0; col < 8; ++col) grid->SetColWidths(col, 120);
    grid->FocusCell(0, 1, true);
    grid->setFocus();
    QApplication::processEvents();
    Key(Qt::Key_End, Qt::ControlModifier);  // the last row at the bottom
    // From row 23, eight steps up lead to row 15. The current cell is then not in the last row, so
    // filling the view cannot depend on the cursor being there.
    for (int i = 0; i < 8; ++i) Key(Qt::Key_Up, Qt::ControlModifier);
    Key(Qt::Key_End);
    ASSERT_EQ(grid->Row(), 15);
    // Without a real scroll in both directions, the growth would have nothing to bring back.
    ASSERT_GT(grid->TopRow(), 1);
    ASSERT_GT(grid->LeftCol(), 0);
    window->resize(c.grown);
    QApplication::processEvents();
    const int lw = grid->GridLineWidth();
    const int h = grid->viewport()->height(), wd = grid->viewport()->width();
    // the last row and column show, and no whole row or column more would
    const QRect last = grid->CellRect(7, 23);
    ASSERT_FALSE(last.isEmpty());
    EXPECT_LE(last.bottom(), h);
    if (c.allRowsFit) {
      EXPECT_EQ(grid->TopRow(), 1);
    } else {
      EXPECT_GT(grid->TopRow(), 1);
      // The space free under the last row must be smaller than the row above the view plus its
      // line; otherwise that row should have been shown.
      EXPECT_LT(h - (last.bottom() + 1 + lw), grid->RowHeights(grid->TopRow() - 1) + lw);
    }
    if (c.allColsFit) {
      EXPECT_EQ(grid->LeftCol(), 0);
    } else {
      EXPECT_GT(grid->LeftCol(), 0);
      // The same rule sideways, with the column left of the view.
      EXPECT_LT(wd - (last.right() + 1 + lw), grid->ColWidths(grid->LeftCol() - 1) + lw);
    }
    QScrollBar* v = grid->verticalScrollBar();
    // The bar counts from the first row under the title, so a TopRow of 5 is a value of 4. There
    // is no fixed column here, so LeftCol is the horizontal value as it stands.
    EXPECT_EQ(v->value(), grid->TopRow() - 1);
    EXPECT_EQ(v->maximum(), grid->TopRow() - 1);  // the view is at the bottom
    QScrollBar* hb = grid->horizontalScrollBar();
    EXPECT_EQ(hb->value(), grid->LeftCol());
    EXPECT_EQ(hb->maximum(), grid->LeftCol());
    if (!c.allRowsFit) {
      // the wheel scrolls up again
      const QPoint at = grid->viewport()->rect().center();
      // An angle of 120 is one notch of a usual wheel, and positive means away from the user, so
      // the view moves up.
      QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      const int top = grid->TopRow();
      QApplication::sendEvent(grid->viewport(), &wheel);
      EXPECT_LT(grid->TopRow(), top);
    }
  }
}

}  // namespace
}  // namespace ravelin::test
