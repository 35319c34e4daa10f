// ravelin-bench-grid [ROWS] [COLS]: a TPalGrid holding ROWS x COLS short texts
// (1,000,000 x 30 by default): time to fill, memory, and the worst time to
// paint one 1280x800 screen at several scroll positions.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "palgrid.h"

// Fills a grid with generated texts inside one update block, then renders it to an image at nine
// scroll positions and prints the fill time, memory and slowest paint. Filling is timed up to and
// including EndUpdate.
int main(int argc, char** argv) {
  // Must be set before QApplication is built, which reads it; a platform chosen by the user is
  // kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int cols = argc > 2 ? std::atoi(argv[2]) : 30;
  ravelin::TPalGrid grid;
  grid.resize(1280, 800);
  grid.show();
  QElapsedTimer t;
  t.start();
  grid.BeginUpdate();
  grid.SetColCount(cols);
  // One extra row, as row 0 is left without text and data starts at 1.
  grid.SetRowCount(rows + 1);
  grid.SetFixedCols(0);
  grid.RowsEffect().SetActive(true);
  std::string cell;
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < cols; ++c) {
      cell = "v" + std::to_string(r % 100000) + "_" + std::to_string(c);
      grid.SetCellUtf8(c, r, cell);
    }
  grid.EndUpdate();
  const double fill = static_cast<double>(t.nsecsElapsed()) / 1e9;
  QImage img(grid.viewport()->size(), QImage::Format_RGB32);
  double worst = 0;
  for (int i = 0; i <= 8; ++i) {
    // From row 1 to the last: with 1,000,000 rows, i = 4 gives 500,000. The product is 64-bit
    // because eight times a large row count can overflow int.
    grid.SetTopRow(1 + static_cast<int>(static_cast<long long>(rows - 1) * i / 8));
    QElapsedTimer pt;
    pt.start();
    QPainter p(&img);
    grid.RenderTo(p);
    p.end();
    worst = std::max(worst, static_cast<double>(pt.nsecsElapsed()) / 1e6);
  }
  // Linux reports ru_maxrss in kilobytes, and as the peak of the whole process, Qt included.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("rows=%d cols=%d fill_s=%.2f cell_store_mb=%.0f peak_rss_mb=%.0f paint_ms=%.1f\n",
              rows, cols, fill, static_cast<double>(grid.Store().BytesUsed()) / 1048576.0,
              static_cast<double>(u.ru_maxrss) / 1024.0, worst);
  return 0;
}
