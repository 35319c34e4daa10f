// The layout report: printed (to a PDF here, where no printer is installed)
// and exported as text, through the window's commands.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <climits>

#include "errordisplay.h"
#include "fedit.h"
#include "text/fileio.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

class ReportPrint : public WindowFixture {};

TEST_F(ReportPrint, PrintsTheReportToPdfAndExportsText) {
  OpenByToolbar(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl");
  ClickToolbar(w->TBXItem6);  // Imprimir
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(w->FPrintLine, INT_MAX);
  QProcess p;
  p.start("pdftotext", {"-layout", Path("out.pdf"), "-"});
  ASSERT_TRUE(p.waitForFinished(20000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_TRUE(text.contains("0 HEADER DE ARQUIVO"));
  // pdftotext folds runs of blanks; the columns are checked by their order
  EXPECT_TRUE(text.contains(QRegularExpression("Nome +Tipo +Tam +Dec +Ini +Fim")))
      << text.left(600).toStdString();
  EXPECT_TRUE(
      text.contains(QRegularExpression(QString::fromUtf8("BANCO +Numérico +0003 0000 0001 0003"))));
  EXPECT_TRUE(text.contains(QRegularExpression("CONVENIO +Alfab\\S+ +0020 +-x- +0033 0052")));
  EXPECT_LT(text.indexOf("HEADER DE LOTE"), text.indexOf("TRAILER DE ARQUIVO"));
  EXPECT_FALSE(text.contains("FIM..."));
  EXPECT_GE(text.count(QChar('\f')), 2);  // the long layout goes on to further pages
  if (!qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR").isEmpty())
    QFile::copy(Path("out.pdf"), qEnvironmentVariable("RAVELIN_SCREENSHOT_DIR") + "/report.pdf");
  ClickToolbar(w->TBXItem7);  // Exportar como texto
  EXPECT_EQ(ReadFileBytes(Path("report.txt").toStdString()).substr(0, 20), "0 HEADER DE ARQUIVO\r");
  // a layout without record types prints nothing and says so
  ClickToolbar(w->TBXItem1);  // Novo
  ClickToolbar(w->TBXItem6);  // Imprimir
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("nada a imprimir"), std::string::npos);
}

TEST_F(ReportPrint, ReportReadsTheRecordsAsTheyStand) {
  OpenByToolbar(RAVELIN_TEST_DATA "/worked.rvl");
  w->sgCampos->SetCells(1, 2, "NAOGRAVADO");  // not yet committed to the record
  ClickToolbar(w->TBXItem7);  // Exportar como texto
  const std::string text = ReadFileBytes(Path("report.txt").toStdString());
  EXPECT_NE(text.find("NOME                Alfab"), std::string::npos);
  EXPECT_EQ(text.find("NAOGRAVADO"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 8), "FIM...\r\n");
}

}  // namespace
}  // namespace ravelin::test
