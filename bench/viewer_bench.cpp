// ravelin-bench-viewer LAYOUT DATA: fills the viewer page offscreen exactly as
// entering "Visualizar" does, then paints one screen of the largest grid at
// several scroll positions. The last line holds the figures.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <cstdio>

#include "dataviewer.h"

namespace {
double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "uso: ravelin-bench-viewer LAYOUT DADOS\n");
    return 2;
  }
  QScrollArea page;
  page.resize(1280, 800);
  page.show();
  ravelin::TDataViewer viewer(&page);
  viewer.ProgressDelayMs = 1 << 30;  // no dialog in a benchmark
  QElapsedTimer t;
  t.start();
  try {
    viewer.ShowDataFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  QApplication::processEvents();
  const double wall = static_cast<double>(t.nsecsElapsed()) / 1e9;
  ravelin::TPalGrid* largest = nullptr;
  for (auto* g : viewer.Grids())
    if (!largest || g->RowCount() > largest->RowCount()) largest = g;
  double worst = 0;
  if (largest) {
    largest->resize(1280, 800);  // one full screen of it
    QImage img(largest->viewport()->size(), QImage::Format_RGB32);
    const int rows = largest->RowCount();
    for (int i = 0; i <= 8; ++i) {
      largest->SetTopRow(1 + static_cast<int>(static_cast<long long>(rows - 1) * i / 8));
      QElapsedTimer pt;
      pt.start();
      QPainter p(&img);
      largest->RenderTo(p);
      p.end();
      worst = std::max(worst, static_cast<double>(pt.nsecsElapsed()) / 1e6);
    }
    std::printf("grids=%zu largest_rows=%d cols=%d\n", viewer.Grids().size(), rows,
                largest->ColCount());
  }
  std::printf("wall_s=%.2f peak_rss_mb=%.0f paint_ms=%.1f\n", wall, PeakRssMb(), worst);
  return 0;
}
