#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <deque>
#include <fstream>
#include <functional>

#include "dataviewer.h"
#include "errordisplay.h"
#include "fedit.h"
#include "fnewreg.h"
#include "gridfixture.h"
#include "icons.h"
#include "localesettings.h"
#include "rulesdialog.h"
#include "text/fileio.h"
#include "windowdriver.h"

namespace ravelin::test {
namespace {

// The real window, with its dialogs answered from the test.
class Window : public WindowDriver {
 protected:
  // The grid's last column, and how many of a row's cells Enter goes
  // through (name, type, size, remarks and rules for a field that is not
  // numeric).
  static constexpr int kLastCol = kFieldColumnCount - 1;
  static constexpr int kEditableCols = 5;
  // The names in the field grid, row by row.
  QStringList Names() {
    QStringList out;
    for (int r = 1; r < G().RowCount(); ++r) out << G().Cells(1, r);
    return out;
  }
  // Whether the row is painted as picked: the colour inside its Id cell,
  // left of the number, against a row that is not.
  QColor PaintedAt(int row) {
    QApplication::processEvents();
    const QImage shot = G().viewport()->grab().toImage();
    const QRect r = G().CellRect(0, row);
    return shot.pixelColor(r.left() + 4, r.center().y());
  }
  // Opens a layout of one record with the fields A to E, sizes 1 to 5.
  void OpenFiveFields() {
    const QString file = Path("five.rvl");
    Write(file,
          "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR="
          "\"CRLF\"\r\n"
          "LINEID=\"1\",LINENAME=\"DETALHE\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=15,"
          "FIELD=A;SIZE=1;FORMAT=A;OBSERV=\"\",FIELD=B;SIZE=2;FORMAT=A;OBSERV=\"\","
          "FIELD=C;SIZE=3;FORMAT=A;OBSERV=\"\",FIELD=D;SIZE=4;FORMAT=A;OBSERV=\"\","
          "FIELD=E;SIZE=5;FORMAT=A;OBSERV=\"\"\r\n");
    openAnswers = {file};
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(w->FArquivo(), file);
    ASSERT_EQ(Names(), (QStringList{"A", "B", "C", "D", "E"}));
    w->resize(w->width(), 700);  // every row in sight, as a user would size it
    QApplication::processEvents();
    ASSERT_GE(G().VisibleRowCount(), 6);
  }
  // A click on the entry of the "Abrir" drop-down that names path, where the
  // menu draws it.
  void ClickHistoryItem(const QString& path) {
    QMenu* menu = w->HistoryMenu();
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->text().endsWith(" - " + QString(path).replace("&", "&&")))
        item = a;
    ASSERT_NE(item, nullptr) << path.toStdString();
    menu->popup(w->openButton->mapToGlobal(w->openButton->rect().bottomLeft()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
  }
  // The title as the desktop shows it: "[*]" is "*" while there are changes.
  QString Caption() const {
    QString t = w->windowTitle();
    return t.replace(QStringLiteral("[*]"),
                     w->isWindowModified() ? QStringLiteral("*") : QString());
  }
  QStringList Row(int r) {
    QStringList out;
    for (int c = 0; c < 8; ++c) out << G().Cells(c, r);
    return out;
  }

};

// Reference layout with a single record of size 30 and three fields named 1, NOME and VALOR.
// Several tests rely on those names, on their order and on the fields filling the record exactly.
const char* kWorked = RAVELIN_TEST_DATA "/worked.rvl";

TEST_F(Window, StartsEmptyWithTheTitleAndTheGridTitles) {
  EXPECT_EQ(Caption(), "Editor de Lay-Out de Arquivo");
  EXPECT_TRUE(w->gbFields->isHidden());
  EXPECT_EQ(G().Cells(7, 0), QString::fromUtf8("Observações"));
  EXPECT_EQ(w->edData->text(), "ddmmyyyy");
  EXPECT_EQ(w->cbEndLine->currentText(), "CRLF");
  // an empty history file is written at start
  EXPECT_TRUE(QFile::exists(Path("hist.txt")));
}

TEST_F(Window, BuildTheWorkedLayoutFromScratchSaveAndReopen) {
  w->edDecimal->setText(",");
  w->edTrue->setText("S");
  w->edFalse->setText("N");
  AddRecord("detalhe", "1", "30", 1, "1");
  EXPECT_EQ(w->lsRegs->item(0)->text(), "1 DETALHE");
  // a new record shows one Fixo row of size 1
  EXPECT_EQ(Row(1), (QStringList{"1", "", "Fixo", "1", "", "1", "1", ""}));
  EXPECT_EQ(w->gbFields->title(), "Campos do Registro ");
  G().FocusCell(1, 1, true);
  Type("1");
  G().FocusCell(7, 1, true);
  Type("Tipo do registro");
  Key(Qt::Key_Down);  // appends a row of size 1
  EXPECT_EQ(G().RowCount(), 3);
  EXPECT_EQ(G().Cells(3, 2), "1");
  TypeField("NOME", "a", "20");
  G().FocusCell(7, 2, true);
  Key(Qt::Key_Down);
  TypeField("VALOR", "n", "9", "2");
  G().FocusCell(7, 3, true);
  Type("Valor com centavos");
  EXPECT_EQ(Row(2).mid(0, 7),
            (QStringList{"2", "NOME", QString::fromUtf8("Alfabético"), "20", "", "2", "21"}));
  EXPECT_EQ(Row(3).mid(0, 7),
            (QStringList{"3", "VALOR", QString::fromUtf8("Numérico"), "9", "2", "22", "30"}));
  saveAnswers = {Path("worked.rvl")};
  ClickToolbar(w->TBXItem3);  // Salvar
  EXPECT_EQ(Read(Path("worked.rvl")), ReadFileBytes(kWorked));
  EXPECT_EQ(Caption(), Path("worked.rvl") + " - Editor de Lay-Out de Arquivo");
  ClickToolbar(w->TBXItem1);  // Novo
  EXPECT_TRUE(w->Records().empty());
  OpenByToolbar(Path("worked.rvl"));
  ASSERT_TRUE(w->SaveLayout(Path("again.rvl")));
  EXPECT_EQ(Read(Path("again.rvl")), ReadFileBytes(kWorked));
}

TEST_F(Window, ColumnsAndTheLineSizeWarning) {
  AddRecord("R", "1", "9");
  // The row count includes the title row, so 4 means three fields.
  G().SetRowCount(4);
  for (int r = 1; r <= 3; ++r) G().SetCells(1, r, QString("F%1").arg(r));
  G().SetCells(3, 1, "3");
  G().SetCells(3, 2, "5");
  G().SetCells(3, 3, "2");
  // SetCells() writes text without the events of a real edit, so the row-exit handler is called by
  // hand to recompute the positions. Sizes 3, 5 and 2 give 1-3, 4-8 and 9-10, one position past
  // the record size of 9, hence the warning title.
  w->sgCamposRowExit();
  EXPECT_EQ((QStringList{G().Cells(5, 1), G().Cells(6, 1), G().Cells(5, 2), G().Cells(6, 2),
                         G().Cells(5, 3), G().Cells(6, 3)}),
            (QStringList{"1", "3", "4", "8", "9", "10"}));
  EXPECT_EQ(w->gbFields->title(), "Tamanho Maior que o Informado.");
  w->lsRegsClick();  // commit
  w->lsRegs->setCurrentRow(0);
  // Raising the record to 10 makes the fields fit exactly. A sum equal to the record size is no
  // warning; only a larger one is.
  fillDialog = [](TFNewReg& dlg) {
    dlg.esTam->setText("10");
    dlg.BitBtn1Click();
    return dlg.result();
  };
  w->lsRegsDblClick();
  w->sgCamposRowExit();
  EXPECT_EQ(w->gbFields->title(), "Campos do Registro ");
}

TEST_F(Window, KeyFiltersTypeLettersAndDecClearing) {
  AddRecord("R", "1", "10");
  G().FocusCell(2, 1, true);
  // Emptied first so that an ignored key leaves a visible blank instead of the old Fixo.
  G().SetCells(2, 1, "");
  Type("x");  // not a type letter: ignored
  EXPECT_EQ(G().Cells(2, 1), "");
  Type("n");
  EXPECT_EQ(G().Cells(2, 1), QString::fromUtf8("Numérico"));
  G().FocusCell(3, 1, true);
  Type("a7");  // only digits in Tam
  EXPECT_EQ(G().Cells(3, 1), "7");
  G().FocusCell(4, 1, true);
  Type("2");
  EXPECT_EQ(G().Cells(4, 1), "2");
  // Written directly, which leaves the Dec value 2 behind in a row that is no longer Numérico. The
  // move on the next line has to clear it.
  G().SetCells(2, 1, "Data");
  Key(Qt::Key_Left, Qt::ControlModifier);  // a move clears Dec of a non-numeric row
  EXPECT_EQ(G().Cells(4, 1), "");
  // Dec cannot be entered while the type is not Numérico
  bool can = true;
  // The handler answers through the reference, so it starts as true to show that the refusal comes
  // from the handler.
  G().OnCanEditCell(G(), 4, 1, can);
  EXPECT_FALSE(can);
}

TEST_F(Window, InsertDeleteAndMoveRows) {
  AddRecord("R", "1", "50");
  // Five fields with size equal to their row number, so every row has its own width and a
  // misplaced row shows up in the positions.
  G().SetRowCount(6);
  for (int r = 1; r <= 5; ++r) {
    G().SetCells(1, r, QString("F%1").arg(r));
    G().SetCells(3, r, QString::number(r));
    G().SetCells(7, r, QString("obs%1").arg(r));
  }
  w->sgCamposRowExit();
  G().FocusCell(1, 2, true);
  // The new row takes the place of the current one and pushes F2 to row 3 with its observations.
  // It starts at 2 because F1 has size 1, and ends at 2 because a new field also has size 1.
  w->sbInsClick();
  EXPECT_EQ(G().RowCount(), 7);
  EXPECT_EQ(Row(2), (QStringList{"2", "", "Fixo", "1", "", "2", "2", ""}));
  EXPECT_EQ(Row(3)[1], "F2");
  EXPECT_EQ(Row(3)[7], "obs2");
  EXPECT_EQ(Row(6)[0], "6");
  // The current row is still the inserted one, so deleting takes it away again and F2 returns to
  // row 2 with start 2.
  w->sbDelClick();
  EXPECT_EQ(G().RowCount(), 6);
  EXPECT_EQ(Row(2)[1], "F2");
  EXPECT_EQ(Row(2)[5], "2");
  // Alt+Insert inserts; Alt+Ctrl+Insert does nothing
  G().setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert,
                  Qt::AltModifier | Qt::ControlModifier);
  EXPECT_EQ(G().RowCount(), 6);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert, Qt::AltModifier);
  EXPECT_EQ(G().RowCount(), 7);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::AltModifier);
  EXPECT_EQ(G().RowCount(), 6);
  // up then down restores the order and the columns
  const QStringList before = Row(3);
  G().FocusCell(1, 3, true);
  // The current cell travels with the row it moves, so the second button acts on the same field.
  // F3 has size 3: it occupies 4-6 in row 3, 2-4 while in row 2, and 4-6 again afterwards, which
  // is why the whole row can be compared with the copy taken before.
  w->SpeedButton1Click();
  EXPECT_EQ(G().Row(), 2);
  EXPECT_EQ(Row(2)[1], before[1]);
  w->SpeedButton2Click();
  EXPECT_EQ(Row(3), before);
}

TEST_F(Window, GridEditsAreStoredOnSelectingAnotherRecord) {
  AddRecord("A", "1", "5");
  AddRecord("B", "2", "5");
  w->lsRegs->setCurrentRow(0);
  G().SetCells(1, 1, "NOMEA");
  G().SetCells(3, 1, "x");  // not a number: stored as 1
  // Leaving record A commits its grid text. Coming back on the next line reloads the grid from the
  // record, so the later cell check reads the stored value and not old grid text.
  w->lsRegs->setCurrentRow(1);
  w->lsRegs->setCurrentRow(0);
  EXPECT_EQ(w->Records()[0].Regs->Fields[0].Name, "NOMEA");
  EXPECT_EQ(w->Records()[0].Regs->Fields[0].Size, 1);
  EXPECT_EQ(G().Cells(1, 1), "NOMEA");
  // B came back with its one empty Fixo field
  EXPECT_EQ(w->Records()[1].Regs->Fields.size(), 1u);
  // removing the shown record hides the grid and writes nothing
  w->lsRegs->setCurrentRow(1);
  G().SetCells(1, 1, "LOST");
  // The shown record is the one being removed, so its pending grid text must be dropped.
  // Committing it after the removal would put LOST into another record or past the end of the
  // list.
  w->btExcClick();
  EXPECT_TRUE(w->gbFields->isHidden());
  EXPECT_EQ(w->Records().size(), 1u);
  EXPECT_EQ(w->FCurrentReg(), -1);
}

TEST_F(Window, AMouseClickOnARecordShowsItsFields) {
  OpenByToolbar(QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
  ASSERT_GE(w->lsRegs->count(), 3);
  ASSERT_EQ(w->lsRegs->item(1)->text(), "1 HEADER DE LOTE");
  struct Case {
    int record;
    const char* firstField;
  };
  // to another record, back, and again on the one already shown
  for (const Case& c : {Case{1, "BANCO"}, Case{0, "BANCO"}, Case{2, ""}, Case{2, ""}}) {
    ClickRecord(c.record);
    EXPECT_FALSE(w->gbFields->isHidden()) << c.record;
    EXPECT_EQ(w->FCurrentReg(), c.record);
    const auto& fields = w->Records()[static_cast<std::size_t>(c.record)].Regs->Fields;
    EXPECT_EQ(G().RowCount(), static_cast<int>(fields.size()) + 1) << c.record;
    if (*c.firstField) {
      EXPECT_EQ(G().Cells(1, 1), c.firstField);
    }
  }
  // the keyboard moves the same way
  Key(Qt::Key_Up);
  EXPECT_EQ(w->FCurrentReg(), 1);
  EXPECT_FALSE(w->gbFields->isHidden());
}

// The same commit as when the selection is set from code, but with the cell editor still open at
// the moment another record is clicked, so the editor's text must reach the grid before the grid
// is stored.
TEST_F(Window, GridEditsReachTheRecordWhenAnotherIsClicked) {
  AddRecord("A", "1", "50");
  AddRecord("B", "2", "50");
  ClickRecord(0);
  ClickCell(1, 1);
  ClickCell(1, 1);  // the second click on the current cell opens its editor
  Type("CAMPOA");
  ClickRecord(1);
  EXPECT_EQ(w->FCurrentReg(), 1);
  EXPECT_EQ(w->Records()[0].Regs->Fields[0].Name, "CAMPOA");
  EXPECT_EQ(G().Cells(1, 1), "");
  ClickRecord(0);
  EXPECT_EQ(G().Cells(1, 1), "CAMPOA");
}

TEST_F(Window, AltDeleteAndDelRemoveExactlyTheCurrentField) {
  // whatever has the focus: the open cell editor, the grid, the record list
  enum Focus { Editor, Grid, List };
  struct Case {
    const char* name;
    int row;
    Focus focus;
    bool button;
    QStringList namesLeft;
  };
  const Case cases[] = {
      {"Alt+Delete, editor open on the last row", 3, Editor, false, {"1", "NOME"}},
      {"Alt+Delete, editor open on the first row", 1, Editor, false, {"NOME", "VALOR"}},
      {"Alt+Delete, editor open on a middle row", 2, Editor, false, {"1", "VALOR"}},
      {"Alt+Delete, grid focused on the last row", 3, Grid, false, {"1", "NOME"}},
      {"Alt+Delete from the record list", 3, List, false, {"1", "NOME"}},
      {"Del button, editor open on the last row", 3, Editor, true, {"1", "NOME"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenByToolbar(QString(kWorked));
    ClickCell(1, c.row);
    if (c.focus == Editor) {
      ClickCell(1, c.row);
      ASSERT_TRUE(G().EditorShowing());
    }
    if (c.focus == List) w->lsRegs->setFocus();
    if (c.button)
      QTest::mouseClick(w->sbDel, Qt::LeftButton);
    else
      Key(Qt::Key_Delete, Qt::AltModifier);
    QStringList names;
    for (int r = 1; r < G().RowCount(); ++r) names << G().Cells(1, r);
    EXPECT_EQ(names, c.namesLeft);
    // and the record keeps exactly those fields once the user moves on
    ClickRecord(0);
    QStringList stored;
    for (const TRegFld& f : w->Records()[0].Regs->Fields) stored << QString::fromStdString(f.Name);
    EXPECT_EQ(stored, c.namesLeft);
  }
}

TEST_F(Window, ARowAppendedAndLeftAloneGoesAway) {
  enum Leave { ClickAbove, KeyUp, ClickList, EnterThrough, SaveOnIt, TypeThenClickAbove };
  struct Case {
    const char* name;
    Leave leave;
    int rowsAfter;
  };
  const Case cases[] = {
      {"a click on a row above", ClickAbove, 4},
      {"Up", KeyUp, 4},
      {"a click on the record list", ClickList, 4},
      {"Enter through every cell", EnterThrough, 4},
      {"saving while on it", SaveOnIt, 4},
      {"typing into it, then a click above", TypeThenClickAbove, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenByToolbar(QString(kWorked));
    ClickCell(kLastCol, 3);
    ClickCell(kLastCol, 3);
    ASSERT_TRUE(G().EditorShowing());
    Key(Qt::Key_Return);  // out of the last cell: the grid appends a row
    ASSERT_EQ(G().RowCount(), 5);
    ASSERT_EQ(G().Row(), 4);
    EXPECT_EQ(w->gbFields->title(), "Tamanho Maior que o Informado.");
    switch (c.leave) {
      case ClickAbove:
        ClickCell(1, 1);
        break;
      case KeyUp:
        Key(Qt::Key_Up);
        break;
      case ClickList:
        ClickRecord(0);
        break;
      case EnterThrough:
        // name, type, size, remarks, rules: the last one leaves the row
        for (int i = 0; i < kEditableCols; ++i) Key(Qt::Key_Return);
        break;
      case SaveOnIt:
        saveAnswers = {Path("saved.rvl")};
        w->TBXItem2->trigger();
        EXPECT_EQ(Read(Path("saved.rvl")), ReadFileBytes(kWorked));
        ClickCell(1, 1);
        break;
      case TypeThenClickAbove:
        Type("X");
        ClickCell(1, 1);
        break;
    }
    EXPECT_EQ(G().RowCount(), c.rowsAfter);
    if (c.rowsAfter == 4) {
      EXPECT_EQ(w->gbFields->title(), "Campos do Registro ");
    }
    w->lsRegsClick();
    EXPECT_EQ(w->Records()[0].Regs->Fields.size(), static_cast<std::size_t>(c.rowsAfter - 1));
  }
  // Down on a filled last row appends; Down again on the new row appends no
  // second one, and leaving it removes it
  OpenByToolbar(QString(kWorked));
  ClickCell(1, 3);
  Key(Qt::Key_Down);
  EXPECT_EQ(G().RowCount(), 5);
  EXPECT_EQ(G().Cells(3, 4), "1");
  Key(Qt::Key_Down);
  EXPECT_EQ(G().RowCount(), 5);
  Key(Qt::Key_Up);
  EXPECT_EQ(G().RowCount(), 4);
  // a row moved up by the arrow button is the user's: it stays
  Key(Qt::Key_Down);
  QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
  EXPECT_EQ(G().RowCount(), 5);
  EXPECT_EQ(G().Cells(1, 4), "VALOR");
}

// The text report never replaces the layout it reports on, and replaces
// another file only when the user says yes (the open layout was replaced by
// its report, and closing asked nothing: the layout was gone).
TEST_F(Window, ExportAsTextReplacesNoFileWithoutAsking) {
  const QString layout = Path("l.rvl");
  ASSERT_TRUE(QFile::copy(kWorked, layout));
  QFile::setPermissions(layout, QFile::ReadOwner | QFile::WriteOwner);
  const QString other = Path("outro.txt");
  Write(other, "antes\r\n");
  OpenByToolbar(layout);
  const std::string before = Read(layout);
  struct Case {
    const char* name;
    QString target;
    QMessageBox::StandardButton answer;
    int questions;  // asked
    bool replaced;
  };
  const Case cases[] = {
      {"the open layout", layout, QMessageBox::Yes, 0, false},
      {"another file, no", other, QMessageBox::No, 1, false},
      {"another file, yes", other, QMessageBox::Yes, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    questions.clear();
    saveAnswers = {c.target};
    askAnswers = {c.answer};
    ClickToolbar(w->TBXItem7);
    EXPECT_EQ(static_cast<int>(questions.size()), c.questions);
    const std::string now = Read(c.target);
    EXPECT_EQ(now.find("FIM...") != std::string::npos, c.replaced) << now;
    // the open layout is refused in words; the others need none
    EXPECT_EQ(errors.size(), c.target == layout ? 1u : 0u);
    if (!errors.empty()) {
      EXPECT_NE(errors.front().find("layout aberto"), std::string::npos) << errors.front();
    }
  }
  EXPECT_EQ(Read(layout), before);
}

TEST_F(Window, ExportAsTextSuggestsATxtFileNamedAfterTheLayout) {
  const QString layout = Path("meu layout.rvl");
  QFile::copy(kWorked, layout);
  struct Case {
    const char* name;
    bool opened;
    QString initial;
  };
  for (const Case& c : {Case{"a layout never saved", false, QString()},
                        Case{"an opened layout", true, Path("meu layout.txt")}}) {
    SCOPED_TRACE(c.name);
    if (c.opened)
      OpenByToolbar(layout);
    else
      AddRecord("R", "1", "5");
    saveDialogs.clear();
    saveAnswers = {Path("relatorio.txt")};
    w->TBXItem7->trigger();
    ASSERT_EQ(saveDialogs.size(), 1u);
    const QStringList& d = saveDialogs[0];
    EXPECT_EQ(d[2], "txt");  // the default suffix: "relatorio" becomes relatorio.txt
    EXPECT_EQ(d[3], c.initial);
    EXPECT_TRUE(d[1].startsWith("Texto (*.txt)")) << d[1].toStdString();
    EXPECT_TRUE(QFile::exists(Path("relatorio.txt")));
    EXPECT_EQ(w->statusBar()->currentMessage(),
              "Layout exportado como texto em " + Path("relatorio.txt"));
    QFile::remove(Path("relatorio.txt"));
  }
}

TEST_F(Window, TheStatusBarSaysWhatWasOpenedAndSaved) {
  OpenByToolbar(QString(kWorked));
  EXPECT_EQ(w->statusBar()->currentMessage(), "Layout aberto: " + QString(kWorked));
  saveAnswers = {Path("novo.rvl")};
  w->TBXItem2->trigger();
  EXPECT_EQ(w->statusBar()->currentMessage(), "Layout salvo em " + Path("novo.rvl"));
  w->statusBar()->clearMessage();
  w->TBXItem3->trigger();
  EXPECT_EQ(w->statusBar()->currentMessage(), "Layout salvo em " + Path("novo.rvl"));
  // "Novo" shows no file, and neither does the status bar
  QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(w->statusBar()->currentMessage(), "");
  // an open that fails says so, not what was opened before
  OpenByToolbar(QString(kWorked));
  openAnswers = {Path("gone.rvl")};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(errors.back(), "Arquivo Inexistente.");
  EXPECT_EQ(w->statusBar()->currentMessage(), "Não foi possível abrir " + Path("gone.rvl") + ".");
}

// A layout named on the command line relative to the folder the editor
// started in is listed with its whole path: started from elsewhere, the
// editor still offers it.
TEST_F(Window, ARelativeNameFromTheCommandLineIsKeptWhole) {
  QFile::copy(kWorked, Path("rel.rvl"));
  ASSERT_TRUE(QDir().mkpath(Path("elsewhere")));
  struct InFolder {
    explicit InFolder(const QString& d) : old(QDir::currentPath()) { QDir::setCurrent(d); }
    ~InFolder() { QDir::setCurrent(old); }
    QString old;
  };
  {
    InFolder here(dir.path());
    w->FormCreate({"rel.rvl"});
  }
  EXPECT_EQ(w->FArquivo(), Path("rel.rvl"));
  EXPECT_EQ(Caption(), Path("rel.rvl") + " - Editor de Lay-Out de Arquivo");
  EXPECT_EQ(Read(Path("hist.txt")), Path("rel.rvl").toStdString() + "\r\n");
  QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
  InFolder there(Path("elsewhere"));
  w->FormCreate({});
  ClickHistoryItem(Path("rel.rvl"));
  EXPECT_EQ(w->FArquivo(), Path("rel.rvl"));
  EXPECT_EQ(w->Records().size(), 1u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Window, TheTopStripKeepsItsPlaceWithAndWithoutFields) {
  QApplication::processEvents();
  ASSERT_TRUE(w->gbFields->isHidden());
  const QRect strip = w->topStrip->geometry();
  const QRect list = w->lsRegs->geometry();
  EXPECT_GE(strip.height(), 153);
  EXPECT_LT(strip.top(), 20);  // on top, not floating in the middle of the page
  OpenByToolbar(QString(kWorked));
  QApplication::processEvents();
  ASSERT_TRUE(w->gbFields->isVisible());
  EXPECT_EQ(w->topStrip->geometry(), strip);
  EXPECT_EQ(w->lsRegs->geometry(), list);
}

TEST_F(Window, ThePickListShowsEachTypeNameWhole) {
  OpenByToolbar(QString(kWorked));
  ClickCell(2, 2);
  ClickCell(2, 2);
  ASSERT_TRUE(G().EditorShowing());
  Key(Qt::Key_Down);  // opens the pick list
  QListWidget* list = nullptr;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (auto* l = qobject_cast<QListWidget*>(t); l && l->isVisible()) list = l;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 5);
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    // where the list's style puts the text of this item
    QStyleOptionViewItem opt;
    opt.initFrom(list->viewport());
    opt.rect = list->visualItemRect(item);
    opt.text = item->text();
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.font = list->font();
    const QRect text = list->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, list);
    // the style draws the text inside margins of that rectangle
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    EXPECT_GE(std::min(text.right(), list->viewport()->width() - 1) - text.left() + 1 - 2 * margin,
              list->fontMetrics().horizontalAdvance(item->text()))
        << item->text().toStdString();
  }
  Key(Qt::Key_Escape);
}

TEST_F(Window, DraggingATitleLineWidensTheColumn) {
  OpenByToolbar(QString(kWorked));
  QApplication::processEvents();
  int reports = 0;
  G().OnColWidthsChanged = [&](TPalGrid&) { ++reports; };
  struct Case {
    int col, by;
  };
  for (const Case& c : {Case{1, 60}, Case{1, -40}, Case{2, 30}}) {
    SCOPED_TRACE(c.col);
    const int before = G().ColWidths(c.col);
    const QRect title = G().CellRect(c.col, 0);
    const QPoint from(title.right() + 1, title.center().y());
    QWidget* vp = G().viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, from + QPoint(c.by, 0),
                     vp->mapToGlobal(from + QPoint(c.by, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, from + QPoint(c.by, 0));
    EXPECT_EQ(G().ColWidths(c.col), before + c.by);
  }
  EXPECT_GE(reports, 3);
  // the fields and the current cell are as they were
  EXPECT_EQ(G().Cells(1, 2), "NOME");
  EXPECT_EQ(G().RowCount(), 4);
}

// Where the desktop has no icon theme the toolbar shows our own drawings,
// sharp at every size a toolbar, a menu or a high-density screen asks for
// (a 24 px picture would come back at 24 px, or blurred).
TEST_F(Window, ToolbarIconsOfOurOwnAreDrawnAtEverySize) {
  struct Case {
    QAction* action;
    TToolIcon icon;
    const char* theme;
  };
  const Case cases[] = {
      {w->TBXItem1, TToolIcon::New, "document-new"},
      {w->TBXItem2, TToolIcon::SaveAs, "document-save-as"},
      {w->TBXItem3, TToolIcon::Save, "document-save"},
      {w->TBXSubmenuItem1, TToolIcon::Open, "document-open"},
      {w->TBXItem5, TToolIcon::View, "x-office-spreadsheet"},
      {w->TBXItem6, TToolIcon::Print, "document-print"},
      {w->TBXItem7, TToolIcon::ExportText, "document-export"},
      {w->actUndo, TToolIcon::Undo, "edit-undo"},
      {w->actRedo, TToolIcon::Redo, "edit-redo"},
  };
  // Share of the square that the drawing covers.
  auto coverage = [](const QImage& img) {
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) opaque += qAlpha(img.pixel(x, y)) > 128;
    return double(opaque) / (img.width() * img.height());
  };
  std::vector<QImage> drawn;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme);
    const QIcon icon = MakeToolIcon(c.icon);
    const double at24 = coverage(icon.pixmap(24).toImage());
    EXPECT_GT(at24, 0.2);
    for (int size : {16, 24, 48, 96, 256}) {
      const QPixmap pm = icon.pixmap(size);
      EXPECT_EQ(pm.size(), QSize(size, size)) << size;
      // the same drawing scaled, not a small picture in a corner
      EXPECT_NEAR(coverage(pm.toImage()), at24, 0.08) << size;
    }
    // a screen at twice the density gets twice the pixels
    const QPixmap hidpi = icon.pixmap(QSize(24, 24), 2.0);
    EXPECT_EQ(hidpi.size(), QSize(48, 48));
    EXPECT_NE(icon.pixmap(48).toImage(), icon.pixmap(QSize(48, 48), QIcon::Disabled).toImage());
    if (!QIcon::hasThemeIcon(QString::fromLatin1(c.theme))) {
      EXPECT_EQ(c.action->icon().pixmap(48).toImage(), icon.pixmap(48).toImage());
    }
    drawn.push_back(icon.pixmap(48).toImage());
  }
  for (std::size_t i = 0; i < drawn.size(); ++i)
    for (std::size_t j = i + 1; j < drawn.size(); ++j) EXPECT_NE(drawn[i], drawn[j]) << i << j;
}

// Uses a dialog of its own, not one opened by the window. Its refusals still arrive in errors
// through the sink. One fault is corrected before the next is made, so each message belongs to a
// single check: size, then record type, then position.
TEST_F(Window, RecordDialogChecks) {
  TFNewReg dlg;
  EXPECT_FALSE(dlg.BitBtn1->isEnabled());
  QTest::keyClicks(dlg.edId, "x1");
  EXPECT_FALSE(dlg.BitBtn1->isEnabled());
  QTest::keyClicks(dlg.edNome, "abc");
  EXPECT_TRUE(dlg.BitBtn1->isEnabled());
  EXPECT_EQ(dlg.edNome->text(), "ABC");
  EXPECT_EQ(dlg.edId->text(), "X1");
  for (const char* bad : {"0", "-3", "abc"}) {
    dlg.esTam->setText(bad);
    dlg.BitBtn1Click();
    EXPECT_EQ(errors.back(), "Valor no Campo Tamanho Inválido.") << bad;
  }
  dlg.esTam->setText("5");
  // Index -1 means nothing is selected in the combo box.
  dlg.ComboBox1->setCurrentIndex(-1);
  dlg.BitBtn1Click();
  EXPECT_EQ(errors.back(), "Tipo de Registro não Informado.");
  dlg.ComboBox1->setCurrentIndex(0);
  dlg.edPosition->setText("-1");
  dlg.BitBtn1Click();
  EXPECT_EQ(errors.back(), "Posição de Leitura Inválida.");
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  // An empty position is allowed; only a bad value such as -1 is refused.
  dlg.edPosition->setText("");
  dlg.BitBtn1Click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(Window, RecordWithEmptyIdAndChangeDialog) {
  AddRecord("NOME", "", "5");
  // The list text is the id, a space and the name, so an empty id leaves the leading space.
  EXPECT_EQ(w->lsRegs->item(0)->text(), " NOME");
  fillDialog = [](TFNewReg& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "Altera Item");
    dlg.edId->setText("7");
    dlg.BitBtn1Click();
    return dlg.result();
  };
  w->lsRegsDblClick();
  EXPECT_EQ(w->lsRegs->item(0)->text(), "7 NOME");
  // The box is changed but the dialog is rejected, so the new id must not reach the record.
  fillDialog = [](TFNewReg& dlg) {
    dlg.edId->setText("9");
    return int(QDialog::Rejected);
  };
  w->lsRegsDblClick();
  EXPECT_EQ(w->lsRegs->item(0)->text(), "7 NOME");
}

TEST_F(Window, SaveAsAsksBeforeOverwriting) {
  AddRecord("R", "1", "5");
  Write(Path("exists.rvl"), "old");
  saveAnswers = {Path("exists.rvl")};
  askAnswers = {QMessageBox::No};
  EXPECT_FALSE(w->SalvarComo());
  EXPECT_EQ(Read(Path("exists.rvl")), "old");
  EXPECT_EQ(questions.back(), "Arquivo já Existe.\nDeseja reescreve-lo ?");
  // A refused overwrite saves nothing, so the changes stay marked and the layout still has no file
  // name.
  EXPECT_EQ(Caption(), "Editor de Lay-Out de Arquivo*");
  saveAnswers = {Path("exists.rvl")};
  askAnswers = {QMessageBox::Yes};
  EXPECT_TRUE(w->SalvarComo());
  EXPECT_NE(Read(Path("exists.rvl")), "old");
}

TEST_F(Window, ASaveThatCannotBeWrittenLeavesTheOldFile) {
  AddRecord("R", "1", "5");
  // The space in the name is what the writer cannot store. The text sits only in the grid at this
  // point, so SaveLayout must commit the grid before writing for the error to appear.
  G().SetCells(1, 1, "NO ME");
  G().SetCells(2, 1, QString::fromUtf8("Alfabético"));
  Write(Path("keep.rvl"), "old");
  EXPECT_THROW(w->SaveLayout(Path("keep.rvl")), std::exception);
  EXPECT_EQ(Read(Path("keep.rvl")), "old");
  // A failed save must not adopt the file name, or a later save would go there without asking.
  EXPECT_TRUE(w->FArquivo().isEmpty());
}

TEST_F(Window, CloseQuestions) {
  // an empty new layout closes without a question
  QCloseEvent e1;
  QApplication::sendEvent(w.get(), &e1);
  EXPECT_TRUE(e1.isAccepted());
  EXPECT_TRUE(questions.empty());
  // unsaved records: asked; Cancel keeps the window
  AddRecord("R", "1", "5");
  askAnswers = {QMessageBox::Cancel};
  QCloseEvent e2;
  QApplication::sendEvent(w.get(), &e2);
  EXPECT_FALSE(e2.isAccepted());
  EXPECT_EQ(questions.back(), "Deseja salvar suas alterações?");
  // Yes leads to Salvar Como
  askAnswers = {QMessageBox::Yes};
  saveAnswers = {Path("closed.rvl")};
  QCloseEvent e3;
  QApplication::sendEvent(w.get(), &e3);
  EXPECT_TRUE(e3.isAccepted());
  EXPECT_TRUE(QFile::exists(Path("closed.rvl")));
  // a file just saved or opened closes without a question while unchanged
  const auto asked = questions.size();
  QCloseEvent e4;
  QApplication::sendEvent(w.get(), &e4);
  EXPECT_TRUE(e4.isAccepted());
  OpenByToolbar(QString(kWorked));
  QCloseEvent e5;
  QApplication::sendEvent(w.get(), &e5);
  EXPECT_TRUE(e5.isAccepted());
  EXPECT_EQ(questions.size(), asked);
}

TEST_F(Window, ChangesAreTrackedAndAskedAboutBeforeTheyAreLost) {
  enum Change { FormatBox, TypeInGrid, AltInsert, AddRecordCmd, RemoveRecord, ChangeRecord };
  enum Command { Close, Novo, Abrir, Recent };
  auto change = [this](Change c) {
    switch (c) {
      case FormatBox:
        w->edTrue->setFocus();
        Key(Qt::Key_Backspace);
        Type("V");
        break;
      case TypeInGrid:
        ClickCell(1, 2);
        Type("CAMPO");
        ClickCell(1, 1);
        break;
      case AltInsert:
        ClickCell(1, 2);
        Key(Qt::Key_Insert, Qt::AltModifier);
        break;
      case AddRecordCmd:
        AddRecord("NOVO", "9", "10");
        break;
      case RemoveRecord:
        ClickRecord(0);
        QTest::mouseClick(w->btExc, Qt::LeftButton);
        break;
      case ChangeRecord:
        fillDialog = [](TFNewReg& dlg) {
          dlg.esTam->setText("31");
          dlg.BitBtn1Click();
          return dlg.result();
        };
        ClickRecord(0);
        w->lsRegsDblClick();
        break;
    }
  };
  // the command, answered; whether the layout is still the changed one
  auto run = [this](Command c) {
    switch (c) {
      case Close: {
        w->close();
        const bool open = w->isVisible();
        if (!open) {  // the window comes back for the next case
          w->show();
          w->activateWindow();
          EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        }
        return open;
      }
      case Novo:
        w->TBXItem1->trigger();
        break;
      case Abrir:
        w->TBXSubmenuItem1->trigger();
        break;
      case Recent:
        w->HistoryMenu()->actions().first()->trigger();
        break;
    }
    return w->IsModified();
  };
  const QString file = Path("w.rvl");
  QFile::copy(kWorked, file);
  for (Change ch : {FormatBox, TypeInGrid, AltInsert, AddRecordCmd, RemoveRecord, ChangeRecord}) {
    for (Command cmd : {Close, Novo, Abrir, Recent}) {
      SCOPED_TRACE(testing::Message() << "change " << ch << ", command " << cmd);
      OpenByToolbar(file);
      EXPECT_EQ(Caption(), file + " - Editor de Lay-Out de Arquivo");
      change(ch);
      EXPECT_TRUE(w->IsModified());
      EXPECT_EQ(Caption(), file + "* - Editor de Lay-Out de Arquivo");
      // Cancel keeps the changed layout
      questions.clear();
      askAnswers = {QMessageBox::Cancel};
      openAnswers = {file};
      EXPECT_TRUE(run(cmd));
      EXPECT_EQ(questions, (std::vector<std::string>{"Deseja salvar suas alterações?"}));
      EXPECT_EQ(Read(file), ReadFileBytes(kWorked));
      // Yes saves, then the command goes on
      askAnswers = {QMessageBox::Yes};
      openAnswers = {file};
      EXPECT_FALSE(run(cmd));
      EXPECT_NE(Read(file), ReadFileBytes(kWorked));
      QFile::remove(file);
      QFile::copy(kWorked, file);
    }
  }
  // an untouched layout asks nothing; looking at records is no change
  OpenByToolbar(QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
  ClickRecord(1);
  ClickCell(1, 2);
  Key(Qt::Key_Down);
  Key(Qt::Key_Return);
  Key(Qt::Key_Escape);
  ClickRecord(0);
  questions.clear();
  EXPECT_FALSE(w->IsModified());
  w->TBXItem1->trigger();
  EXPECT_TRUE(questions.empty());
  // a change undone by hand is no change
  OpenByToolbar(file);
  w->edTrue->setFocus();
  Key(Qt::Key_Backspace);
  EXPECT_TRUE(w->IsModified());
  Type("S");
  EXPECT_FALSE(w->IsModified());
  // No discards
  change(FormatBox);
  askAnswers = {QMessageBox::No};
  w->TBXItem1->trigger();
  EXPECT_TRUE(w->Records().empty());
  EXPECT_EQ(Read(file), ReadFileBytes(kWorked));
}

TEST_F(Window, OpenErrorsAreShownWithFileAndLine) {
  EXPECT_THROW(w->OpenLayout(Path("nope.rvl")), std::exception);
  OpenByToolbar(QString(kWorked));
  ASSERT_EQ(w->Records().size(), 1u);
  try {
    w->OpenLayout(QString(RAVELIN_TEST_DATA "/bad-line3.rvl"));
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("bad-line3.rvl, linha 3: Syntax error in command line"),
              std::string::npos);
  }
  // the layout open before stays, with its file
  EXPECT_EQ(w->Records().size(), 1u);
  EXPECT_EQ(w->Records()[0].Text, "1 DETALHE");
  EXPECT_EQ(w->FArquivo(), kWorked);
  EXPECT_EQ(Caption(), QString(kWorked) + " - Editor de Lay-Out de Arquivo");
  EXPECT_FALSE(w->gbFields->isHidden());
}

// A layout file that fails part way is not opened at all: what it read
// before the failing line is not shown as an untitled layout (a save would
// have written it with the formatting of a new one).
TEST_F(Window, ALayoutThatFailsToLoadLeavesTheWindowAsItWas) {
  const std::string head =
      "DATEFORMAT=\"ddmmyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",LINENAME=\"A\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=2,"
      "FIELD=A;SIZE=2;FORMAT=A;OBSERV=\"\"\r\n";
  const std::string line3 = "LINEID=\"2\",LINENAME=\"B\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=2,";
  struct Damage {
    const char* name;
    std::string bytes;
    const char* cause;  // after the file's name; null where only the name is sure
  };
  std::string lfOnly = head + line3 + "FIELD=B;SIZE=2;FORMAT=A;OBSERV=\"\"\r\n";
  lfOnly.erase(std::remove(lfOnly.begin(), lfOnly.end(), '\r'), lfOnly.end());
  const Damage damages[] = {
      {"a field name with a blank", head + line3 + "FIELD=NO ME;SIZE=2;FORMAT=A;OBSERV=\"\"\r\n",
       ", linha 3: Syntax error in command line"},
      {"the file cut inside a record line", head + line3 + "FIELD=B;SIZE=2;FOR",
       ", linha 3: Syntax error in command line"},
      {"lines ended by LF alone", lfOnly, nullptr},
  };
  enum Start { Edited, Empty };
  enum Route { OpenDialog, History };
  const QString first = Path("first.rvl");
  const QString damaged = Path("damaged.rvl");
  // What the user sees of the document.
  auto shown = [this] {
    QStringList s{Caption(),
                  w->FArquivo(),
                  w->edData->text(),
                  w->edDecimal->text(),
                  w->edTrue->text(),
                  w->edFalse->text(),
                  w->cbEndLine->currentText(),
                  QString::number(w->gbFields->isVisible()),
                  QString::number(w->IsModified())};
    for (int i = 0; i < w->lsRegs->count(); ++i) s << w->lsRegs->item(i)->text();
    for (int r = 0; r < G().RowCount(); ++r) s << Row(r).join('|');
    return s;
  };
  for (const Damage& d : damages) {
    for (Start start : {Edited, Empty}) {
      for (Route route : {OpenDialog, History}) {
        SCOPED_TRACE(testing::Message() << d.name << ", start " << start << ", route " << route);
        // the damaged file was a good layout when it was opened last
        QFile::remove(first);
        QFile::remove(damaged);
        QFile::copy(kWorked, first);
        QFile::copy(kWorked, damaged);
        openAnswers = {damaged};
        QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
        ASSERT_EQ(w->FArquivo(), damaged);
        if (start == Edited) {
          openAnswers = {first};
          QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
          ASSERT_EQ(w->FArquivo(), first);
          w->edTrue->setFocus();
          Key(Qt::Key_Backspace);
          Type("V");
          ClickCell(1, 2);
          Type("CAMPO");
          ClickCell(1, 1);
          ASSERT_TRUE(w->IsModified());
        } else {
          QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
          ASSERT_TRUE(w->FArquivo().isEmpty());
        }
        Write(damaged, d.bytes);
        const QStringList before = shown();
        const std::string history = Read(Path("hist.txt"));
        errors.clear();
        questions.clear();
        askAnswers = {QMessageBox::No};  // the changes are not saved first
        if (route == OpenDialog) {
          openAnswers = {damaged};
          QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
        } else {
          ClickHistoryItem(damaged);
        }
        ASSERT_EQ(errors.size(), 1u);
        const std::string notOpened = "\nO layout não foi aberto.";
        if (d.cause) {
          EXPECT_EQ(errors[0], damaged.toStdString() + d.cause + notOpened);
        } else {
          EXPECT_EQ(errors[0].rfind(damaged.toStdString() + ", ", 0), 0u) << errors[0];
          EXPECT_TRUE(errors[0].ends_with(notOpened)) << errors[0];
        }
        EXPECT_EQ(questions.size(), start == Edited ? 1u : 0u);
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(Read(Path("hist.txt")), history);
        EXPECT_EQ(w->statusBar()->currentMessage(), "Não foi possível abrir " + damaged + ".");
        if (start == Edited) {
          // the edits are still the document's: saved to its own file
          QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
          const std::string saved = Read(first);
          EXPECT_NE(saved.find("BOOLFORMAT=\"V|N\""), std::string::npos) << saved;
          EXPECT_NE(saved.find("FIELD=CAMPO;SIZE=20"), std::string::npos) << saved;
          EXPECT_FALSE(w->IsModified());
        } else {
          EXPECT_TRUE(w->Records().empty());
          EXPECT_EQ(w->edData->text(), "ddmmyyyy");
        }
      }
    }
  }
}

TEST_F(Window, HistoryWithElevenFilesAndTheMenu) {
  for (int i = 1; i <= 11; ++i) {
    const QString p = Path(QString("l%1.rvl").arg(i));
    QFile::copy(kWorked, p);
    OpenByToolbar(p);
  }
  const std::string hist = Read(Path("hist.txt"));
  EXPECT_EQ(hist.substr(0, hist.find("\r\n")), Path("l11.rvl").toStdString());
  EXPECT_EQ(hist.find("l10.rvl"), std::string::npos);
  QList<QAction*> items;
  for (QAction* a : w->HistoryMenu()->actions())
    if (!a->isSeparator()) items << a;
  ASSERT_EQ(items.size(), 10);
  EXPECT_EQ(items[1]->text(), "&2 - " + Path("l1.rvl"));
  w->MenuClick(items[1]);
  EXPECT_EQ(w->FArquivo(), Path("l1.rvl"));
  // a listed file that is gone disappears at the next rebuild
  QFile::remove(Path("l2.rvl"));
  w->GeraHistMenu();
  EXPECT_EQ(Read(Path("hist.txt")).find("l2.rvl"), std::string::npos);
}

// Items of a layout file that no box of the window shows stay with the
// formatting and the record type they came with, through the record dialog
// and the saves; "Novo" starts without them.
TEST_F(Window, ItemsWithoutABoxStayThroughTheWindow) {
  const std::vector<TExtraItem> formatExtra{{"CHARSET", "\"LATIN1\""}, {"VERSION", "2"}};
  const std::vector<TExtraItem> recordExtra{{"CHECKSUM", "\"MOD11\""}};
  TLayout l;
  l.Format.DateFormat = "ddmmyy";
  l.Format.Extra = formatExtra;
  auto regs = std::make_unique<TRegs>("1", "DETALHE", "", 0, 30, 1);
  regs->Extra = recordExtra;
  regs->Fields.push_back(TRegFld::Create("NOME", TypeAlfabetico(), "", 20, 0));
  l.Records.push_back({regs->DisplayText(), std::move(regs)});
  AddRecord("OUTRO", "2", "10");  // replaced by the layout shown next
  w->ShowLayout(std::move(l), Path("x.rvl"));
  ASSERT_EQ(w->lsRegs->count(), 1);
  // the record renamed through its dialog, a field typed, saved
  fillDialog = [](TFNewReg& dlg) {
    dlg.edNome->selectAll();
    QTest::keyClicks(dlg.edNome, "det");
    dlg.BitBtn1Click();
    return dlg.result();
  };
  ClickRecord(0);
  QTest::mouseDClick(w->lsRegs->viewport(), Qt::LeftButton, Qt::NoModifier,
                     w->lsRegs->visualItemRect(w->lsRegs->item(0)).center());
  ASSERT_EQ(w->lsRegs->item(0)->text(), "1 DET");
  ClickCell(1, 1);
  Type("NOVO");
  ClickCell(7, 1);
  QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(errors.empty());
  ASSERT_EQ(w->FArquivo(), Path("x.rvl"));
  auto same = [](const std::vector<TExtraItem>& a, const std::vector<TExtraItem>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TExtraItem& x, const TExtraItem& y) {
                        return x.Key == y.Key && x.Value == y.Value;
                      });
  };
  const TLayout saved = w->CurrentLayout();
  EXPECT_TRUE(same(saved.Format.Extra, formatExtra));
  EXPECT_EQ(saved.Format.DateFormat, "ddmmyy");
  ASSERT_EQ(saved.Records.size(), 1u);
  EXPECT_EQ(saved.Records[0].Regs->LineName, "DET");
  EXPECT_EQ(saved.Records[0].Regs->Fields.at(0).Name, "NOVO");
  EXPECT_TRUE(same(saved.Records[0].Regs->Extra, recordExtra));
  QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(w->CurrentLayout().Format.Extra.empty());
}

// A layout file's items the editor has no box for, opened, edited by the
// user (a field moved by its arrow, the record renamed through its dialog,
// a field added) and saved: each stays where it stood. A new layout saved
// has none of them.
TEST_F(Window, ItemsWithoutABoxStayThroughOpenEditAndSave) {
  const QString file = Path("kept.rvl");
  ASSERT_TRUE(QFile::copy(QStringLiteral(RAVELIN_TEST_DATA "/kept-items.rvl"), file));
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
  openAnswers = {file};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(w->FArquivo(), file);
  ClickRecord(1);  // 1 DETALHE: the fixed "1", then NN with its CHECK and ORIGEM
  ClickCell(1, 2);
  QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);  // NN before the "1"
  // the problems list reads the fields as the grid holds them, kept items too
  QApplication::processEvents();
  bool told = false;
  for (int i = 0; i < w->lsProblems->count(); ++i)
    told = told || w->lsProblems->item(i)->text().contains("ORIGEM=X");
  EXPECT_TRUE(told);
  fillDialog = [](TFNewReg& dlg) {
    dlg.edNome->selectAll();
    QTest::keyClicks(dlg.edNome, "DET");
    dlg.BitBtn1Click();
    return dlg.result();
  };
  QTest::mouseDClick(w->lsRegs->viewport(), Qt::LeftButton, Qt::NoModifier,
                     w->lsRegs->visualItemRect(w->lsRegs->item(1)).center());
  ASSERT_EQ(w->lsRegs->item(1)->text(), "1 DET");
  ClickRecord(0);  // the header gains a field, typed in a row of its own
  ClickCell(1, 2);
  Key(Qt::Key_Down);
  TypeField("NOVO", "A", "1");
  QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::string saved = Read(file);
  const std::string want =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\","
      "VERSION=\"2\"\r\n"
      "LINEID=\"0\",LINENAME=\"HEADER\",POSITION=0,CLASS=0,GROUP=\"\",LINESIZE=9,TEXT=\"0\";SIZE=1;"
      "OBSERV=\"\",FIELD=BANCO;SIZE=8;FORMAT=A;OBSERV=\"\",FIELD=NOVO;SIZE=1;FORMAT=A;OBSERV="
      "\"\"\r\n"
      "LINEID=\"1\",LINENAME=\"DET\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=9,BANK=341,"
      "FIELD=NN;SIZE=8.0;FORMAT=N;CHECK=MOD11;ORIGEM=X;OBSERV=\"\",TEXT=\"1\";SIZE=1;OBSERV=\"\"\r\n"
      "LINEID=\"9\",LINENAME=\"TRAILER\",POSITION=0,CLASS=2,GROUP=\"\",LINESIZE=9,TEXT=\"9\";SIZE="
      "1;"
      "OBSERV=\"\",TEXT=#48;SIZE=8;OBSERV=\"\";FILL='#48'\r\n";
  EXPECT_EQ(saved, want);
  // "Novo", then "Salvar Como": nothing of the file before
  QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
  AddRecord("D", "1", "1");
  TypeField("X", "A", "1");
  saveAnswers = {Path("new.rvl")};
  ClickToolbar(w->TBXItem2);  // "Salvar Como"
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::string fresh = Read(Path("new.rvl"));
  for (const char* key : {"VERSION", "BANK", "CHECK", "FILL"})
    EXPECT_EQ(fresh.find(key), std::string::npos) << key << " in " << fresh;
}

// Every path is listed, also one that Windows-1252 cannot hold; the
// entries of older editors read as before.
TEST_F(Window, TheHistoryListsPathsWindows1252CannotHold) {
  const QString older = Path(QString::fromUtf8("ação.rvl"));
  const QString greek = Path(QString::fromUtf8("Ωmega & co.rvl"));
  const QString cut = Path("linha\nquebrada.rvl");
  for (const QString& p : {older, greek, cut}) ASSERT_TRUE(QFile::copy(kWorked, p));
  // a history as an older editor wrote it: Windows-1252
  const std::string olderLine = ToCp1252(older) + "\r\n";
  Write(Path("hist.txt"), olderLine);
  w->FormCreate({});
  for (const QString& p : {greek, cut}) {
    openAnswers = {p};
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(w->FArquivo(), p);
  }
  const std::string hist = Read(Path("hist.txt"));
  // the older line keeps its bytes; the others are ASCII, one line each
  EXPECT_EQ(hist.substr(0, olderLine.size()), olderLine);
  EXPECT_EQ(std::count(hist.begin(), hist.end(), '\n'), 3);
  EXPECT_TRUE(std::all_of(hist.begin() + static_cast<std::ptrdiff_t>(olderLine.size()), hist.end(),
                          [](char c) { return c > 0; }));
  QStringList captions;
  for (QAction* a : w->HistoryMenu()->actions())
    if (!a->isSeparator()) captions << a->text();
  EXPECT_EQ(captions, (QStringList{"&1 - " + older, "&2 - " + QString(greek).replace("&", "&&"),
                                   "&3 - " + cut}));
  // each opens from the menu, also after a restart
  w->FormCreate({});
  for (const QString& p : {older, greek, cut}) {
    QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
    ClickHistoryItem(p);
    EXPECT_EQ(w->FArquivo(), p);
    EXPECT_EQ(w->Records().size(), 1u);
  }
  EXPECT_EQ(Read(Path("hist.txt")), hist);
  EXPECT_TRUE(errors.empty());
}

// Saving what was opened, twice over through the toolbar's shortcuts: the
// second file has the bytes of the first.
class Loader : public Window {};

TEST_F(Loader, SavingTwiceGivesSameBytes) {
  const QString sample = QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  openAnswers = {sample};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(w->FArquivo(), sample);
  const std::size_t records = w->Records().size();
  // More than one record, so the comparison below covers the order and the boundaries of records
  // too.
  ASSERT_GT(records, 1u);
  saveAnswers = {Path("first.rvl")};
  QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(w->FArquivo(), Path("first.rvl"));
  // Saving as first.rvl made it the current file; opening it again ensures that the second save
  // comes from what was written, not from the records read from the sample.
  openAnswers = {Path("first.rvl")};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(w->Records().size(), records);
  saveAnswers = {Path("second.rvl")};
  QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(w->FArquivo(), Path("second.rvl"));
  const std::string first = Read(Path("first.rvl"));
  // Two empty or cut-off files would also be equal, so the size is checked before the bytes.
  EXPECT_GT(first.size(), 1000u);
  EXPECT_EQ(Read(Path("second.rvl")), first);
  EXPECT_TRUE(errors.empty());
}

// The toolbar's button of an action, where the toolbar draws it.
QToolButton* ToolButtonOf(QMainWindow& w, QAction* action) {
  for (auto* b : w.findChild<QToolBar*>()->findChildren<QToolButton*>())
    if (b->defaultAction() == action) return b;
  return nullptr;
}

// Every change a user makes, then undo, redo and save: the file saved after
// the undo is the file opened, after the redo the file of the change.
TEST_F(Window, EveryChangeIsUndoneAndRedone) {
  enum Change {
    FormatBox,
    LineEndList,
    TypeInCell,
    TypeLetter,
    AltInsert,
    AltDelete,
    DelButton,
    MoveUp,
    MoveDown,
    AddRecordButton,
    RemoveRecordButton,
    ChangeRecordDialog,
    DownAndType
  };
  struct Case {
    const char* name;
    Change change;
    const char* undoText;
    int rowAfterUndo;  // the grid's current row once undone; 0 where none is asked
  };
  const Case cases[] = {
      {"a formatting box", FormatBox, "alterar o texto de verdadeiro", 0},
      {"the line end's list", LineEndList, "alterar o fim de registro", 0},
      {"a name typed into a cell", TypeInCell, "alterar o campo NOMEX", 2},
      {"a type's letter", TypeLetter, "alterar o campo NOME", 2},
      {"Alt+Insert", AltInsert, "inserir um campo", 2},
      {"Alt+Delete", AltDelete, "excluir o campo VALOR", 3},
      {"the Del button", DelButton, "excluir o campo NOME", 2},
      {"the up arrow", MoveUp, "mover o campo VALOR", 3},
      {"the down arrow", MoveDown, "mover o campo NOME", 2},
      {"Inclui", AddRecordButton, "incluir o registro NOVO", 0},
      {"Exclui", RemoveRecordButton, "excluir o registro DETALHE", 0},
      {"the record dialog", ChangeRecordDialog, "alterar o registro DETALHE", 0},
      {"a row appended by Down and typed", DownAndType, "alterar o campo EXTRA", 0},
  };
  const QString file = Path("u.rvl");
  const std::string original = ReadFileBytes(kWorked);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(file);
    QFile::copy(kWorked, file);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    openAnswers = {file};
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(w->FArquivo(), file);
    EXPECT_FALSE(w->actUndo->isEnabled());
    switch (c.change) {
      case FormatBox:
        w->edTrue->setFocus();
        w->edTrue->selectAll();
        Type("V");
        break;
      case LineEndList:
        w->cbEndLine->setFocus();
        w->cbEndLine->lineEdit()->selectAll();
        Type("LF");
        break;
      case TypeInCell:
        ClickCell(1, 2);
        ClickCell(1, 2);
        Key(Qt::Key_End);
        Type("X");
        Key(Qt::Key_Return);
        break;
      case TypeLetter:
        ClickCell(2, 2);
        Type("d");
        ClickCell(1, 1);
        break;
      case AltInsert:
        ClickCell(1, 2);
        Key(Qt::Key_Insert, Qt::AltModifier);
        break;
      case AltDelete:
        ClickCell(1, 3);
        Key(Qt::Key_Delete, Qt::AltModifier);
        break;
      case DelButton:
        ClickCell(1, 2);
        QTest::mouseClick(w->sbDel, Qt::LeftButton);
        break;
      case MoveUp:
        ClickCell(1, 3);
        QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
        break;
      case MoveDown:
        ClickCell(1, 2);
        QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
        break;
      case AddRecordButton:
        fillDialog = [](TFNewReg& dlg) {
          QTest::keyClicks(dlg.edNome, "novo");
          QTest::keyClicks(dlg.edId, "2");
          QTest::keyClicks(dlg.esTam, "30");
          dlg.ComboBox1->setCurrentIndex(2);
          dlg.BitBtn1Click();
          return dlg.result();
        };
        QTest::mouseClick(w->btInc, Qt::LeftButton);
        break;
      case RemoveRecordButton:
        ClickRecord(0);
        QTest::mouseClick(w->btExc, Qt::LeftButton);
        break;
      case ChangeRecordDialog:
        fillDialog = [](TFNewReg& dlg) {
          dlg.esTam->selectAll();
          QTest::keyClicks(dlg.esTam, "31");
          dlg.BitBtn1Click();
          return dlg.result();
        };
        ClickRecord(0);  // a double click's first press
        QTest::mouseDClick(w->lsRegs->viewport(), Qt::LeftButton, Qt::NoModifier,
                           w->lsRegs->visualItemRect(w->lsRegs->item(0)).center());
        break;
      case DownAndType:
        ClickCell(1, 3);
        Key(Qt::Key_Down);
        G().FocusCell(1, 4, true);
        Type("EXTRA");
        Key(Qt::Key_Return);
        break;
    }
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(w->IsModified());
    EXPECT_TRUE(w->actUndo->isEnabled());
    EXPECT_EQ(w->actUndo->toolTip(), QStringLiteral("Desfazer: ") + QString::fromUtf8(c.undoText));
    QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
    const std::string changed = Read(file);
    EXPECT_NE(changed, original);
    EXPECT_FALSE(w->IsModified());
    // undo past the save: changed again, and the file opened once saved
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(w->IsModified());
    EXPECT_EQ(Caption(), file + "* - Editor de Lay-Out de Arquivo");
    if (c.rowAfterUndo > 0) {
      EXPECT_EQ(w->FCurrentReg(), 0);
      EXPECT_EQ(G().Row(), c.rowAfterUndo);
    }
    EXPECT_FALSE(w->actUndo->isEnabled());
    EXPECT_EQ(w->actRedo->toolTip(), QStringLiteral("Refazer: ") + QString::fromUtf8(c.undoText));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Read(file), original);
    // redo, by both keys, to what the change gave
    for (auto redo : {QKeyCombination(Qt::ControlModifier, Qt::Key_Y),
                      QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z)}) {
      QTest::keyClick(QApplication::focusWidget(), redo.key(), redo.keyboardModifiers());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
      EXPECT_EQ(Read(file), changed);
      QTest::mouseClick(ToolButtonOf(*w, w->actUndo), Qt::LeftButton);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
      EXPECT_EQ(Read(file), original);
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(questions.empty());
    errors.clear();
  }
}

// Typing in one cell, or one box, is one step; text typed back to what it
// was is no step at all, and closing then asks nothing.
// Undo of a formatting box leaves the record type shown as it was; "Inserir
// campo" leaves the cursor on the new field's name, from any column, by the
// button or by its keys.
TEST_F(Window, UndoOfTheFormattingAndInsertKeepTheirPlace) {
  openAnswers = {QString(kWorked)};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  ClickRecord(0);
  w->edData->setFocus();
  Key(Qt::Key_End);
  Type("q");
  Key(Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(w->edData->text(), "ddmmyyyy");
  EXPECT_EQ(w->FCurrentReg(), 0);
  EXPECT_TRUE(w->gbFields->isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(w->edData->text(), "ddmmyyyyq");
  EXPECT_EQ(w->FCurrentReg(), 0);
  EXPECT_TRUE(w->gbFields->isVisible());
  for (const bool button : {false, true}) {
    SCOPED_TRACE(button ? "button" : "keys");
    ClickCell(7, 2);  // Observações
    if (button)
      QTest::mouseClick(w->sbIns, Qt::LeftButton);
    else
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert, Qt::AltModifier);
    EXPECT_EQ(G().Row(), 2);
    EXPECT_EQ(G().Col(), 1);
    Type("CONVENIO");
    Key(Qt::Key_Return);
    EXPECT_EQ(G().Cells(1, 2), "CONVENIO");
  }
}

TEST_F(Window, TypingInOneCellIsOneStep) {
  openAnswers = {QString(kWorked)};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  ClickCell(7, 2);
  ClickCell(7, 2);
  Type("Nome do cliente");
  EXPECT_EQ(w->Document().Stack().count(), 1);
  Key(Qt::Key_Return);
  ClickCell(1, 1);
  EXPECT_EQ(w->Document().Stack().count(), 1);
  EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: alterar o campo NOME");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(G().Cells(7, 2), "");
  EXPECT_EQ(G().Row(), 2);
  EXPECT_FALSE(w->IsModified());
  // a box: backspace and the same letter again
  w->edTrue->setFocus();
  Key(Qt::Key_End);
  Key(Qt::Key_Backspace);
  EXPECT_TRUE(w->IsModified());
  Type("S");
  EXPECT_FALSE(w->IsModified());
  EXPECT_FALSE(w->actUndo->isEnabled());
  // Escape in the cell editor takes back its own text: no step
  ClickCell(1, 2);
  ClickCell(1, 2);
  Type("ZZ");
  EXPECT_TRUE(w->IsModified());
  Key(Qt::Key_Escape);
  EXPECT_FALSE(w->IsModified());
  // a row appended by Down and left by Escape and Up is no step
  ClickCell(1, 3);
  Key(Qt::Key_Down);
  ASSERT_EQ(G().RowCount(), 5);
  Key(Qt::Key_Escape);
  Key(Qt::Key_Up);
  EXPECT_EQ(G().RowCount(), 4);
  EXPECT_FALSE(w->IsModified());
  EXPECT_FALSE(w->actUndo->isEnabled());
  // several changes, each undone from the cell editor and the record list
  ClickCell(1, 3);
  Key(Qt::Key_Insert, Qt::AltModifier);
  ClickCell(1, 2);
  Key(Qt::Key_Delete, Qt::AltModifier);
  ClickRecord(0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  ClickCell(1, 1);
  ClickCell(1, 1);
  ASSERT_TRUE(G().EditorShowing());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(w->IsModified());
  QCloseEvent e;
  QApplication::sendEvent(w.get(), &e);
  EXPECT_TRUE(e.isAccepted());
  EXPECT_TRUE(questions.empty());
  EXPECT_TRUE(errors.empty());
}

// A click on a menu's item where the menu draws it.
void ClickMenuItem(QMenu* menu, const QString& text) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QAction* item = nullptr;
  for (QAction* a : menu->actions())
    if (QString(a->text()).remove('&').section('\t', 0, 0) == text) item = a;
  ASSERT_NE(item, nullptr) << text.toStdString();
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
}

// The context menu that a right click where the widget draws gives.
QMenu* RightClick(QWidget* viewport, QPoint at) {
  QContextMenuEvent e(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &e);
  QApplication::processEvents();
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Field rows copied, cut and pasted by keys and by the grid's context menu:
// our own copy keeps the exact field, a table from a spreadsheet is read by
// its columns, and a table with a line that cannot be read pastes nothing.
// Rows pasted while a cell's editor is open are fields, as from the grid;
// text of one cell pastes into the cell.
TEST_F(Window, RowsPastedInACellEditorAreFields) {
  openAnswers = {QString(kWorked)};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  ClickCell(1, 2);
  ClickCell(1, 2);
  ASSERT_TRUE(G().EditorShowing());
  const QString name = G().Cells(1, 2);
  const int rows = G().RowCount();
  QGuiApplication::clipboard()->setText(
      QStringLiteral("\tCAMPO A\tA\t10\t\t\t\t\r\n\tCAMPO B\tA\t5\t\t\t\t\r\n"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(G().RowCount(), rows + 2);
  EXPECT_EQ(G().Cells(1, 2), "CAMPO A");
  EXPECT_EQ(G().Cells(1, 3), "CAMPO B");
  EXPECT_EQ(G().Cells(1, 4), name);
  // one cell's text goes into the cell being edited
  ClickCell(1, 4);
  ClickCell(1, 4);
  ASSERT_TRUE(G().EditorShowing());
  QGuiApplication::clipboard()->setText(QStringLiteral("_X"));
  Key(Qt::Key_End);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  Key(Qt::Key_Return);
  EXPECT_EQ(G().Cells(1, 4), name + "_X");
  EXPECT_EQ(G().RowCount(), rows + 2);
}

TEST_F(Window, CopyCutAndPasteFieldRows) {
  const QString file = Path("kept.rvl");
  ASSERT_TRUE(QFile::copy(QStringLiteral(RAVELIN_TEST_DATA "/kept-items.rvl"), file));
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
  openAnswers = {file};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  ClickRecord(1);  // 1 DETALHE: the fixed "1", then NN with its CHECK and ORIGEM
  ClickCell(1, 2);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  // the grid's columns, the rules last
  EXPECT_EQ(mime->text(), QString::fromUtf8("2\tNN\tNumérico\t8\t0\t2\t9\t\tCHECK=MOD11\r\n"));
  EXPECT_TRUE(mime->hasFormat("application/x-ravelin-fields"));
  // into the header, before its first field, through the context menu
  ClickRecord(0);
  QMenu* menu = RightClick(G().viewport(), G().CellRect(1, 1).center());
  ASSERT_NE(menu, nullptr);
  ClickMenuItem(menu, "Colar");
  EXPECT_EQ(Row(1).mid(0, 5), (QStringList{"1", "NN", QString::fromUtf8("Numérico"), "8", "0"}));
  EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: colar um campo");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_NE(
      Read(file).find("LINESIZE=9,FIELD=NN;SIZE=8.0;FORMAT=N;CHECK=MOD11;ORIGEM=X;OBSERV=\"\",TEXT=\"0\""),
      std::string::npos)
      << Read(file);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(G().Cells(1, 1), "0");

  struct Case {
    const char* name;
    const char* clipboard;
    std::vector<QStringList> rows;  // Nome, Tipo, Tam, Dec, Observações of the rows pasted
    const char* error;              // the start of the message, when nothing is pasted
  };
  const Case cases[] = {
      {"a spreadsheet's rows in the grid's columns",
       "\tCAMPO A\tA\t10\t\t\t\t\r\n\tVALOR\tNum\xC3\xA9rico\t13\t2\t\t\tValor pago\r\n",
       {{"CAMPO A", QString::fromUtf8("Alfabético"), "10", "", ""},
        {"VALOR", QString::fromUtf8("Numérico"), "13", "2", "Valor pago"}},
       nullptr},
      {"a size that is no number on line 2",
       "\tA\tA\t1\n\tB\tA\tx\n",
       {},
       "Nada foi colado: linha 2"},
      {"an unknown type on line 1", "\tA\tQ\t1\n", {}, "Nada foi colado: linha 1"},
      {"a bank manual's table: name, start, end, picture, remarks",
       "CAMPO\tDE\tAT\xC3\x89\tPICTURE\tDESCRI\xC3\x87\xC3\x83O\r\n"
       "BANCO\t1\t3\t9(3)\tC\xC3\xB3"
       "digo do banco\r\n"
       "VALOR\t4\t18\t9(13)V99\tValor nominal\r\n"
       "NOME\t19\t48\tX(30)\t\r\n",
       {{"BANCO", QString::fromUtf8("Numérico"), "3", "0", QString::fromUtf8("Código do banco")},
        {"VALOR", QString::fromUtf8("Numérico"), "15", "2", "Valor nominal"},
        {"NOME", QString::fromUtf8("Alfabético"), "30", "", ""}},
       nullptr},
      {"a character the file cannot hold on line 2",
       "\tA\tA\t1\t\t\t\t\r\n\tB\tA\t1\t\t\t\tseta \xE2\x86\x92 aqui\r\n",
       {},
       "Nada foi colado: linha 2: o texto"},
      {"a signed picture on line 2: the layout keeps no sign",
       "BANCO\t1\t3\t9(3)\t\r\nVALOR\t4\t18\tS9(13)V99\t\r\n",
       {},
       "Nada foi colado: linha 2: Coluna 4 (Picture): A picture \"S9(13)V99\" tem sinal (S)"},
      {"a picture that disagrees with its columns on line 2",
       "BANCO\t1\t3\t9(3)\t\r\nVALOR\t4\t18\t9(12)V99\t\r\n",
       {},
       "Nada foi colado: linha 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    ClickCell(3, 1);
    ClickCell(1, 2);  // a click from another cell: no cell editor opens
    ASSERT_FALSE(G().EditorShowing());
    const int rows = G().RowCount();
    const int steps = w->Document().Stack().index();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors.front().rfind(c.error, 0), 0u) << errors.front();
      EXPECT_EQ(G().RowCount(), rows);
      EXPECT_EQ(w->Document().Stack().index(), steps);
      continue;
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(G().RowCount(), rows + static_cast<int>(c.rows.size()));
    EXPECT_EQ(w->Document().Stack().index(), steps + 1);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const QStringList r = Row(2 + static_cast<int>(i));
      EXPECT_EQ((QStringList{r[1], r[2], r[3], r[4], r[7]}), c.rows[i]) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(G().RowCount(), rows);
  }
  errors.clear();
  // cut: the row goes to the clipboard and out of the record, undo brings it back
  ClickCell(3, 1);
  ClickCell(1, 2);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(G().RowCount(), 2);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("BANCO"));
  EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: excluir o campo BANCO");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(G().Cells(1, 2), "BANCO");
  EXPECT_TRUE(errors.empty());
}

// "Duplica", its key and the record list's context menu: the dialog shows
// the copy without its identifier; the copy has every field.
TEST_F(Window, DuplicateARecordType) {
  openAnswers = {QString(kWorked)};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  enum How { Button, Keys, ContextMenu };
  int expected = 1;
  for (How how : {Button, Keys, ContextMenu}) {
    SCOPED_TRACE(how);
    QString shownId = "?", shownName;
    fillDialog = [&](TFNewReg& dlg) {
      shownId = dlg.edId->text();
      shownName = dlg.edNome->text();
      // the copy waits for its own identifier
      EXPECT_FALSE(dlg.BitBtn1->isEnabled());
      QTest::keyClicks(dlg.edId, "2");
      EXPECT_TRUE(dlg.BitBtn1->isEnabled());
      dlg.BitBtn1Click();
      return dlg.result();
    };
    ClickRecord(0);
    if (how == Button) QTest::mouseClick(w->btDup, Qt::LeftButton);
    if (how == Keys) QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::ControlModifier);
    if (how == ContextMenu) {
      QMenu* menu =
          RightClick(w->lsRegs->viewport(), w->lsRegs->visualItemRect(w->lsRegs->item(0)).center());
      ASSERT_NE(menu, nullptr);
      ClickMenuItem(menu, "Duplicar registro");
    }
    ++expected;
    EXPECT_EQ(shownId, "");
    EXPECT_EQ(shownName, "DETALHE");
    ASSERT_EQ(w->lsRegs->count(), expected);
    EXPECT_EQ(w->lsRegs->item(1)->text(), "2 DETALHE");
    EXPECT_EQ(w->FCurrentReg(), 1);
    EXPECT_EQ(w->Records()[1].Regs->Fields.size(), 3u);
    EXPECT_EQ(G().Cells(1, 3), "VALOR");
    EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: duplicar o registro DETALHE");
  }
  QTest::mouseClick(ToolButtonOf(*w, w->actUndo), Qt::LeftButton);
  EXPECT_EQ(w->lsRegs->count(), 3);
  EXPECT_TRUE(errors.empty());
}

// The menu bar's menus and items, opened and chosen where they are drawn.
// The Editar menu greys what would do nothing: with no record type shown,
// the field commands; with an empty clipboard, Colar. Closed, the keys work.
TEST_F(Window, EditCommandsThatCannotActAreGreyedInTheMenu) {
  QApplication::processEvents();
  auto openEditar = [&] {
    QMenuBar* bar = w->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      bar->actionGeometry(w->menuEditar->menuAction()).center());
    EXPECT_TRUE(w->menuEditar->isVisible());
  };
  QGuiApplication::clipboard()->clear();
  openEditar();
  for (QAction* a : {w->actCut, w->actCopy, w->actPaste, w->actInsertField, w->actDeleteField,
                     w->actDuplicate})
    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  QTest::keyClick(w->menuEditar, Qt::Key_Escape);
  openAnswers = {QString(kWorked)};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  ClickRecord(0);
  openEditar();
  for (QAction* a :
       {w->actCut, w->actCopy, w->actInsertField, w->actDeleteField, w->actDuplicate})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  EXPECT_FALSE(w->actPaste->isEnabled());
  QTest::keyClick(w->menuEditar, Qt::Key_Escape);
  EXPECT_FALSE(w->menuEditar->isVisible());
  EXPECT_TRUE(w->actPaste->isEnabled());
  EXPECT_TRUE(w->actCopy->isEnabled());
  // closed, Ctrl+C copies and Ctrl+V pastes again (the window active again,
  // as the desktop gives it back after a menu)
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  ClickCell(3, 1);
  ClickCell(1, 2);
  const int rows = G().RowCount();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(G().RowCount(), rows + 1);
}

TEST_F(Window, TheMenuBar) {
  QStringList menus;
  for (QAction* a : w->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&Arquivo", "&Editar", "E&xibir"}));
  auto items = [](QMenu* m) {
    QStringList out;
    for (QAction* a : m->actions())
      if (!a->isSeparator()) out << QString(a->text()).remove('&').section('\t', 0, 0);
    return out;
  };
  EXPECT_EQ(items(w->menuArquivo),
            (QStringList{"Novo", "Abrir...", "Arquivos recentes", "Salvar", "Salvar Como...",
                         "Imprimir Layout...", "Salvar Layout como arquivo texto...", "Sair"}));
  EXPECT_EQ(items(w->menuEditar),
            (QStringList{"Desfazer", "Refazer", "Recortar", "Copiar", "Colar", "Inserir campo",
                         "Excluir campo", "Duplicar registro"}));
  EXPECT_EQ(items(w->menuExibir), (QStringList{"Editor", "Visualizar"}));
  // after "Inclui" typing goes into the new record's first field
  AddRecord("R", "1", "10");
  Type("NOME");
  Key(Qt::Key_Return);
  EXPECT_EQ(G().Cells(1, 1), "NOME");
  // Editar > Inserir campo, then Editar > Desfazer, by the mouse
  for (const char* item : {"Inserir campo", "Desfazer"}) {
    SCOPED_TRACE(item);
    QApplication::processEvents();
    QMenuBar* bar = w->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      bar->actionGeometry(w->menuEditar->menuAction()).center());
    ClickMenuItem(w->menuEditar, item);
  }
  EXPECT_EQ(G().RowCount(), 2);
  EXPECT_EQ(G().Cells(1, 1), "NOME");
  EXPECT_EQ(w->actRedo->toolTip(), "Refazer: inserir um campo");
  EXPECT_TRUE(errors.empty());
}

// A layout file dropped on the window opens, after the question about the
// changes; other files are refused at the door.
TEST_F(Window, ALayoutDroppedOnTheWindowOpens) {
  struct Case {
    const char* name;
    QString file;
    bool opens;
  };
  const QString txt = Path("notes.txt");
  Write(txt, "x");
  const Case cases[] = {
      {"a layout", QString(kWorked), true},
      {"a text file", txt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
    AddRecord("R", "1", "5");  // a change: the drop asks first
    questions.clear();
    askAnswers = {QMessageBox::No};
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(c.file)});
    const QPoint at = G().mapTo(w.get(), G().rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    EXPECT_EQ(enter.isAccepted(), c.opens);
    if (!enter.isAccepted()) continue;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    EXPECT_EQ(questions, (std::vector<std::string>{"Deseja salvar suas alterações?"}));
    EXPECT_EQ(w->FArquivo(), c.file);
    EXPECT_EQ(w->lsRegs->item(0)->text(), "1 DETALHE");
  }
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace ravelin::test

namespace ravelin::test {
namespace {

using Rows = std::pair<int, int>;

// Rows picked with Shift (a click, Up, Down) are copied, cut, deleted and
// moved together, each command one undo step that picks them again; the
// grid's own current cell stays one cell.
TEST_F(Window, RowsPickedWithShiftAreCopiedCutDeletedAndMovedTogether) {
  OpenFiveFields();
  ClickCell(1, 2);
  ShiftClickCell(1, 4);
  EXPECT_EQ(G().SelectedRows(), Rows(2, 4));
  EXPECT_EQ(G().Row(), 4);
  EXPECT_EQ(G().Selection(), QRect(QPoint(1, 4), QPoint(1, 4)));  // one current cell
  EXPECT_FALSE(G().EditorShowing());
  // the rows' own shades differ a little, the highlight a lot
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           24;
  };
  const QColor picked = PaintedAt(3), plain = PaintedAt(5);
  EXPECT_FALSE(near(picked, plain)) << picked.name().toStdString() << plain.name().toStdString();
  EXPECT_TRUE(near(PaintedAt(2), picked));
  EXPECT_TRUE(near(PaintedAt(1), plain));
  // copy: the three rows, in the grid's columns
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "2\tB\tAlfab\u00e9tico\t2\t\t2\t3\t\t\r\n3\tC\tAlfab\u00e9tico\t3\t\t4\t6\t\t\r\n"
            "4\tD\tAlfab\u00e9tico\t4\t\t7\t10\t\t\r\n");
  // Alt+Down: the three go down together, one step, still picked
  const int steps = w->Document().Stack().index();
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Names(), (QStringList{"A", "E", "B", "C", "D"}));
  EXPECT_EQ(G().SelectedRows(), Rows(3, 5));
  EXPECT_EQ(w->Document().Stack().index(), steps + 1);
  EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: mover 3 campos");
  // the up button: back
  QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
  EXPECT_EQ(Names(), (QStringList{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(G().SelectedRows(), Rows(2, 4));
  // undo of the up move picks the rows where they were
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Names(), (QStringList{"A", "E", "B", "C", "D"}));
  EXPECT_EQ(G().SelectedRows(), Rows(3, 5));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(G().SelectedRows(), Rows(2, 4));
  // Shift+Up and Shift+Down from the current row
  ClickCell(1, 5);
  Key(Qt::Key_Up, Qt::ShiftModifier);
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(G().SelectedRows(), Rows(3, 5));
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(G().SelectedRows(), Rows(4, 5));
  EXPECT_EQ(G().RowCount(), 6);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Down, Qt::ShiftModifier);  // no row is appended past the last
  EXPECT_EQ(G().RowCount(), 6);
  EXPECT_EQ(G().SelectedRows(), Rows(5, 5));
  Key(Qt::Key_Up, Qt::ShiftModifier);
  // in the type's cell editor Alt+Down opens the pick list, and moves nothing
  ClickCell(2, 2);
  ClickCell(2, 2);
  ASSERT_TRUE(G().EditorShowing());
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(G().PalEditor()->ListOpen());
  Key(Qt::Key_Escape);
  Key(Qt::Key_Escape);
  EXPECT_EQ(Names(), (QStringList{"A", "B", "C", "D", "E"}));
  // the test's platform hands the list's own window the activation later
  QApplication::processEvents();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  ClickCell(1, 5);
  Key(Qt::Key_Up, Qt::ShiftModifier);
  // Alt+Delete: both go, one step, no question; undo brings them back picked
  Key(Qt::Key_Delete, Qt::AltModifier);
  EXPECT_EQ(Names(), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: excluir 2 campos");
  QTest::mouseClick(ToolButtonOf(*w, w->actUndo), Qt::LeftButton);
  EXPECT_EQ(Names(), (QStringList{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(G().SelectedRows(), Rows(4, 5));
  // "Excluir campo" of the context menu on the rows picked keeps them picked
  QMenu* menu = RightClick(G().viewport(), G().CellRect(1, 5).center());
  ASSERT_NE(menu, nullptr);
  ClickMenuItem(menu, "Excluir campo");
  EXPECT_EQ(Names(), (QStringList{"A", "B", "C"}));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  // cut two rows and paste them in front
  ClickCell(1, 2);
  ShiftClickCell(3, 3);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Names(), (QStringList{"A", "D", "E"}));
  EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: recortar 2 campos");
  ClickCell(1, 1);
  EXPECT_EQ(G().SelectedRows(), Rows(1, 1));  // a plain click picks its row alone
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Names(), (QStringList{"B", "C", "A", "D", "E"}));
  EXPECT_EQ(G().SelectedRows(), Rows(1, 2));
  // the pasted rows are the exact fields: the saved file has them
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_NE(Read(w->FArquivo()).find("FIELD=B;SIZE=2;FORMAT=A;OBSERV=\"\",FIELD=C;SIZE=3;"),
            std::string::npos);
  // another record shows none of the rows picked here
  ClickCell(1, 1);
  ShiftClickCell(1, 3);
  AddRecord("R", "2", "5");
  EXPECT_EQ(G().SelectedRows(), Rows(1, 1));
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(questions.empty());
}

// A row dragged by its Id cell with the mouse goes where it is dropped, and
// rows picked together go together; one undo step each, picked after.
TEST_F(Window, FieldRowsDraggedToAnotherPlace) {
  OpenFiveFields();
  DragRow(2, 5, true);  // B below E
  EXPECT_EQ(Names(), (QStringList{"A", "C", "D", "E", "B"}));
  EXPECT_EQ(G().SelectedRows(), Rows(5, 5));
  EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: mover o campo B");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Names(), (QStringList{"A", "B", "C", "D", "E"}));
  // C and D picked, dragged by D above A
  ClickCell(1, 3);
  ShiftClickCell(1, 4);
  const int steps = w->Document().Stack().index();
  DragRow(4, 1, false);
  EXPECT_EQ(Names(), (QStringList{"C", "D", "A", "B", "E"}));
  EXPECT_EQ(G().SelectedRows(), Rows(1, 2));
  EXPECT_EQ(w->Document().Stack().index(), steps + 1);
  // dropped on itself: nothing moves, no step
  DragRow(1, 2, false);
  EXPECT_EQ(Names(), (QStringList{"C", "D", "A", "B", "E"}));
  EXPECT_EQ(w->Document().Stack().index(), steps + 1);
  // saved in the new order, sizes and start columns with it
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_NE(Read(w->FArquivo()).find("LINESIZE=15,FIELD=C;SIZE=3;FORMAT=A;OBSERV=\"\",FIELD=D;"),
            std::string::npos);
  EXPECT_EQ(G().Cells(5, 3), "8");  // A starts after C and D
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Names(), (QStringList{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(G().SelectedRows(), Rows(3, 4));
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace ravelin::test

namespace ravelin::test {
namespace {
// A character the file cannot hold, typed or pasted into a cell, is taken
// out at once with one message; the cell, the rows, undo and the file stay
// as the user left them without it.
TEST_F(Window, ACharacterTheFileCannotHoldStaysOutOfTheCell) {
  const QString file = Path("w.rvl");
  ASSERT_TRUE(QFile::copy(kWorked, file));
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
  openAnswers = {file};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  ClickCell(1, 2);
  ClickCell(1, 2);
  ASSERT_TRUE(G().EditorShowing());
  Key(Qt::Key_End);
  Type("X");
  TypeUnicode(QChar(0x2192));  // an arrow
  Type("Y");
  QApplication::processEvents();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.front(),
            "Registro \"1 DETALHE\", campo 2: o caractere U+2192 não existe no Windows-1252, a "
            "codificação do arquivo: ficou fora do campo.");
  EXPECT_EQ(G().Cells(1, 2), "NOMEXY");
  EXPECT_EQ(G().InplaceEditor()->text(), "NOMEXY");
  // pasted into the cell editor: the same
  errors.clear();
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8("a\xE2\x86\x92"
                        "b\xCE\xA9"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors.front().find("os caracteres U+2192, U+03A9"), std::string::npos) << errors[0];
  EXPECT_EQ(G().Cells(1, 2), "NOMEXYab");
  errors.clear();
  // the row changes, the record list takes the click, and one undo takes it all back
  ClickCell(1, 3);
  EXPECT_EQ(G().Row(), 3);
  ClickRecord(0);
  EXPECT_EQ(w->Document().Stack().count(), 1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_NE(Read(file).find("FIELD=NOMEXYab;"), std::string::npos) << Read(file);
  EXPECT_EQ(Read(file).find('?'), std::string::npos);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(G().Cells(1, 2), "NOME");
  EXPECT_EQ(G().Row(), 2);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A new record type's one default row is no field yet: a table pasted into
// it takes its place, in one step; a record with fields of its own keeps them.
TEST_F(Window, APasteIntoANewRecordTypeReplacesItsDefaultRow) {
  AddRecord("segmento t", "T", "48");
  ASSERT_EQ(Names(), (QStringList{""}));
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8("Campo\tDe\tAt\xC3\xA9\tPicture\tDescri\xC3\xA7\xC3\xA3o\r\n"
                        "BANCO\t1\t3\t9(3)\tC\xC3\xB3"
                        "digo do banco\r\n"
                        "VALOR\t4\t18\t9(13)V99\tValor nominal\r\n"
                        "NOME\t19\t48\tX(30)\t\r\n"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Names(), (QStringList{"BANCO", "VALOR", "NOME"}));
  EXPECT_EQ(w->Document().Stack().count(), 2);  // the record, the paste
  EXPECT_EQ(G().SelectedRows(), Rows(1, 3));
  EXPECT_EQ(w->gbFields->title(), "Campos do Registro ");  // 48 columns, no more
  saveAnswers = {Path("t.rvl")};
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_NE(Read(Path("t.rvl"))
                .find("LINESIZE=48,FIELD=BANCO;SIZE=3.0;FORMAT=N;OBSERV=\"C\xF3"
                      "digo do banco\","
                      "FIELD=VALOR;SIZE=15.2;FORMAT=N;OBSERV=\"Valor nominal\",FIELD=NOME;SIZE=30;"
                      "FORMAT=A;OBSERV=\"\"\r\n"),
            std::string::npos)
      << Read(Path("t.rvl"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Names(), (QStringList{""}));
  EXPECT_EQ(Row(1), (QStringList{"1", "", "Fixo", "1", "", "1", "1", ""}));
  // once the row has a name it is the user's: the paste goes in front of it
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  ClickCell(1, 1);
  Type("ID");
  Key(Qt::Key_Return);
  ClickCell(3, 1);
  ClickCell(1, 1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Names(), (QStringList{"BANCO", "VALOR", "NOME", "ID"}));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace ravelin::test

namespace ravelin::test {
namespace {

// Tab from the first box reaches every control of the editor page in the
// order they stand, and comes back round.
TEST_F(Window, TabReachesEveryControlInOrder) {
  openAnswers = {QString(kWorked)};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_FALSE(w->gbFields->isHidden());
  w->edData->setFocus();
  QApplication::processEvents();
  std::vector<QWidget*> order;
  for (int i = 0; i < 40 && (order.empty() || QApplication::focusWidget() != w->edData); ++i) {
    order.push_back(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), w->edData) << "Tab does not come back round";
  const std::vector<QWidget*> expected = {w->edData,       w->edDecimal,   w->edTrue, w->edFalse,
                                          w->cbEndLine,    w->lsRegs,      w->btInc,  w->btExc,
                                          w->btDup,        w->sgCampos,    w->sbIns,  w->sbDel,
                                          w->SpeedButton1, w->SpeedButton2};
  std::size_t at = 0;
  for (QWidget* f : order)
    if (at < expected.size() && f == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "missing or out of order from the control number " << at;
}

// Each menu's items have a mnemonic each, none twice in one menu; the
// window's own mnemonics (menu bar, formatting labels, record buttons)
// differ from each other too.
TEST_F(Window, MnemonicsAreThereAndUnique) {
  auto letter = [](const QString& text) {
    const QString t = text.section('\t', 0, 0);
    for (qsizetype i = 0; i + 1 < t.size(); ++i)
      if (t[i] == '&' && t[i + 1] != '&') return t[i + 1].toUpper();
    return QChar();
  };
  for (QMenu* m : {w->menuArquivo, w->menuEditar, w->menuExibir, w->recordsMenu, w->fieldsMenu}) {
    SCOPED_TRACE(m->title().toStdString());
    QString seen;
    for (QAction* a : m->actions()) {
      if (a->isSeparator()) continue;
      const QChar c = letter(a->text());
      EXPECT_FALSE(c.isNull()) << a->text().toStdString();
      EXPECT_FALSE(seen.contains(c)) << a->text().toStdString();
      seen += c;
    }
  }
  QString window;
  for (QAction* a : w->menuBar()->actions()) window += letter(a->text());
  for (QPushButton* b : {w->btInc, w->btExc, w->btDup}) window += letter(b->text());
  for (QLabel* l : w->topStrip->findChildren<QLabel*>()) window += letter(l->text());
  EXPECT_EQ(window.size(), 11);
  for (QChar c : window) EXPECT_EQ(window.count(c), 1) << QString(c).toStdString();
  // Alt and a label's letter go to its box
  QTest::keyClick(w.get(), Qt::Key_V, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), w->edTrue);
}

// Every command of the document, as a user gives it; then every step
// undone, which gives the file opened back, and every step redone, which
// gives the file the same edits saved without undo. Closing after undoing
// every change asks nothing.
TEST_F(Window, EveryCommandUndoneAndRedoneSavesTheSameFile) {
  const QString file = Path("all.rvl");
  const std::string original = ReadFileBytes(kWorked);
  auto open = [&] {
    QFile::remove(file);
    Write(file, original);
    openAnswers = {file};
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(w->FArquivo(), file);
    w->resize(w->width(), 700);  // every row in sight
    QApplication::processEvents();
  };
  auto ctrl = [](Qt::Key k) {
    QTest::keyClick(QApplication::focusWidget(), k, Qt::ControlModifier);
  };
  auto edits = [&] {
    // formatting: a box and the line end
    w->edTrue->setFocus();
    w->edTrue->selectAll();
    Type("V");
    w->cbEndLine->setFocus();
    w->cbEndLine->lineEdit()->selectAll();
    Type("LF");
    // "Inclui" by its mnemonic: typing goes into the new record's first field
    fillDialog = [](TFNewReg& dlg) {
      QTest::keyClicks(dlg.edNome, "segmento");
      QTest::keyClicks(dlg.edId, "2");
      QTest::keyClicks(dlg.esTam, "20");
      dlg.BitBtn1Click();
      return dlg.result();
    };
    Key(Qt::Key_N, Qt::AltModifier);  // the button's click shows for a moment first
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->lsRegs->count() == 2; }));
    Type("TIPO");
    Key(Qt::Key_Return);
    EXPECT_EQ(G().Cells(1, 1), "TIPO");
    // a bank manual's table pasted below it
    ClickCell(3, 1);
    ClickCell(1, 1);
    QGuiApplication::clipboard()->setText(
        "Campo\tDe\tAte\tPicture\r\nBANCO\t1\t3\t9(3)\r\nNOME\t4\t19\tX(16)\r\n");
    ctrl(Qt::Key_V);
    EXPECT_EQ(Names(), (QStringList{"BANCO", "NOME", "TIPO"}));
    // two rows picked and moved down, one dragged to the top
    ClickCell(1, 1);
    ShiftClickCell(1, 2);
    Key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Names(), (QStringList{"TIPO", "BANCO", "NOME"}));
    DragRow(3, 1, false);
    EXPECT_EQ(Names(), (QStringList{"NOME", "TIPO", "BANCO"}));
    // the first record: a row inserted and named, one deleted, one cut and pasted
    ClickRecord(0);
    ClickCell(1, 2);
    Key(Qt::Key_Insert, Qt::AltModifier);
    ClickCell(1, 2);
    Type("NOVO");
    Key(Qt::Key_Return);
    ClickCell(7, 3);
    ClickCell(7, 3);
    Type(" do cliente");
    Key(Qt::Key_Return);
    ClickCell(1, 1);
    Key(Qt::Key_Delete, Qt::AltModifier);
    ClickCell(1, 3);
    ctrl(Qt::Key_X);
    ClickCell(1, 1);
    ctrl(Qt::Key_V);
    EXPECT_EQ(Names(), (QStringList{"VALOR", "NOVO", "NOME"}));
    // a type changed by its letter, a size typed
    ClickCell(2, 3);
    Type("n");
    ClickCell(3, 3);
    Type("2");
    Key(Qt::Key_Return);
    // the record dialog, "Duplica", and the copy's removal by "Exclui"
    fillDialog = [](TFNewReg& dlg) {
      dlg.esTam->selectAll();
      QTest::keyClicks(dlg.esTam, "31");
      dlg.BitBtn1Click();
      return dlg.result();
    };
    ClickRecord(0);
    QTest::mouseDClick(w->lsRegs->viewport(), Qt::LeftButton, Qt::NoModifier,
                       w->lsRegs->visualItemRect(w->lsRegs->item(0)).center());
    fillDialog = [](TFNewReg& dlg) {
      QTest::keyClicks(dlg.edId, "3");
      dlg.BitBtn1Click();
      return dlg.result();
    };
    ClickRecord(1);
    QTest::mouseClick(w->btDup, Qt::LeftButton);
    ASSERT_EQ(w->lsRegs->count(), 3);
    ClickRecord(0);
    ctrl(Qt::Key_D);
    ASSERT_EQ(w->lsRegs->count(), 4);
    ClickRecord(2);
    QTest::mouseClick(w->btExc, Qt::LeftButton);
    ASSERT_EQ(w->lsRegs->count(), 3);
  };

  // the edits alone
  open();
  edits();
  ctrl(Qt::Key_S);
  const std::string edited = Read(file);
  ASSERT_NE(edited, original);
  ASSERT_TRUE(errors.empty()) << errors.front();
  ASSERT_TRUE(questions.empty()) << questions.front();

  // the same edits, every step undone, then redone
  open();
  edits();
  const int steps = w->Document().Stack().count();
  EXPECT_EQ(steps, 19);  // one for each command above
  int undone = 0;
  while (w->actUndo->isEnabled() && undone <= steps) {
    QTest::mouseClick(ToolButtonOf(*w, w->actUndo), Qt::LeftButton);
    ++undone;
  }
  EXPECT_EQ(undone, steps);
  EXPECT_FALSE(w->IsModified());
  EXPECT_EQ(Caption(), file + " - Editor de Lay-Out de Arquivo");
  ctrl(Qt::Key_S);
  EXPECT_EQ(Read(file), original);
  int redone = 0;
  while (w->actRedo->isEnabled() && redone <= steps) {
    ctrl(Qt::Key_Y);
    ++redone;
  }
  EXPECT_EQ(redone, steps);
  ctrl(Qt::Key_S);
  EXPECT_EQ(Read(file), edited);
  // undone again to the file as it was saved at first: closing asks nothing
  while (w->actUndo->isEnabled()) ctrl(Qt::Key_Z);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(w->IsModified());  // the file on disk has the edits now
  while (w->actRedo->isEnabled()) ctrl(Qt::Key_Y);
  EXPECT_FALSE(w->IsModified());
  QCloseEvent e;
  QApplication::sendEvent(w.get(), &e);
  EXPECT_TRUE(e.isAccepted());
  EXPECT_TRUE(questions.empty()) << questions.front();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A data file dropped on the "Visualizar" tab, or on its page, is shown
// there with the open layout, no dialog asked; elsewhere it is refused.
TEST_F(Window, ADataFileDroppedOnVisualizarIsShown) {
  const QString data = Path("dados.ret");
  Write(data, "1JOAO                000000123\r\n");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(data)});
  QApplication::processEvents();
  // The events the window system sends to the widget under the pointer.
  auto drag = [&](QWidget* on, QPoint at) {
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &drop);
    return true;
  };
  QTabBar* tabs = w->PageControl1->tabBar();
  const QPoint onTab = tabs->tabRect(1).center();
  const QPoint onEditorTab = tabs->tabRect(0).center();
  EXPECT_FALSE(drag(tabs, onTab)) << "no layout open: nothing to show the data with";
  openAnswers = {QString(kWorked)};
  QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_FALSE(drag(tabs, onEditorTab));
  EXPECT_EQ(w->PageControl1->currentIndex(), 0);
  EXPECT_TRUE(drag(tabs, onTab));
  EXPECT_EQ(w->PageControl1->currentIndex(), 1);
  EXPECT_EQ(w->DataFileName(), data);
  auto shows = [&](const QString& text) {
    for (TPalGrid* g : w->Viewer().Grids())
      for (int r = 0; r < g->RowCount(); ++r)
        for (int c = 0; c < g->ColCount(); ++c)
          if (g->Cells(c, r).trimmed() == text) return true;
    return false;
  };
  EXPECT_TRUE(shows("JOAO"));
  // on the page itself, another file takes its place
  const QString other = Path("outro.ret");
  Write(other, "1MARIA               000000456\r\n");
  mime.setUrls({QUrl::fromLocalFile(other)});
  QApplication::processEvents();
  EXPECT_TRUE(drag(w->tbsDados, w->tbsDados->rect().center()));
  EXPECT_EQ(w->DataFileName(), other);
  EXPECT_TRUE(shows("MARIA"));
  EXPECT_FALSE(shows("JOAO"));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace ravelin::test

namespace ravelin::test {
namespace {

// ---------------------------------------------------------------- bank rules

class Rules : public Window {
 protected:
  // A copy of the sample with rules, opened by the user, its window as large
  // as a user would make it to read the rules.
  void OpenSampleWithRules() {
    file = Path("regras.rvl");
    original = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-regras.rvl");
    Write(file, original);
    OpenFile(file);
  }
  void OpenFile(const QString& path) {
    openAnswers = {path};
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(w->FArquivo(), path);
    w->resize(1200, 860);
    QApplication::processEvents();
  }
  // Clears the rules cell of row by keys and types text into it, then
  // leaves it with Enter.
  void TypeRules(int row, const QString& text) {
    ClickCell(fcName, row);
    ClickCell(kLastCol, row);  // from another cell: no editor yet
    ClickCell(kLastCol, row);  // the current cell: its editor opens
    ASSERT_TRUE(G().EditorShowing());
    Key(Qt::Key_End);
    for (qsizetype i = G().Cells(kLastCol, row).size(); i > 0; --i) Key(Qt::Key_Backspace);
    for (QChar c : text) {
      if (c.unicode() < 128)
        Type(QString(c));
      else
        TypeUnicode(c);  // "ç": no key of the test's keyboard map
    }
    Key(Qt::Key_Return);
  }
  void Save() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier); }
  void Undo() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier); }
  void Redo() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier); }
  // The file's line (0 the formatting line) with from replaced by to, once.
  static std::string Replaced(const std::string& bytes, int line, const std::string& from,
                              const std::string& to) {
    std::size_t at = 0;
    for (int i = 0; i < line; ++i) at = bytes.find("\r\n", at) + 2;
    const std::size_t end = bytes.find("\r\n", at);
    const std::size_t hit = bytes.find(from, at);
    EXPECT_TRUE(hit != std::string::npos && hit + from.size() <= end) << from;
    if (hit == std::string::npos) return bytes;
    std::string out = bytes;
    out.replace(hit, from.size(), to);
    return out;
  }
  QString file;
  std::string original;
};

TEST_F(Rules, TheColumnShowsTheRulesAsTheFileWritesThem) {
  OpenSampleWithRules();
  EXPECT_EQ(G().Cells(fcRemarks, 0), QString::fromUtf8("Observações"));
  EXPECT_EQ(G().Cells(kLastCol, 0), "Regras");
  ClickRecord(2);  // T DETALHE SEGMENTO T
  EXPECT_EQ(G().Cells(fcName, 9), "DV_AGENCIA");
  EXPECT_EQ(G().Cells(kLastCol, 9), "CHECK=\"mod11 of=AGENCIA\"");
  EXPECT_EQ(G().Cells(kLastCol, 4), "SEQ=\"lines since 1\"");
  EXPECT_EQ(G().Cells(kLastCol, 7),
            QString::fromUtf8("VALUES=\"02|03|06|09|12|14|17|28\"  CODES=\"02=Entrada confirmada|"
                              "03=Entrada rejeitada|06=Liquidação|09=Baixa|12=Abatimento "
                              "concedido|14=Vencimento alterado|17=Liquidação após baixa|"
                              "28=Débito de tarifas\""));
  EXPECT_EQ(G().Cells(kLastCol, 1), "");
  // a text longer than its column shows whole where the mouse rests on it;
  // one that fits shows none
  QApplication::processEvents();
  auto tipAt = [&](int col, int row) {
    const QPoint at = G().CellRect(col, row).center();
    QHelpEvent help(QEvent::ToolTip, at, G().viewport()->mapToGlobal(at));
    QApplication::sendEvent(G().viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipAt(kLastCol, 9), "");
  EXPECT_EQ(tipAt(kLastCol, 7), G().Cells(kLastCol, 7));
  // the cell where the grid draws it, with its text, and a button
  ClickCell(kLastCol, 9);
  ClickCell(kLastCol, 9);
  ASSERT_TRUE(G().EditorShowing());
  TEditStyle style = esText;
  bool readOnly = false;
  G().OnGetEditStyle(G(), kLastCol, 9, style, readOnly);
  EXPECT_EQ(style, esButton);
  Key(Qt::Key_Escape);
  // opened and saved untouched: the same bytes
  saveAnswers = {Path("same.rvl")};
  w->TBXItem2->trigger();
  EXPECT_EQ(Read(Path("same.rvl")), original);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(Rules, ARuleTypedIsOneStepThatUndoAndRedoFollow) {
  OpenSampleWithRules();
  ClickRecord(2);
  const int steps = w->Document().Stack().count();
  const QString typed = "CHECK=\"mod11 w=2-7 of=AGENCIA\"  VALUES=\"0|1|2|3|4|5|6|7|8|9|X\"";
  TypeRules(9, typed);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(G().Cells(kLastCol, 9), typed);
  EXPECT_EQ(w->Document().Stack().count(), steps + 1);  // the whole text, one step
  EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: alterar as regras do campo DV_AGENCIA");
  EXPECT_TRUE(w->IsModified());
  // the new rule goes after the field's last one, before OBSERV; the edited
  // one stays where it stood
  const std::string edited =
      Replaced(original, 3, "FIELD=DV_AGENCIA;SIZE=1;FORMAT=A;CHECK=\"mod11 of=AGENCIA\";OBSERV",
               "FIELD=DV_AGENCIA;SIZE=1;FORMAT=A;CHECK=\"mod11 w=2-7 of=AGENCIA\";"
               "VALUES=\"0|1|2|3|4|5|6|7|8|9|X\";OBSERV");
  Save();
  EXPECT_EQ(Read(file), edited);
  Undo();
  EXPECT_EQ(G().Cells(kLastCol, 9), "CHECK=\"mod11 of=AGENCIA\"");
  Save();
  EXPECT_EQ(Read(file), original);
  Redo();
  EXPECT_EQ(G().Cells(kLastCol, 9), typed);
  Save();
  EXPECT_EQ(Read(file), edited);
  // all rules taken away: the field's group without them
  TypeRules(9, "");
  EXPECT_EQ(G().Cells(kLastCol, 9), "");
  Save();
  EXPECT_EQ(
      Read(file),
      Replaced(original, 3, "FIELD=DV_AGENCIA;SIZE=1;FORMAT=A;CHECK=\"mod11 of=AGENCIA\";OBSERV",
               "FIELD=DV_AGENCIA;SIZE=1;FORMAT=A;OBSERV"));
  // typed and taken back with Escape: no step
  int count = w->Document().Stack().count();
  ClickCell(fcName, 9);
  ClickCell(kLastCol, 9);
  ClickCell(kLastCol, 9);
  Type("CHECK=\"mod10\"");
  Key(Qt::Key_Escape);
  EXPECT_EQ(G().Cells(kLastCol, 9), "");
  EXPECT_EQ(w->Document().Stack().count(), count);
  // typed and saved without leaving the cell: saved as typed, one step
  ClickCell(kLastCol, 9);
  ASSERT_TRUE(G().EditorShowing());
  Type("CHECK=\"mod11 of=AGENCIA\"");
  Save();
  EXPECT_EQ(Read(file), original);
  EXPECT_EQ(w->Document().Stack().count(), count + 1);
  EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: alterar as regras do campo DV_AGENCIA");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(Rules, ARuleThatCannotBeReadIsRefusedAndTheOldOneStays) {
  OpenSampleWithRules();
  ClickRecord(2);
  struct Case {
    const char* typed;
    const char* message;  // part of the message, UTF-8
  };
  const Case cases[] = {
      {"CHECK=\"mod12 of=AGENCIA\"", "o algoritmo \"mod12\" não é mod11"},
      {"CHECK=\"mod11 of=NADA\"", "o campo NADA não existe nesta linha"},
      {"CHECK=\"mod11 w=2\"", "os pesos \"2\""},
      {"CHECK=\"mod11 10=PP\"", "o dígito especial 10="},
      {"CHECK=\"cpf\"", "a regra precisa de 11"},
      {"CODES=\"02\"", "não é valor=significado"},
      {"COUNT=\"lines since Z\"", "nenhum tipo de registro tem o identificador \"Z\""},
      {"SUM=\"AGENCIA\"", "não é numérico"},
      {"SEQ=\"T\"", "a forma é \"lines\" ou \"lines since ID\""},
      {"OBS=\"x\"", "OBS não é uma regra"},
      {"mod11", "\"mod11\" não é uma regra"},
      {"CHECK=\"mod11\"  CHECK=\"mod10\"", "CHECK aparece duas vezes"},
      {"CHECK=mod11 of=AGENCIA", "OF não é uma regra"},
      {"VALUES=01|02", "não seria lido de volta como está"},
      {"CHECK=", "CHECK= está sem valor"},
  };
  const int steps = w->Document().Stack().count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    errors.clear();
    TypeRules(9, QString::fromUtf8(c.typed));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("campo 9 (DV_AGENCIA): as regras não foram alteradas"),
              std::string::npos)
        << errors[0];
    EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
    EXPECT_EQ(G().Cells(kLastCol, 9), "CHECK=\"mod11 of=AGENCIA\"");
    EXPECT_EQ(G().Row(), 9);  // still on the field, to mend it
    EXPECT_EQ(w->Document().Stack().count(), steps);
    EXPECT_FALSE(w->IsModified());
  }
  // a fixed text has no rules: the loaders would never apply them
  errors.clear();
  TypeRules(3, "VALUES=\"3\"");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("campo 3 (3): as regras não foram alteradas: um texto fixo não tem "
                           "regras"),
            std::string::npos)
      << errors[0];
  EXPECT_EQ(G().Cells(kLastCol, 3), "");
  EXPECT_EQ(w->Document().Stack().count(), steps);
  Key(Qt::Key_Escape);
  errors.clear();
  saveAnswers = {Path("kept.rvl")};
  w->TBXItem2->trigger();
  EXPECT_EQ(Read(Path("kept.rvl")), original);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(Rules, CopiedFieldsTakeTheirRulesToAnotherRecord) {
  OpenSampleWithRules();
  ClickRecord(2);
  ClickCell(fcName, 9);  // DV_AGENCIA
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_TRUE(mime->hasFormat("application/x-ravelin-fields"));
  EXPECT_TRUE(mime->text().endsWith(
      QString::fromUtf8("\tMódulo 11 da agência\tCHECK=\"mod11 of=AGENCIA\"\r\n")))
      << mime->text().toStdString();
  // into U, before its MOVIMENTO: the rule comes with the field
  ClickRecord(3);
  ClickCell(fcName, 7);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(G().Cells(fcName, 7), "DV_AGENCIA");
  EXPECT_EQ(G().Cells(kLastCol, 7), "CHECK=\"mod11 of=AGENCIA\"");
  // the table text alone (a spreadsheet's copy of it): the rules column read
  QGuiApplication::clipboard()->setText(
      "\tDV_X\tA\t1\t\t\t\tDe texto\tCHECK=\"mod11 w=2-7 of=BANCO\"  VALUES=\"1|2\"\r\n");
  ClickCell(fcName, 5);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(G().Cells(fcName, 5), "DV_X");
  EXPECT_EQ(G().Cells(kLastCol, 5), "CHECK=\"mod11 w=2-7 of=BANCO\"  VALUES=\"1|2\"");
  // the grid's table without the rules column still pastes
  QGuiApplication::clipboard()->setText("\tSEM_REGRAS\tA\t2\t\t\t\tAntiga\r\n");
  ClickCell(fcSize, 5);
  ClickCell(fcName, 5);  // a click from another cell: no cell editor opens
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(G().Cells(fcName, 5), "SEM_REGRAS");
  EXPECT_EQ(G().Cells(kLastCol, 5), "");
  EXPECT_EQ(G().Cells(fcRemarks, 5), "Antiga");
  // a rules column that cannot be read: nothing pasted, the column named
  errors.clear();
  const QStringList before = Names();
  QGuiApplication::clipboard()->setText("\tRUIM\tA\t1\t\t\t\t\tCHECK=\"x\" lixo\r\n");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Nada foi colado: linha 1: Coluna 9 (Regras)"), std::string::npos)
      << errors[0];
  EXPECT_EQ(Names(), before);
  errors.clear();
  Save();
  const std::string saved = Read(file);
  EXPECT_NE(
      saved.find("FIELD=SEM_REGRAS;SIZE=2;FORMAT=A;OBSERV=\"Antiga\",FIELD=DV_X;SIZE=1;"
                 "FORMAT=A;CHECK=\"mod11 w=2-7 of=BANCO\";VALUES=\"1|2\";OBSERV=\"De texto\""),
      std::string::npos)
      << saved;
  EXPECT_NE(saved.find("FIELD=DV_AGENCIA;SIZE=1;FORMAT=A;CHECK=\"mod11 of=AGENCIA\";OBSERV=\"" +
                       ToCp1252(QString::fromUtf8("Módulo 11 da agência")) +
                       "\",FIELD=MOVIMENTO;SIZE=2.0;FORMAT=N;VALUES="),
            std::string::npos);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A field typed row by row gets its rules the same way: refused with the
// message, then taken, and saved with the new field.
TEST_F(Rules, ANewFieldTypedWithItsRules) {
  OpenSampleWithRules();
  ClickRecord(5);  // 9 TRAILER DE ARQUIVO, eight fields
  ASSERT_EQ(G().RowCount(), 9);
  ClickCell(fcName, 8);
  Key(Qt::Key_Down);  // a new row
  ASSERT_EQ(G().Row(), 9);
  TypeField("QTD_X", "N", "6", "0");
  Key(Qt::Key_Return);  // past Observações, to Regras
  ASSERT_EQ(G().Col(), kLastCol);
  Type("COUNT=\"lines since Z\"");
  Key(Qt::Key_Return);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("campo 9 (QTD_X): as regras não foram alteradas"), std::string::npos)
      << errors[0];
  EXPECT_EQ(G().Cells(kLastCol, 9), "");
  errors.clear();
  TypeRules(9, "COUNT=\"5\"");
  EXPECT_TRUE(errors.empty()) << errors.front();
  Save();
  EXPECT_EQ(Read(file),
            Replaced(original, 6, "TEXT=#32;SIZE=205;OBSERV=\"\"",
                     "TEXT=#32;SIZE=205;OBSERV=\"\",FIELD=QTD_X;SIZE=6.0;FORMAT=N;COUNT=\"5\";"
                     "OBSERV=\"\""));
}

// Every rule form, each where the file has it (before SIZE, between FORMAT
// and OBSERV, after OBSERV): shown as written, changed by typing, undone,
// and the file saved as it was opened.
TEST_F(Rules, EveryRuleFormRoundTripsThroughEditUndoAndSave) {
  const std::string bytes =
      "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"\r\n"
      "LINEID=\"1\",LINENAME=\"LOTE\",POSITION=0,CLASS=0,GROUP=\"\",LINESIZE=10,"
      "FIELD=TIPO;SIZE=1.0;FORMAT=N;OBSERV=\"\",FIELD=LOTE;SIZE=4.0;FORMAT=N;COUNT=\"1\";"
      "OBSERV=\"\",TEXT=#32;SIZE=5;OBSERV=\"\"\r\n"
      "LINEID=\"3\",LINENAME=\"DETALHE\",POSITION=0,CLASS=1,GROUP=\"\",LINESIZE=75,"
      "FIELD=TIPO;SIZE=1.0;FORMAT=N;OBSERV=\"\","
      "FIELD=KIND;SIZE=1.0;FORMAT=N;OBSERV=\"\","
      "FIELD=DOC;SIZE=14.0;FORMAT=N;CHECK=\"cpfcnpj kind=KIND\";OBSERV=\"\","
      "FIELD=CPF;CHECK=\"cpf\";SIZE=11.0;FORMAT=N;OBSERV=\"\","
      "FIELD=CNPJ;SIZE=14.0;FORMAT=N;CHECK=\"cnpj\";OBSERV=\"\","
      "FIELD=AG;SIZE=4.0;FORMAT=N;OBSERV=\"\","
      "FIELD=DV;SIZE=1;FORMAT=A;CHECK=\"mod11 w=2-7 10=P 11=0 of=AG+CPF\";OBSERV=\"\","
      "FIELD=DV10;SIZE=1.0;FORMAT=N;CHECK=\"mod10 w=2-1 of=AG\";OBSERV=\"\","
      "FIELD=NUM;SIZE=5;FORMAT=A;CHECK=mod11;OBSERV=\"\","
      "FIELD=MOV;SIZE=2.0;FORMAT=N;VALUES=\"01|02\";OBSERV=\"\";CODES=\"01=Entrada|02=Baixa\","
      "FIELD=SEQ;SIZE=5.0;FORMAT=N;SEQ=\"lines since 1\";OBSERV=\"\","
      "FIELD=SEQF;SIZE=6.0;FORMAT=N;SEQ=\"lines\";OBSERV=\"\","
      "FIELD=VALOR;SIZE=10.2;FORMAT=N;OBSERV=\"\"\r\n"
      "LINEID=\"5\",LINENAME=\"TRAILER\",POSITION=0,CLASS=2,GROUP=\"\",LINESIZE=49,"
      "FIELD=TIPO;SIZE=1.0;FORMAT=N;OBSERV=\"\","
      "FIELD=QTD;SIZE=6.0;FORMAT=N;COUNT=\"lines since 1\";OBSERV=\"\","
      "FIELD=QTDT;SIZE=6.0;FORMAT=N;COUNT=\"3 since 1\";OBSERV=\"\","
      "FIELD=QTDF;SIZE=6.0;FORMAT=N;COUNT=\"lines\";OBSERV=\"\","
      "FIELD=QTD3;SIZE=6.0;FORMAT=N;COUNT=\"3\";OBSERV=\"\","
      "FIELD=SOMA;SIZE=12.2;FORMAT=N;SUM=\"VALOR since 1\";OBSERV=\"\","
      "FIELD=SOMAF;SIZE=12.2;FORMAT=N;SUM=\"VALOR\";OBSERV=\"\"\r\n";
  file = Path("formas.rvl");
  Write(file, bytes);
  OpenFile(file);
  struct Case {
    int record, row;
    const char* shown;   // the cell as opened
    const char* typed;   // what the user types instead
    const char* before;  // the field's group in the file, as opened
    const char* after;   // and as saved after the typing
  };
  const Case cases[] = {
      {0, 2, "COUNT=\"1\"", "COUNT=\"3 since 1\"", "LOTE;SIZE=4.0;FORMAT=N;COUNT=\"1\";",
       "LOTE;SIZE=4.0;FORMAT=N;COUNT=\"3 since 1\";"},
      {1, 3, "CHECK=\"cpfcnpj kind=KIND\"", "CHECK=\"cpfcnpj kind=TIPO\"",
       "CHECK=\"cpfcnpj kind=KIND\";", "CHECK=\"cpfcnpj kind=TIPO\";"},
      {1, 4, "CHECK=\"cpf\"", "CHECK=\"cpf\"  VALUES=\"00000000000\"",
       "CPF;CHECK=\"cpf\";SIZE=11.0;FORMAT=N;OBSERV",
       "CPF;CHECK=\"cpf\";VALUES=\"00000000000\";SIZE=11.0;FORMAT=N;OBSERV"},
      {1, 5, "CHECK=\"cnpj\"", "CHECK=\"cpfcnpj kind=KIND\"",
       "CNPJ;SIZE=14.0;FORMAT=N;CHECK=\"cnpj\";",
       "CNPJ;SIZE=14.0;FORMAT=N;CHECK=\"cpfcnpj kind=KIND\";"},
      {1, 7, "CHECK=\"mod11 w=2-7 10=P 11=0 of=AG+CPF\"",
       "CHECK=\"mod11 w=2-9 10=0 11=X of=CPF+AG\"", "CHECK=\"mod11 w=2-7 10=P 11=0 of=AG+CPF\";",
       "CHECK=\"mod11 w=2-9 10=0 11=X of=CPF+AG\";"},
      {1, 8, "CHECK=\"mod10 w=2-1 of=AG\"", "CHECK=\"mod10 of=AG+KIND\"",
       "CHECK=\"mod10 w=2-1 of=AG\";", "CHECK=\"mod10 of=AG+KIND\";"},
      {1, 9, "CHECK=mod11", "CHECK=\"mod10\"", "NUM;SIZE=5;FORMAT=A;CHECK=mod11;",
       "NUM;SIZE=5;FORMAT=A;CHECK=\"mod10\";"},
      {1, 10, "VALUES=\"01|02\"  CODES=\"01=Entrada|02=Baixa\"",
       "VALUES=\"01|02|06\"  CODES=\"01=Entrada|02=Baixa|06=Liquidação\"",
       "VALUES=\"01|02\";OBSERV=\"\";CODES=\"01=Entrada|02=Baixa\",",
       "VALUES=\"01|02|06\";OBSERV=\"\";CODES=\"01=Entrada|02=Baixa|06=Liquidação\","},
      {1, 11, "SEQ=\"lines since 1\"", "SEQ=\"lines since 5\"", "SEQ=\"lines since 1\";",
       "SEQ=\"lines since 5\";"},
      {1, 12, "SEQ=\"lines\"", "SEQ=\"lines since 1\"", "SEQF;SIZE=6.0;FORMAT=N;SEQ=\"lines\";",
       "SEQF;SIZE=6.0;FORMAT=N;SEQ=\"lines since 1\";"},
      // (a sum of the field itself would be refused: its value would depend
      // on itself)
      {1, 13, "", "VALUES=\"0000010000|0000020000\"", "VALOR;SIZE=10.2;FORMAT=N;OBSERV",
       "VALOR;SIZE=10.2;FORMAT=N;VALUES=\"0000010000|0000020000\";OBSERV"},
      {2, 2, "COUNT=\"lines since 1\"", "COUNT=\"lines since 3\"", "COUNT=\"lines since 1\";",
       "COUNT=\"lines since 3\";"},
      {2, 3, "COUNT=\"3 since 1\"", "COUNT=\"3\"", "QTDT;SIZE=6.0;FORMAT=N;COUNT=\"3 since 1\";",
       "QTDT;SIZE=6.0;FORMAT=N;COUNT=\"3\";"},
      {2, 4, "COUNT=\"lines\"", "COUNT=\"1 since 5\"", "QTDF;SIZE=6.0;FORMAT=N;COUNT=\"lines\";",
       "QTDF;SIZE=6.0;FORMAT=N;COUNT=\"1 since 5\";"},
      {2, 5, "COUNT=\"3\"", "COUNT=\"lines\"", "QTD3;SIZE=6.0;FORMAT=N;COUNT=\"3\";",
       "QTD3;SIZE=6.0;FORMAT=N;COUNT=\"lines\";"},
      {2, 6, "SUM=\"VALOR since 1\"", "SUM=\"VALOR since 3\"", "SUM=\"VALOR since 1\";",
       "SUM=\"VALOR since 3\";"},
      {2, 7, "SUM=\"VALOR\"", "SUM=\"TIPO\"", "SOMAF;SIZE=12.2;FORMAT=N;SUM=\"VALOR\";",
       "SOMAF;SIZE=12.2;FORMAT=N;SUM=\"TIPO\";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.record) + " " + c.typed);
    errors.clear();
    ClickRecord(c.record);
    EXPECT_EQ(G().Cells(kLastCol, c.row), QString::fromUtf8(c.shown));
    TypeRules(c.row, QString::fromUtf8(c.typed));
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(G().Cells(kLastCol, c.row), QString::fromUtf8(c.typed));
    EXPECT_EQ(w->actUndo->toolTip(),
              "Desfazer: alterar as regras do campo " + G().Cells(fcName, c.row));
    Save();
    EXPECT_EQ(Read(file), Replaced(bytes, c.record + 1, ToCp1252(QString::fromUtf8(c.before)),
                                   ToCp1252(QString::fromUtf8(c.after))));
    Undo();
    EXPECT_EQ(G().Cells(kLastCol, c.row), QString::fromUtf8(c.shown));
    Save();
    EXPECT_EQ(Read(file), bytes);
  }
}

// The button in the rules cell, clicked where it is drawn, opens the dialog;
// its text, checked before it closes, becomes the field's rules in one step.
TEST_F(Rules, TheCellsButtonOpensTheRulesDialog) {
  OpenSampleWithRules();
  ClickRecord(2);
  ClickCell(fcName, 9);
  ClickCell(kLastCol, 9);
  ClickCell(kLastCol, 9);
  ASSERT_TRUE(G().EditorShowing());
  QWidget* editor = G().InplaceEditor();
  ASSERT_NE(editor, nullptr);
  std::vector<std::string> seen;
  // Opens the dialog by the cell's button and acts in it as the user does.
  auto inDialog = [&](const std::function<void(TRulesDialog&)>& act) {
    QTimer::singleShot(0, [&seen, act] {
      auto* dialog = qobject_cast<TRulesDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen.push_back(dialog->findChild<QLineEdit*>("edWords")->text().toStdString());
      dialog->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
      act(*dialog);
      // a rule that cannot be used keeps the dialog open, saying why
      if (dialog->isVisible()) {
        seen.push_back(dialog->findChild<QLabel*>("lbError")->text().toStdString());
        auto* box = dialog->findChild<QDialogButtonBox*>("buttons");
        QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
      }
    });
    const QPoint button(editor->width() - 4, editor->height() / 2);
    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, button);
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, button);
    // the window active again, as the desktop gives it back after a dialog
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  };
  auto ok = [](TRulesDialog& d) {
    auto* box = d.findChild<QDialogButtonBox*>("buttons");
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
  };
  auto tab = [](TRulesDialog& d, int which) {
    QTabBar* bar = d.findChild<QTabWidget*>("tabs")->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(which).center());
  };
  const int steps = w->Document().Stack().count();
  // allowed values pasted into the table from a spreadsheet's column
  QApplication::clipboard()->setText(QStringLiteral("0\r\n1\r\n2\r\n"));
  inDialog([&](TRulesDialog& d) {
    tab(d, TRulesDialog::tabValues);
    auto* table = d.findChild<QTableWidget*>("tbValues");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(0, 0)).center());
    QTest::keyClick(table, Qt::Key_V, Qt::ControlModifier);
    auto* only = d.findChild<QCheckBox*>("ckOnlyThese");
    QTest::mouseClick(only, Qt::LeftButton, Qt::NoModifier, QPoint(8, only->height() / 2));
    ok(d);
  });
  ASSERT_EQ(seen.size(), 1u) << seen.back();
  EXPECT_EQ(seen[0], "CHECK=\"mod11 of=AGENCIA\"");  // the field's rules, in the file's words
  EXPECT_EQ(G().Cells(kLastCol, 9), "CHECK=\"mod11 of=AGENCIA\"  VALUES=\"0|1|2\"");
  EXPECT_EQ(w->Document().Stack().count(), steps + 1);
  EXPECT_EQ(w->actUndo->toolTip(), "Desfazer: alterar as regras do campo DV_AGENCIA");
  // a covered field that is not on the line: refused in the dialog with the
  // rules' reason; given up, nothing changes
  inDialog([&](TRulesDialog& d) {
    tab(d, TRulesDialog::tabCheck);
    auto* of = d.findChild<QLineEdit*>("edOf");
    of->setFocus();
    QTest::keyClick(of, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(of, "NADA");
    ok(d);
  });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[2].find("NADA"), std::string::npos) << seen[2];
  EXPECT_EQ(G().Cells(kLastCol, 9), "CHECK=\"mod11 of=AGENCIA\"  VALUES=\"0|1|2\"");
  EXPECT_EQ(w->Document().Stack().count(), steps + 1);
  // OK on the rules as they are changes nothing
  inDialog(ok);
  EXPECT_EQ(w->Document().Stack().count(), steps + 1);
  Undo();
  EXPECT_EQ(G().Cells(kLastCol, 9), "CHECK=\"mod11 of=AGENCIA\"");
  Save();
  EXPECT_EQ(Read(file), original);
}

}  // namespace
}  // namespace ravelin::test
