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
#include "windowdriver.h"

namespace ravelin::test {
namespace {

// The sample layout, which the open dialog answers with.
class Problems : public WindowDriver {
 protected:
  void SetUp() override {
    WindowDriver::SetUp();
    dataAnswer = Write("l.rvl", ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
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
  DoubleClickItem(w->lsProblems, 2);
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
