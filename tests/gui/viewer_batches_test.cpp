// A return file of several batches: each batch's header and trailer line is
// a row of its own in its grid, with its own line number and values.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>

#include "dataviewer.h"
#include "text/fileio.h"
#include "windowfixture.h"

namespace ravelin::test {
namespace {

class ViewerBatches : public WindowFixture {};

TEST_F(ViewerBatches, EachBatchHeaderAndTrailerIsARowOfItsOwn) {
  const std::string ret = ReadFileBytes(RAVELIN_EXAMPLES "/banco-ravelin-retorno.ret");
  // The lines between the file's header and trailer are one batch: written
  // three times, the second and third with their own batch number.
  const std::size_t first = ret.find('\n') + 1;
  const std::size_t last = ret.rfind('\n', ret.size() - 2) + 1;
  const std::string batch = ret.substr(first, last - first);
  std::string data = ret.substr(0, first);
  for (const char* number : {"0001", "0002", "0003"}) {
    std::string b = batch;
    // LOTE is columns 4-7 of every line of the batch.
    for (std::size_t at = 0; at < b.size(); at = b.find('\n', at) + 1) b.replace(at + 3, 4, number);
    data += b;
  }
  data += ret.substr(last);
  w->OpenLayout(QString(RAVELIN_EXAMPLES "/banco-ravelin-retorno.rvl"));
  dataAnswer = Write("tres-lotes.ret", data);
  ASSERT_TRUE(w->PageControl1->ChangePage(1));
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::size_t batchLines =
      static_cast<std::size_t>(std::count(batch.begin(), batch.end(), '\n'));
  const auto lineOf = [&](int b, bool trailer) {
    return QString::number(2 + b * static_cast<int>(batchLines) +
                           (trailer ? static_cast<int>(batchLines) - 1 : 0));
  };
  int checked = 0;
  for (TPalGrid* g : Grids()) {
    const QString id = g->toolTip();
    if (id != "1" && id != "5") continue;
    ++checked;
    ASSERT_EQ(g->RowCount(), 4) << id.toStdString();  // the titles and a row a batch
    int lote = -1;
    for (int c = 0; c < g->ColCount(); ++c)
      if (g->Cells(c, 0) == "LOTE") lote = c;
    ASSERT_GE(lote, 0);
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(g->Cells(0, b + 1), lineOf(b, id == "5")) << id.toStdString() << " " << b;
      EXPECT_EQ(g->Cells(lote, b + 1), QString("000%1").arg(b + 1)) << id.toStdString();
    }
  }
  EXPECT_EQ(checked, 2);
}

}  // namespace
}  // namespace ravelin::test
