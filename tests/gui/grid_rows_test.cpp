// The field grid's row commands in the real window, driven as the user does:
// clicks where the cells and buttons are drawn, keys to whatever has the focus.
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <algorithm>
#include <functional>

#include "fieldgrid.h"
#include "layout/procfile.h"
#include "layout/writer.h"
#include "text/fileio.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

const QString kSample = QStringLiteral(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");

// Layout files are long lines: a difference is shown where it starts.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const auto at = static_cast<std::size_t>(
      std::mismatch(got.begin(),
                    got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), want.size())),
                    want.begin())
          .first -
      got.begin());
  const std::size_t from = at < 60 ? 0 : at - 60;
  return ::testing::AssertionFailure()
         << "differ at byte " << at << "\n got: ..." << got.substr(from, 140) << "\nwant: ..."
         << want.substr(from, 140);
}

class FieldRows : public WindowFixture {
 protected:
  // A fresh copy of the sample, opened in the window.
  QString OpenSample() {
    const QString path = Write("l.rvl", ReadFileBytes(kSample.toStdString()));
    w->OpenLayout(path);
    return path;
  }
  void Save() { QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier); }
  // The sample as the loader reads it, to build what a save must write.
  static TLayout SampleLayout() { return LoadLayoutForEditor(kSample.toStdString()).Layout; }
  static std::vector<TRegFld>& FieldsOf(TLayout& l, int record) {
    return l.Records[static_cast<std::size_t>(record)].Regs->Fields;
  }
};

TEST_F(FieldRows, ARowCommandWithTheCellEditorOpenSavesWhatTheUserDid) {
  enum Command { InsButton, DelButton, UpButton, DownButton, AltInsert, AltDelete };
  enum Then { Escape, Enter, ClickElsewhere };
  struct Case {
    const char* name;
    Command command;
    Then then;
    bool typed;  // "x" typed at the end of the name before the command
  };
  const Case cases[] = {
      {"Ins, Escape", InsButton, Escape, false},
      {"Ins, Enter", InsButton, Enter, false},
      {"Ins, a click elsewhere", InsButton, ClickElsewhere, false},
      {"Ins after typing, Escape", InsButton, Escape, true},
      {"Del, Escape", DelButton, Escape, false},
      {"Del, Enter", DelButton, Enter, false},
      {"Del, a click elsewhere", DelButton, ClickElsewhere, false},
      {"up arrow, Escape", UpButton, Escape, false},
      {"up arrow after typing, Escape", UpButton, Escape, true},
      {"up arrow, a click elsewhere", UpButton, ClickElsewhere, false},
      {"down arrow, Escape", DownButton, Escape, false},
      {"down arrow, Enter", DownButton, Enter, false},
      {"down arrow after typing, Escape", DownButton, Escape, true},
      {"Alt+Insert, Escape", AltInsert, Escape, false},
      {"Alt+Insert, Enter", AltInsert, Enter, false},
      {"Alt+Insert after typing, Escape", AltInsert, Escape, true},
      {"Alt+Delete, Escape", AltDelete, Escape, false},
      {"Alt+Delete, a click elsewhere", AltDelete, ClickElsewhere, false},
      {"Alt+Delete after typing, Escape", AltDelete, Escape, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = OpenSample();
    ClickCell(fcName, 2);
    ClickCell(fcName, 2);  // the second click on the current cell opens its editor
    ASSERT_TRUE(G().EditorShowing());
    ASSERT_EQ(G().InplaceEditor()->text(), "LOTE");
    TLayout expected = SampleLayout();
    std::vector<TRegFld>& f = FieldsOf(expected, 0);
    if (c.typed) {
      Key(Qt::Key_End);
      Key(Qt::Key_X);
      f[1].Name += "x";
    }
    switch (c.command) {
      case InsButton:
      case AltInsert:
        if (c.command == InsButton)
          QTest::mouseClick(w->sbIns, Qt::LeftButton);
        else
          Key(Qt::Key_Insert, Qt::AltModifier);
        f.insert(f.begin() + 1, TRegFld::CreateFromGrid({"", "", "Fixo", "1"}));
        break;
      case DelButton:
      case AltDelete:
        if (c.command == DelButton)
          QTest::mouseClick(w->sbDel, Qt::LeftButton);
        else
          Key(Qt::Key_Delete, Qt::AltModifier);
        f.erase(f.begin() + 1);
        break;
      case UpButton:
        QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
        std::swap(f[0], f[1]);
        break;
      case DownButton:
        QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
        std::swap(f[1], f[2]);
        break;
    }
    switch (c.then) {
      case Escape:
        Key(Qt::Key_Escape);
        break;
      case Enter:
        Key(Qt::Key_Return);
        break;
      case ClickElsewhere:
        ClickCell(fcSize, 5);
        break;
    }
    Save();
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    errors.clear();
    EXPECT_TRUE(SameBytes(ReadFileBytes(path.toStdString()), LayoutToBytes(expected)));
  }
}

TEST_F(FieldRows, EscapeAfterAnotherRecordWasShownBringsNothingOfTheFirst) {
  const QString path = OpenSample();
  ASSERT_NE(w->Records()[0].Regs->Fields[0].Observ, w->Records()[1].Regs->Fields[0].Observ);
  ClickCell(fcRemarks, 1);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QApplication::processEvents();
  QTest::mouseClick(w->lsRegs->viewport(), Qt::LeftButton, Qt::NoModifier,
                    w->lsRegs->visualItemRect(w->lsRegs->item(1)).center());
  ASSERT_EQ(w->FCurrentReg(), 1);
  ClickCell(fcRemarks, 1);  // the current cell: its editor opens at once
  ASSERT_TRUE(G().EditorShowing());
  Key(Qt::Key_Escape);
  Save();
  EXPECT_TRUE(SameBytes(ReadFileBytes(path.toStdString()), LayoutToBytes(SampleLayout())));
}

// Items the grid has no column for ride with their row: a tag per field,
// followed through the user's row commands and the grid's own rows.
TEST_F(FieldRows, ItemsWithoutAColumnStayWithTheirRow) {
  OpenSample();
  std::vector<TRegFld> fields = w->Records()[0].Regs->Fields;
  std::vector<std::string> model;  // the tag each row must carry, "" for none
  for (std::size_t i = 0; i < fields.size(); ++i) {
    model.push_back(i % 3 == 1 ? "" : "MOD" + std::to_string(i));
    if (!model.back().empty()) fields[i].Extra = {{"CHECK", model.back()}, {"X", "\"y\""}};
  }
  ShowFieldRows(G(), fields);  // as the window shows a record
  auto tags = [&] {
    std::vector<std::string> out;
    for (int r = 1; r < G().RowCount(); ++r) {
      const std::vector<TExtraItem> extra = FieldRowExtra(G(), r);
      EXPECT_TRUE(extra.empty() || (extra.size() == 2 && extra[1].Key == "X")) << r;
      out.push_back(extra.empty() ? "" : extra[0].Value);
    }
    return out;
  };
  auto row = [&](int r) { return model.begin() + (r - 1); };
  struct Step {
    const char* name;
    std::function<void()> act;    // what the user does
    std::function<void()> model;  // the same on the tags
  };
  const Step steps[] = {
      {"Alt+Insert on row 3",
       [&] {
         ClickCell(fcName, 3);
         Key(Qt::Key_Insert, Qt::AltModifier);
       },
       [&] { model.insert(row(3), ""); }},
      {"Alt+Delete of the new row", [&] { Key(Qt::Key_Delete, Qt::AltModifier); },
       [&] { model.erase(row(3)); }},
      {"Ins on row 1 with its editor open",
       [&] {
         ClickCell(fcName, 1);
         ClickCell(fcName, 1);
         QTest::mouseClick(w->sbIns, Qt::LeftButton);
       },
       [&] { model.insert(row(1), ""); }},
      {"Del on row 5",
       [&] {
         ClickCell(fcName, 5);
         QTest::mouseClick(w->sbDel, Qt::LeftButton);
       },
       [&] { model.erase(row(5)); }},
      {"down arrow on row 2",
       [&] {
         ClickCell(fcName, 2);
         QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
       },
       [&] { std::iter_swap(row(2), row(3)); }},
      {"up arrow on row 3 (where it went)",
       [&] { QTest::mouseClick(w->SpeedButton1, Qt::LeftButton); },
       [&] { std::iter_swap(row(3), row(2)); }},
      {"up arrow twice from row 4",
       [&] {
         ClickCell(fcName, 4);
         QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
         QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
       },
       [&] {
         std::iter_swap(row(4), row(3));
         std::iter_swap(row(3), row(2));
       }},
      {"Down on the last row appends one, Up takes it away",
       [&] {
         Key(Qt::Key_End, Qt::ControlModifier);
         Key(Qt::Key_Down);
         ASSERT_EQ(G().RowCount(), static_cast<int>(model.size()) + 2);
         EXPECT_TRUE(FieldRowExtra(G(), G().RowCount() - 1).empty());
         Key(Qt::Key_Up);
       },
       [] {}},
      {"Down on the last row, a name typed: the new field has none",
       [&] {
         Key(Qt::Key_Down);
         QTest::keyClicks(QApplication::focusWidget(), "NOVO");
         Key(Qt::Key_Up);
       },
       [&] { model.push_back(""); }},
      {"Del on the field above the new one (Up went there)",
       [&] { QTest::mouseClick(w->sbDel, Qt::LeftButton); },
       [&] { model.erase(row(static_cast<int>(model.size()) - 1)); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    s.model();
    ASSERT_EQ(tags(), model);
  }
  // Shown again from what the grid holds, as the window writes a record back
  // and shows it: each row keeps its own, and rows no field fills have none.
  std::vector<TRegFld> back;
  for (int r = 1; r < G().RowCount(); ++r) {
    back.push_back(TRegFld::CreateFromGrid({"", G().Cells(fcName, r).toStdString(), "Fixo", "1"}));
    back.back().Extra = FieldRowExtra(G(), r);
  }
  back.pop_back();
  model.pop_back();
  ShowFieldRows(G(), back);
  EXPECT_EQ(tags(), model);
  ShowFieldRows(G(), {});
  EXPECT_EQ(G().RowCount(), 2);
  EXPECT_TRUE(FieldRowExtra(G(), 1).empty());
  // The only row left is emptied by Del, its items with it.
  ShowFieldRows(G(), {fields[0]});
  ASSERT_FALSE(FieldRowExtra(G(), 1).empty());
  ClickCell(fcName, 1);
  QTest::mouseClick(w->sbDel, Qt::LeftButton);
  EXPECT_EQ(G().RowCount(), 2);
  EXPECT_EQ(G().Cells(fcName, 1), "");
  EXPECT_TRUE(FieldRowExtra(G(), 1).empty());
}

// A paste goes through the columns' key filter, as typing does: the sizes
// take only digits, and every row's columns follow what was kept.
TEST_F(FieldRows, APasteIntoTheCellEditorIsFilteredAsTyping) {
  struct Case {
    const char* name;
    int col;
    const char* clipboard;
    const char* cell;  // after the paste, the editor's whole text pasted over
  };
  const Case cases[] = {
      {"letters into Tam", fcSize, "abc", "4"},
      {"digits into Tam", fcSize, "12", "12"},
      {"digits among letters into Tam", fcSize, "1a2 ", "12"},
      {"into Dec of a numeric field", fcDecimals, "x2", "2"},
      {"a type's name into Tipo", fcType, "data", "Data"},
      {"anything into Nome", fcName, "a b;c", "a b;c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSample();
    ClickCell(c.col, 2);
    ClickCell(c.col, 2);
    ASSERT_TRUE(G().EditorShowing());
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
    // Ctrl+V as the X server delivers it: its text is the control character
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_V, QString(QChar(0x16)),
                        Qt::ControlModifier);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    errors.clear();
    EXPECT_EQ(G().Cells(c.col, 2), QString::fromUtf8(c.cell));
    EXPECT_EQ(G().InplaceEditor()->text(), G().Cells(c.col, 2));
    // no row is left with columns from before
    int end = 0;
    for (int r = 1; r < G().RowCount(); ++r) {
      EXPECT_EQ(G().Cells(fcStart, r).toInt(), end + 1) << r;
      end += G().Cells(fcSize, r).toInt();
      EXPECT_EQ(G().Cells(fcEnd, r).toInt(), end) << r;
    }
    Key(Qt::Key_Escape);
  }
}

// A size no field can have is never taken in: typed or pasted, the cell
// holds no more digits than a size may have, and the file saved holds what
// the cell shows (a size past the integers was saved as 1, "Layout salvo").
TEST_F(FieldRows, ASizeTooLongForANumberIsNotTakenIn) {
  const struct {
    const char* name;
    bool paste;
    const char* text;
  } cases[] = {{"typed", false, "9999999999"}, {"pasted", true, "12345678901"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = OpenSample();
    ClickCell(fcSize, 2);
    ClickCell(fcSize, 2);
    ASSERT_TRUE(G().EditorShowing());
    G().InplaceEditor()->selectAll();
    if (c.paste) {
      QGuiApplication::clipboard()->setText(QString::fromUtf8(c.text));
      QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_V,
                          QString(QChar(0x16)), Qt::ControlModifier);
    } else {
      for (const char* p = c.text; *p; ++p)
        QTest::keyClicks(QApplication::focusWidget(), QString(QChar(*p)));
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
    errors.clear();
    Key(Qt::Key_Return);
    const QString shown = G().Cells(fcSize, 2);
    EXPECT_LE(shown.size(), 9) << shown.toStdString();
    Save();
    EXPECT_TRUE(errors.empty()) << errors.front();
    errors.clear();
    const std::string saved = ReadFileBytes(path.toStdString());
    EXPECT_NE(saved.find("FIELD=LOTE;SIZE=" + shown.toStdString() + ".0;"), std::string::npos)
        << shown.toStdString();
  }
}

// A click in the last column, which takes the room the others leave, shows
// the grid as it was: there is no horizontal scroll bar to bring back the
// columns a scroll would hide.
TEST_F(FieldRows, AClickInTheLastColumnScrollsNothing) {
  OpenSample();
  for (const QSize size : {w->size(), QSize(1200, 700)}) {
    w->resize(size);
    QApplication::processEvents();
    ClickCell(kFieldColumnCount - 1, 2);  // the last column
    EXPECT_EQ(G().LeftCol(), 0) << size.width();
    ClickCell(fcName, 2);
  }
}

// At the window's size when it opens, larger, and back, each column's title
// shows whole where the grid draws it.
TEST_F(FieldRows, EveryTitleShowsWholeInItsColumn) {
  OpenSample();
  const QSize opened = w->size();
  for (const QSize size : {opened, QSize(1200, 700), opened}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    w->resize(size);
    QApplication::processEvents();
    const QFontMetrics fm(G().font());
    const QRect view = G().viewport()->rect();
    for (int c = 0; c < G().ColCount(); ++c) {
      const QString title = G().Cells(c, 0);
      const QRect cell = G().CellRect(c, 0);
      ASSERT_FALSE(cell.isEmpty()) << title.toStdString();
      EXPECT_TRUE(view.contains(cell)) << title.toStdString();
      EXPECT_LE(fm.horizontalAdvance(title) + 4, cell.width()) << title.toStdString();
    }
    // and the last column reaches the right edge: no room is left unused
    const QRect last = G().CellRect(G().ColCount() - 1, 0);
    EXPECT_GE(last.right() + 1 + G().GridLineWidth(), view.width());
  }
}

}  // namespace
}  // namespace ravelin::test
