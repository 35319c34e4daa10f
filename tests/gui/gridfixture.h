// A window with a TPalGrid and a line edit after it, and a log of every
// event the grid raises, to compare with the expected sequence.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "errordisplay.h"
#include "palgrid.h"
#include "palinplaceedit.h"

namespace ravelin::test {

// Builds a fresh window for each test, with titles T0 to T2 in the fixed row and one empty data
// row. Tests act through Key, Type and Click and compare log and errors. The window is the Qt
// parent of grid and next, so both raw pointers dangle once it is reset.
class GridFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    grid = new TPalGrid(window.get());
    next = new QLineEdit(window.get());
    layout->addWidget(grid);
    layout->addWidget(next);
    window->resize(500, 300);
    grid->SetColCount(3);
    grid->SetRowCount(2);
    grid->SetFixedCols(0);
    grid->SetFixedRows(1);
    for (int c = 0; c < 3; ++c) grid->SetCells(c, 0, QString("T%1").arg(c));
    SetErrorSink([this](const QString& m) { errors.push_back(m.toStdString()); });
    window->show();
    window->activateWindow();
    // Without an active window QApplication::focusWidget returns null, and Key and Type would have
    // no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    grid->setFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The window goes while the sink is still set, so that an error raised during its destruction
    // is still caught. The sink captures this and must be removed before the fixture dies.
    window.reset();
    SetErrorSink(nullptr);
  }

  void Log(std::string s) { log.push_back(std::move(s)); }
  static std::string N(int c, int r) {
    return "(" + std::to_string(c) + "," + std::to_string(r) + ")";
  }

  // Hooks every event to the log.
  void Record() {
    // Assigning replaces earlier handlers, so a test sets its own after Record. The handlers leave
    // key and the select flag untouched, which keeps recording from changing the grid's behaviour.
    grid->OnSetEditText = [this](TStringGridBase&, int c, int r, const QString& v) {
      Log("SetEditText" + N(c, r) + "=" + v.toStdString());
    };
    grid->OnKeyDown = [this](TStringGridBase&, int& key, TShiftState) {
      Log("KeyDown " + std::to_string(key));
    };
    grid->OnKeyPress = [this](TStringGridBase&, char16_t& key) {
      Log("KeyPress " + std::to_string(int(key)));
    };
    grid->OnSelectCell = [this](TStringGridBase&, int c, int r, bool&) {
      Log("SelectCell" + N(c, r));
    };
    grid->OnCellChanged = [this](TPalGrid&, int c, int r) { Log("CellChanged" + N(c, r)); };
    grid->OnCellExit = [this](TPalGrid&, int c, int r) { Log("CellExit" + N(c, r)); };
    grid->OnCellEnter = [this](TPalGrid&, int c, int r) { Log("CellEnter" + N(c, r)); };
    grid->OnRowExit = [this](TPalGrid&, int r) { Log("RowExit " + std::to_string(r)); };
    grid->OnDeleteRow = [this](TPalGrid&, int r) { Log("DeleteRow " + std::to_string(r)); };
    grid->OnClick = [this](TStringGridBase&) { Log("Click"); };
    grid->OnExit = [this](TStringGridBase&) { Log("Exit"); };
  }

  // Sends a key to whatever has the focus (the grid or its editor).
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    // In a helper, ASSERT returns from the helper alone: the failure is recorded, but the calling
    // test goes on.
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, mods);
  }
  // Each character goes to the widget that has the focus at that moment.
  void Type(const char* text) {
    for (const char* p = text; *p; ++p) {
      // Looked up for each character, because the first one may open the editor, which then takes
      // the focus.
      QWidget* target = QApplication::focusWidget();
      ASSERT_NE(target, nullptr);
      QTest::keyClicks(target, QString(QChar(*p)));
    }
  }
  // Copies the log without the SelectCell entries, for tests where the grid asks about cells it
  // does not move to. The log itself stays as it is.
  std::vector<std::string> WithoutSelect() const {
    std::vector<std::string> out;
    for (const auto& e : log)
      if (e.rfind("SelectCell", 0) != 0) out.push_back(e);
    return out;
  }
  QPoint CellCenter(int c, int r) { return grid->CellRect(c, r).center(); }
  void Click(int c, int r) {
    // CellRect is relative to the viewport, so the click must go there and not to the grid widget.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, CellCenter(c, r));
  }

  std::unique_ptr<QWidget> window;
  TPalGrid* grid = nullptr;
  QLineEdit* next = nullptr;
  std::vector<std::string> log;
  std::vector<std::string> errors;
};

using Events = std::vector<std::string>;

}  // namespace ravelin::test
