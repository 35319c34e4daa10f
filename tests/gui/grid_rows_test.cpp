// The field grid's row commands in the real window, driven as the user does:
// clicks where the cells and buttons are drawn, keys to whatever has the focus.
#include <QApplication>
#include <QTest>
#include <algorithm>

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
  void SetUp() override {
    WindowFixture::SetUp();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  TPalGrid& G() { return *w->sgCampos; }
  // A fresh copy of the sample, opened in the window.
  QString OpenSample() {
    const QString path = Write("l.rvl", ReadFileBytes(kSample.toStdString()));
    w->OpenLayout(path);
    return path;
  }
  void ClickCell(int col, int row) {
    QApplication::processEvents();  // laid out, as the user sees it
    const QRect r = G().CellRect(col, row);
    ASSERT_FALSE(r.isEmpty()) << col << "," << row;
    QTest::mouseClick(G().viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  }
  void Key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, k, m);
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

}  // namespace
}  // namespace ravelin::test
