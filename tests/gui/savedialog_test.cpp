// The save dialog the window really shows: a name typed without a suffix
// takes the suffix of the type chosen in its list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "dialogs.h"

namespace ravelin::test {
namespace {

// Answers the dialog as a user: the type picked from the list by the keys,
// the name typed, then the save button clicked.
QString SaveAs(const QString& folder, int typeIndex, const QString& typed) {
  QTimer::singleShot(0, [=] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    dlg->setDirectory(folder);
    auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Home);
    for (int i = 0; i < typeIndex; ++i) QTest::keyClick(types, Qt::Key_Down);
    auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->clear();
    QTest::keyClicks(name, typed);
    auto* buttons = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QPushButton* save = buttons->button(QDialogButtonBox::Save);
    if (!save) save = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
  });
  return TDialogs::Default().SaveFile(nullptr, QStringLiteral("Exportar dados"),
                                      QStringLiteral("JSONL (*.jsonl);;CSV (*.csv);;XLSX (*.xlsx)"),
                                      QStringLiteral("jsonl"), QString());
}

TEST(SaveDialog, ANameWithoutSuffixTakesTheChosenType) {
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    int type;
    const char* typed;
    const char* file;
  } cases[] = {
      {0, "retorno", "retorno.jsonl"},
      {1, "retorno", "retorno.csv"},
      {2, "retorno", "retorno.xlsx"},
      {1, "retorno.xlsx", "retorno.xlsx"},  // a suffix typed stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(SaveAs(dir.path(), c.type, QString::fromLatin1(c.typed)),
              dir.filePath(QString::fromLatin1(c.file)));
  }
}

}  // namespace
}  // namespace ravelin::test
