// The real editor window, driven as a user drives it: clicks where things
// are drawn, keys to whatever has the focus, and the dialogs answered from
// the test. Fixtures of the editor and the viewer derive from it and set
// only their default answers.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataviewer.h"
#include "errordisplay.h"
#include "failwrite.h"
#include "fedit.h"
#include "fnewreg.h"
#include "text/fileio.h"

namespace ravelin::test {

inline const std::string kHeader =
    "DATEFORMAT=\"ddmmyyyy\",DECIMALSEPARATOR=\"\",BOOLFORMAT=\"T|F\",LINETERMINATOR=\"CRLF\"\r\n";

class WindowDriver : public ::testing::Test {
 public:  // the cases of a table act through it too
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    TDialogs d;
    d.OpenFile = [this](QWidget*, const QString& title, const QString& filter,
                        const QString& folder) {
      titles.push_back(title.toStdString());
      filters.push_back(filter.toStdString());
      dirs.push_back(folder);
      return openAnswers.empty() ? dataAnswer : Next(openAnswers);
    };
    d.SaveFile = [this](QWidget*, const QString& title, const QString& filter,
                        const QString& suffix, const QString& initial) {
      saveDialogs.push_back(QStringList{title, filter, suffix, initial});
      return saveAnswers.empty() ? saveDefault : Next(saveAnswers);
    };
    d.Ask = [this](QWidget*, const QString& text, QMessageBox::StandardButtons) {
      questions.push_back(text.toStdString());
      if (askAnswers.empty()) return askDefault;
      const auto a = askAnswers.front();
      askAnswers.pop_front();
      return a;
    };
    d.ExecRecordDialog = [this](TFNewReg& dlg) {
      if (!fillDialog) return int(QDialog::Rejected);
      return fillDialog(dlg);
    };
    d.Printer = [this](QWidget*) {
      auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
      p->setOutputFormat(QPrinter::PdfFormat);
      p->setOutputFileName(Path(printerFile));
      return p;
    };
    SetErrorSink([this](const QString& m) { errors.push_back(m.toStdString()); });
    w = std::make_unique<TFEdit>(Path("hist.txt"), d);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->FormCreate({});
  }
  void TearDown() override {
    ravelin_fail_writes(nullptr, 0, 0);
    w.reset();
    SetErrorSink(nullptr);
  }

  // ------------------------------------------------------------ files
  static QString Next(std::deque<QString>& q) {
    if (q.empty()) return QString();
    QString s = q.front();
    q.pop_front();
    return s;
  }
  // A name in the test's folder; a whole path stays as it is.
  QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }
  std::string Read(const QString& name) const { return ReadFileBytes(Path(name).toStdString()); }
  QString Write(const QString& name, const std::string& bytes) const {
    std::ofstream(Path(name).toStdString(), std::ios::binary) << bytes;
    return Path(name);
  }

  // ------------------------------------------------------------ the mouse
  TPalGrid& G() { return *w->sgCampos; }
  // A click on a record of "Registros" where the list draws it.
  void ClickRecord(int index) {
    QApplication::processEvents();
    QListWidgetItem* item = w->lsRegs->item(index);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(w->lsRegs->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w->lsRegs->visualItemRect(item).center());
  }
  // A person's double click on a list entry: the first press takes the
  // focus, the second comes as the double click.
  static void DoubleClickItem(QListWidget* list, int index) {
    QApplication::processEvents();
    QListWidgetItem* item = list->item(index);
    ASSERT_NE(item, nullptr);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  // A click on the toolbar button of action where the toolbar draws it.
  void ClickToolbar(QAction* action) {
    QApplication::processEvents();
    QToolButton* button = nullptr;
    for (auto* b : w->findChild<QToolBar*>()->findChildren<QToolButton*>())
      if (b->defaultAction() == action) button = b;
    ASSERT_TRUE(button) << action->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
  }
  // "Abrir" on the toolbar, the open dialog answering with name.
  void OpenByToolbar(const QString& name) {
    openAnswers = {Path(name)};
    ClickToolbar(w->TBXSubmenuItem1);
  }
  // A click on a field grid cell where the grid draws it.
  void ClickCell(int col, int row, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QApplication::processEvents();  // laid out, as the user sees it
    // A click on a window that a closed dialog left inactive brings it
    // forward, as the window system does for a person.
    if (!w->isActiveWindow()) {
      w->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    const QRect r = G().CellRect(col, row);
    ASSERT_FALSE(r.isEmpty()) << col << "," << row;
    QTest::mouseClick(G().viewport(), Qt::LeftButton, m, r.center());
  }
  // A click with Shift on a field grid cell: the rows from the current one
  // to it are picked.
  void ShiftClickCell(int col, int row) { ClickCell(col, row, Qt::ShiftModifier); }
  // Drags the row by its Id cell, with the real mouse, to the upper or the
  // lower half of another row.
  void DragRow(int from, int onto, bool lowerHalf) {
    QApplication::processEvents();
    const QRect a = G().CellRect(0, from), b = G().CellRect(0, onto);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    const QPoint to(b.center().x(), lowerHalf ? b.bottom() - 2 : b.top() + 2);
    QTest::mousePress(G().viewport(), Qt::LeftButton, Qt::NoModifier, a.center());
    const QPoint step((to - a.center()) / 4);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(G().viewport(), a.center() + step * i);
    QTest::mouseMove(G().viewport(), to);
    QTest::mouseRelease(G().viewport(), Qt::LeftButton, Qt::NoModifier, to);
  }

  // ------------------------------------------------------------ the keyboard
  static void Key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, k, m);
  }
  // One key at a time to whatever has the focus: the first opens the editor.
  static void Type(const QString& text) {
    for (QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
  }
  // Types any text, letters no key of the test's keyboard map has too (an
  // arrow, a letter of another alphabet), as key presses that carry it.
  static void TypeText(const QString& text, QWidget* target = nullptr) {
    for (QChar c : text)
      QTest::sendKeyEvent(QTest::Click, target ? target : QApplication::focusWidget(),
                          Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  // One such character, as an input method sends it.
  static void TypeUnicode(QChar c) {
    QWidget* to = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(to, &release);
  }
  // Types a row of fields into the grid, as a user moving with Enter.
  void TypeField(const QString& name, const QString& type, const QString& size,
                 const QString& dec = {}) {
    G().FocusCell(1, G().Row(), true);
    Type(name);
    Key(Qt::Key_Return);  // to Tipo
    Type(type);
    Key(Qt::Key_Return);  // to Tam
    Type(size);
    Key(Qt::Key_Return);
    if (!dec.isEmpty()) {
      Type(dec);
      Key(Qt::Key_Return);
    }
  }

  // ------------------------------------------------------------ dialogs
  // Adds a record through the dialog, typing into its boxes.
  void AddRecord(const char* name, const char* id, const char* size, int cls = 1,
                 const char* group = "") {
    fillDialog = [=](TFNewReg& dlg) {
      QTest::keyClicks(dlg.edGrupo, group);
      QTest::keyClicks(dlg.edNome, name);
      QTest::keyClicks(dlg.edId, id);
      QTest::keyClicks(dlg.esTam, size);
      dlg.ComboBox1->setCurrentIndex(cls);
      QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
      return dlg.result();
    };
    QApplication::processEvents();
    QTest::mouseClick(w->btInc, Qt::LeftButton);
  }

  // ------------------------------------------------------------ the viewer
  // Opens the layout and enters "Visualizar" with the given data file, both
  // from the toolbar; false when the viewer was not entered.
  bool Enter(const std::string& layout, const std::string& data) {
    Write("l.rvl", kHeader + layout);
    dataAnswer = Write("d.txt", data);
    if (w->PageControl1->currentIndex() != 0) return false;
    OpenByToolbar("l.rvl");
    ClickToolbar(w->TBXItem5);  // Visualizar
    return w->PageControl1->currentIndex() == 1;
  }
  std::vector<TPalGrid*> Grids() { return w->Viewer().Grids(); }
  // A click on a viewer grid's cell, or on its title, where it is drawn.
  static void ClickCell(TPalGrid* g, int col, int row,
                        Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(g->viewport(), Qt::LeftButton, mods, g->CellRect(col, row).center());
  }
  static void ClickTitle(TPalGrid* g, int col) { ClickCell(g, col, 0); }
  static QStringList Titles(TPalGrid* g) {
    QStringList t;
    for (int c = 0; c < g->ColCount(); ++c) t << g->Cells(c, 0);
    return t;
  }

  QTemporaryDir dir;
  std::unique_ptr<TFEdit> w;
  // The dialogs' answers: each queue in turn, then the default.
  std::deque<QString> openAnswers, saveAnswers;
  std::deque<QMessageBox::StandardButton> askAnswers;
  QString dataAnswer;   // the open dialog's answer once openAnswers is empty
  QString saveDefault;  // the save dialog's, once saveAnswers is empty
  QMessageBox::StandardButton askDefault = QMessageBox::No;
  QString printerFile = QStringLiteral("out.pdf");
  std::function<int(TFNewReg&)> fillDialog;  // the record dialog; none rejects it
  // What the dialogs were asked, and what the user was told.
  std::vector<std::string> titles, filters, questions, errors;
  std::vector<QString> dirs;
  std::vector<QStringList> saveDialogs;  // title, filter, suffix, initial name
};

}  // namespace ravelin::test
