// The problems list of the editor, driven as a person does it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <fstream>

#include "errordisplay.h"
#include "fedit.h"
#include "text/fileio.h"

namespace ravelin::test {
namespace {

class Problems : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    std::ofstream(dir.filePath("l.rvl").toStdString(), std::ios::binary)
        << ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
    TDialogs d;
    d.OpenFile = [this](QWidget*, const QString&, const QString&, const QString&) {
      return dir.filePath("l.rvl");
    };
    d.Ask = [](QWidget*, const QString&, QMessageBox::StandardButtons) { return QMessageBox::No; };
    SetErrorSink([this](const QString& m) { errors.push_back(m.toStdString()); });
    w = std::make_unique<TFEdit>(dir.filePath("hist.txt"), d);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->FormCreate({});
  }
  void TearDown() override {
    w.reset();
    SetErrorSink(nullptr);
  }
  void ClickToolbar(QAction* action) {
    for (auto* b : w->findChild<QToolBar*>()->findChildren<QToolButton*>())
      if (b->defaultAction() == action)
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
  }
  void ClickCell(int c, int r) {
    TPalGrid& g = *w->sgCampos;
    QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, g.CellRect(c, r).center());
  }
  void ClickRecord(int row) {
    QListWidget* l = w->lsRegs;
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier,
                      l->visualItemRect(l->item(row)).center());
  }
  // One key at a time to whatever has the focus: the first opens the editor.
  static void Type(const QString& text) {
    for (QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
  }
  int Selected() const {
    const auto items = w->lsRegs->selectedItems();
    return items.isEmpty() ? -1 : w->lsRegs->row(items.first());
  }
  QStringList Shown() const {
    QStringList out;
    if (!w->lsProblems->isVisible()) return out;
    for (int i = 0; i < w->lsProblems->count(); ++i) out << w->lsProblems->item(i)->text();
    return out;
  }

  QTemporaryDir dir;
  std::unique_ptr<TFEdit> w;
  std::vector<std::string> errors;
};

TEST_F(Problems, AppearAsTheUserTypesAndLeadToTheirPlace) {
  ClickToolbar(w->TBXSubmenuItem1);
  ASSERT_EQ(w->lsRegs->count(), 6);
  EXPECT_TRUE(Shown().isEmpty()) << Shown().join('\n').toStdString();
  EXPECT_TRUE(w->lsProblems->isHidden());

  // A second BANCO in the file header: the list names record, field and columns.
  ClickCell(1, 2);
  Type("BANCO");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(Shown().size(), 1) << Shown().join('\n').toStdString();
  EXPECT_EQ(Shown()[0].toStdString(),
            "aviso: linha 2, registro \"0 HEADER DE ARQUIVO\", colunas 4-7, campo 2 BANCO: o nome "
            "já é usado pelo campo 1: o decodificador e o CSV ficam só com o último valor.");

  // A field that overflows the line: an erro, with the caption of old; the
  // field now also covers the identifier's column.
  ClickCell(3, 1);
  Type("300");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(w->gbFields->title(), "Tamanho Maior que o Informado.");
  ASSERT_EQ(Shown().size(), 3) << Shown().join('\n').toStdString();
  EXPECT_TRUE(Shown()[0].startsWith("erro: ")) << Shown()[0].toStdString();
  EXPECT_TRUE(Shown()[0].endsWith(": as entradas somam 537 bytes; LINESIZE declara 240."))
      << Shown()[0].toStdString();
  EXPECT_TRUE(
      Shown()[1].contains("campo 1 BANCO: o campo cobre as colunas do "
                          "identificador (8-8)"))
      << Shown()[1].toStdString();

  // Elsewhere in the layout, a double click on the problem goes back to it.
  ClickRecord(3);
  ASSERT_EQ(Selected(), 3);
  QListWidget* p = w->lsProblems;
  const QRect at = p->visualItemRect(p->item(2));
  // A person's double click: the first press takes the focus, the second
  // comes as the double click.
  QTest::mouseClick(p->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
  QTest::mouseDClick(p->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
  EXPECT_EQ(Selected(), 0);
  EXPECT_TRUE(w->gbFields->isVisible());
  EXPECT_EQ(w->sgCampos->Row(), 2);
  EXPECT_EQ(w->sgCampos->Cells(1, 2), "BANCO");

  if (const QByteArray shots = qgetenv("RAVELIN_SCREENSHOT_DIR"); !shots.isEmpty()) {
    EXPECT_TRUE(w->grab().save(QString::fromLocal8Bit(shots) + "/problems.png"));
  }

  // Saving with an erro saves, and says how many there are.
  ClickToolbar(w->TBXItem3);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(w->statusBar()->currentMessage().contains("com 1 erro(s)"))
      << w->statusBar()->currentMessage().toStdString();
  EXPECT_NE(ReadFileBytes(dir.filePath("l.rvl").toStdString()).find("FIELD=BANCO;SIZE=300"),
            std::string::npos);
}

}  // namespace
}  // namespace ravelin::test
