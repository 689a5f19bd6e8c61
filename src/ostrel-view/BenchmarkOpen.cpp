/*
 * Benchmarks opening a saved scan: it reads the file, decodes it as an export or as a tree saved
 * by ostrel-scan, then hands it to a fresh MainWindow. It then times grabbing the first sunburst
 * frame, a sweep of hover moves and the treemap's first frame, printing one line per step to
 * `out`. The helpers time steps on the monotonic clock, count nodes without recursion and send
 * synthetic mouse moves. The tree is counted and its URL taken before it is moved into the view
 * model.
 */
#include "BenchmarkOpen.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <exception>
#include <numbers>
#include <vector>

#include "ChildrenModel.h"
#include "FailureReason.h"
#include "InputFile.h"
#include "MainWindow.h"
#include "OstrelCore/NcduExportReader.h"
#include "charts/SunburstView.h"
#include "charts/TreemapView.h"

namespace OstrelView {
namespace {

using Clock = std::chrono::steady_clock;

// Gives fractional milliseconds, so sub-millisecond steps still show.
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the root and every node below it, using an explicit stack instead of recursion, so any
// depth fits on any stack; a root with two children, one of which has a child, gives 4.
std::int64_t folderCount(const OstrelCore::ScanNode& root) {
  std::int64_t count = 0;
  std::vector<const OstrelCore::ScanNode*> pending{&root};
  while (!pending.empty()) {
    const OstrelCore::ScanNode* node = pending.back();
    pending.pop_back();
    ++count;
    for (const OstrelCore::ScanNode& child : node->children()) pending.push_back(&child);
  }
  return count;
}

// Hovering: mouse moves round the rings, as a user sweeping the chart.
void timeHovering(SunburstView& view, std::FILE* out) {
  // Layouts counted before the sweep, so the printed figure is only those made while hovering.
  const std::int64_t layoutsBefore = view.layoutCount();
  constexpr int kMoves = 2000;
  int hits = 0;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kMoves; ++i) {
    // One full turn in 2000 steps of 2π/2000 each.
    const double angle = 2 * std::numbers::pi * i / kMoves;
    // i % 5 cycles the radius through the middles of the first five rings: i = 7 gives 2.5 ring
    // widths past the inner radius, mid third ring; rings beyond the drawn depth count as misses.
    const double radius = view.innerRadius() + view.ringWidth() * (0.5 + (i % 5));
    const QPointF point = view.chartCentre() + QPointF(std::cos(angle), std::sin(angle)) * radius;
    QMouseEvent move(QEvent::MouseMove, point, view.mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers the move synchronously, so hoverText already reflects it on the next
    // line.
    QApplication::sendEvent(&view, &move);
    if (!view.hoverText().isEmpty()) ++hits;
  }
  // Total milliseconds × 1000 / 2000 moves gives microseconds per move.
  const double hoverTime = millisecondsSince(start);
  std::fprintf(
      out, "hover           %8.1f µs per move  (%d moves, %d on a segment, layouts during hover: %lld)\n",
      hoverTime * 1000 / kMoves, kMoves, hits, static_cast<long long>(view.layoutCount() - layoutsBefore));
}

}  // namespace

int runOpenBenchmark(const QString& file, std::FILE* out) {
  const std::string path = file.toStdString();
  const Clock::time_point start = Clock::now();
  std::string document;
  OstrelCore::ScanTree tree;
  double readTime = 0;
  double decodeTime = 0;
  try {
    document = OstrelCommon::readWholeFile(path);
    readTime = millisecondsSince(start);
    const Clock::time_point decodeStart = Clock::now();
    // Either format of a saved scan: an export, or a tree saved by ostrel-scan.
    tree = OstrelCore::NcduExportReader::looksLikeExport(document)
               ? OstrelCore::NcduExportReader::read(document)
               : OstrelCore::decodeScanTree(document);
    decodeTime = millisecondsSince(decodeStart);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostrel-view: %s: %s\n", path.c_str(), OstrelCommon::failureReason(e).c_str());
    return 1;
  }
  std::fprintf(out, "file            %s: %.1f MB, %lld folders, %lld files\n", path.c_str(),
               static_cast<double>(document.size()) / 1e6, static_cast<long long>(folderCount(tree.root)),
               static_cast<long long>(tree.root.fileCount()));
  // The text is no longer needed once its size is printed; clear and shrink_to_fit free its memory
  // before the later steps.
  document.clear();
  document.shrink_to_fit();

  // The window as it first opens, whatever the user's settings say; and
  // nothing of the run is kept there.
  QTemporaryDir settings;
  // Both user-scope formats point at the temporary directory before MainWindow is built, so it
  // starts from defaults; the directory is removed when `settings` goes out of scope.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  MainWindow window;
  window.resize(1200, 800);
  window.show();
  // Lets the window's first show run before any timing starts.
  QApplication::processEvents();

  Clock::time_point step = Clock::now();
  // Taken before the tree is moved away on the next line.
  const OstrelCore::FileURL source = tree.root.url();
  window.viewModel().adopt(std::move(tree), source);
  const double adoptTime = millisecondsSince(step);

  step = Clock::now();
  // grab paints the window now, so this time covers the sunburst's layout and drawing.
  const QPixmap sunburstFrame = window.grab();
  const double sunburstTime = millisecondsSince(step);
  const SunburstView& sunburst = *window.sunburstView();

  std::fprintf(out, "read            %8.1f ms\n", readTime);
  std::fprintf(out, "decode          %8.1f ms\n", decodeTime);
  std::fprintf(out, "adopt           %8.1f ms  (children list of %d rows)\n", adoptTime,
               window.childrenModel()->rowCount());
  std::fprintf(out, "sunburst frame  %8.1f ms  (depth %d: %zu segments laid out, %zu drawn; %dx%d)\n",
               sunburstTime, sunburst.depth(), sunburst.laidOutCount(), sunburst.drawnCount(),
               sunburstFrame.width(), sunburstFrame.height());
  std::fprintf(out, "open and draw   %8.1f ms  (read + decode + adopt + first frame)\n",
               readTime + decodeTime + adoptTime + sunburstTime);

  timeHovering(*window.sunburstView(), out);

  // Switches the chart tabs to index 1, the tab whose grabbed frame is then timed as the
  // treemap's.
  window.chartTabs()->setCurrentIndex(1);
  step = Clock::now();
  const QPixmap treemapFrame = window.grab();
  const double treemapTime = millisecondsSince(step);
  const TreemapView& treemap = *window.treemapView();
  std::fprintf(out, "treemap frame   %8.1f ms  (depth %d: %zu rectangles laid out, %zu drawn)\n", treemapTime,
               treemap.depth(), treemap.laidOutCount(), treemap.drawnCount());
  return 0;
}

}  // namespace OstrelView
