// ravelin-bench-viewer LAYOUT DATA [CLI]: fills the viewer page offscreen
// exactly as entering "Visualizar" does, then paints one screen of the
// largest grid at several scroll positions (paint_ms: the slowest). Each round also times
// "CLI decode LAYOUT DATA --format csv" on the same file (CLI: the command
// line of this build unless given); the last line holds the figures, the
// load time as a ratio of the command line's and the peak RSS as a ratio of
// the file's size. ROUNDS (3) rounds, medians. Then, on the largest grid:
// a sort by its first numeric column (sort_s), a filter on that column
// (filter_s), a search over every grid (search_s), that column's summary
// (summary_s); first_screen_s is the time to the first rows on screen.
// FIRST_SCREEN_MS sets when the viewer shows them (250). max_pause_ms is
// the longest the window's event loop went without a turn while a file was
// read (a 10 ms timer's longest gap): how long the window stood frozen;
// check_s how long the line check (it reads the file beside the grids)
// went on after the grids were whole, within load_s.
// search_pause_ms the same for the search (search_s: until every match
// is known), order_pause_ms for the sort, the filter and the summary
// (each timed until its result is shown).
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "dataviewer.h"

namespace {
double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds, or a negative number when the command line did not run.
double TimeCli(const QString& cli, const QString& layout, const QString& data) {
  QTemporaryDir out;
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer t;
  t.start();
  p.start(cli, {QStringLiteral("decode"), layout, data, QStringLiteral("--format"),
                QStringLiteral("csv"), QStringLiteral("--out"), out.filePath(QStringLiteral("csv"))});
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(cli), p.readAllStandardError().constData());
    return -1;
  }
  return static_cast<double>(t.nsecsElapsed()) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "uso: ravelin-bench-viewer LAYOUT DADOS [RAVELIN-CLI]\n");
    return 2;
  }
  const QString layout = QString::fromLocal8Bit(argv[1]), data = QString::fromLocal8Bit(argv[2]);
  const QString cli = argc == 4 ? QString::fromLocal8Bit(argv[3])
                                : QDir(QCoreApplication::applicationDirPath())
                                      .filePath(QStringLiteral("../src/cli/ravelin-cli"));
  const int rounds = qEnvironmentVariableIsEmpty("ROUNDS")
                         ? 3
                         : std::max(1, qEnvironmentVariableIntValue("ROUNDS"));
  QScrollArea page;
  page.resize(1280, 800);
  page.show();
  ravelin::TDataViewer viewer(&page);
  viewer.ProgressDelayMs = 1 << 30;  // no progress bar in a benchmark
  if (!qEnvironmentVariableIsEmpty("FIRST_SCREEN_MS"))
    viewer.FirstScreenMs = qEnvironmentVariableIntValue("FIRST_SCREEN_MS");
  std::vector<double> loads, clis, firsts, pauses, checks;
  for (int round = 0; round < rounds; ++round) {
    const double c = TimeCli(cli, layout, data);
    if (c >= 0) clis.push_back(c);
    viewer.Clear();
    QElapsedTimer t;
    t.start();
    // The window's turns while the file is read.
    qint64 lastTick = 0, longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = t.elapsed();
      longest = std::max(longest, now - lastTick);
      lastTick = now;
    });
    tick.start();
    try {
      viewer.ShowDataFile(layout, data);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    longest = std::max(longest, t.elapsed() - lastTick);
    tick.stop();
    pauses.push_back(static_cast<double>(longest));
    checks.push_back(viewer.CheckSeconds());
    QApplication::processEvents();
    loads.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
    firsts.push_back(viewer.FirstScreenSeconds());
  }
  ravelin::TPalGrid* largest = nullptr;
  for (auto* g : viewer.Grids())
    if (!largest || g->RowCount() > largest->RowCount()) largest = g;
  double worst = 0, worstFirst = 0;  // worstFirst: one screen per place, as measured before
  if (largest) {
    largest->resize(1280, 800);  // one full screen of it
    QImage img(largest->viewport()->size(), QImage::Format_RGB32);
    const int rows = largest->RowCount();
    // Nine places down the grid; at each the best of three screens a few
    // hundred rows apart, every one painted from rows not read before, so a
    // busy machine's pauses do not count as painting.
    for (int i = 0; i <= 8; ++i) {
      double best = 1e9;
      for (int k = 0; k < 3; ++k) {
        const long long top = 1 + static_cast<long long>(rows - 1) * i / 8 - 300 * k;
        largest->SetTopRow(static_cast<int>(std::max(1LL, top)));
        QElapsedTimer pt;
        pt.start();
        QPainter p(&img);
        largest->RenderTo(p);
        p.end();
        const double ms = static_cast<double>(pt.nsecsElapsed()) / 1e6;
        best = std::min(best, ms);
        if (k == 0) worstFirst = std::max(worstFirst, ms);
      }
      worst = std::max(worst, best);
    }
    std::printf("grids=%zu largest_rows=%d cols=%d\n", viewer.Grids().size(), rows,
                largest->ColCount());
  }
  // The reader's tools on the largest grid, each timed once.
  auto seconds = [](auto&& work) {
    QElapsedTimer t;
    t.start();
    work();
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
  };
  double sortS = -1, filterS = -1, searchS = -1, summaryS = -1;
  qint64 searchPause = 0, orderPause = 0;
  if (largest) {
    int numeric = -1;
    for (int c = largest->FixedCols(); c < largest->ColCount() && numeric < 0; ++c)
      if (viewer.KindOfColumn(*largest, c) == ravelin::TValueKind::Number) numeric = c;
    if (numeric < 0) numeric = largest->FixedCols();
    // A sort, a filter and a summary, each until it is shown; the window's
    // longest wait meanwhile.
    auto untilShown = [&](auto&& start) {
      return seconds([&] {
        QElapsedTimer t;
        t.start();
        qint64 lastTick = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
          const qint64 now = t.elapsed();
          orderPause = std::max(orderPause, now - lastTick);
          lastTick = now;
        });
        tick.start();
        start();
        QEventLoop wait;
        QTimer done;
        done.setInterval(1);
        QObject::connect(&done, &QTimer::timeout, [&] {
          if (!viewer.Ordering()) wait.quit();
        });
        done.start();
        if (viewer.Ordering()) wait.exec();
        orderPause = std::max(orderPause, t.elapsed() - lastTick);
      });
    };
    sortS = untilShown([&] { viewer.SortGrid(*largest, numeric); });
    viewer.SortGrid(*largest, 0);
    filterS = untilShown([&] { viewer.FilterGrid(*largest, numeric, QStringLiteral("5"), false); });
    viewer.FilterGrid(*largest, numeric, QString(), false);
    viewer.SearchBox()->setText(QStringLiteral("conceicao"));
    // Until every match is known; the window's longest wait meanwhile.
    searchS = seconds([&] {
      QElapsedTimer t;
      t.start();
      qint64 lastTick = 0;
      QTimer tick;
      tick.setInterval(10);
      QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = t.elapsed();
        searchPause = std::max(searchPause, now - lastTick);
        lastTick = now;
      });
      tick.start();
      viewer.FindNext(true);
      QEventLoop wait;
      QTimer done;
      done.setInterval(1);
      QObject::connect(&done, &QTimer::timeout, [&] {
        if (!viewer.Searching()) wait.quit();
      });
      done.start();
      if (viewer.Searching()) wait.exec();
      searchPause = std::max(searchPause, t.elapsed() - lastTick);
    });
    QApplication::processEvents();  // the count as the window shows it
    summaryS = untilShown([&] { viewer.SummarizeGrid(*largest, numeric); });
    std::printf("search_matches=%s sorted_col=%s\n", qPrintable(viewer.MatchCount()->text()),
                qPrintable(largest->Cells(numeric, 0)));
  }
  const double fileMb = static_cast<double>(QFileInfo(data).size()) / 1048576.0;
  const double load = Median(loads), csv = Median(clis);
  std::printf("file_mb=%.0f rounds=%d load_s=%.2f cli_csv_s=%.2f load_ratio_cli=%.2f "
              "peak_rss_mb=%.0f rss_ratio_file=%.2f paint_ms=%.1f paint_single_ms=%.1f "
              "sort_s=%.2f filter_s=%.2f search_s=%.2f summary_s=%.2f first_screen_s=%.2f max_pause_ms=%.0f check_s=%.2f search_pause_ms=%lld order_pause_ms=%lld\n",
              fileMb, rounds, load, csv, csv > 0 ? load / csv : 0.0, PeakRssMb(),
              fileMb > 0 ? PeakRssMb() / fileMb : 0.0, worst, worstFirst, sortS, filterS, searchS,
              summaryS, Median(firsts), Median(pauses), Median(checks),
              static_cast<long long>(searchPause), static_cast<long long>(orderPause));
  return 0;
}
