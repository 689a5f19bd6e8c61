// ostrel-view: shows where a folder's space goes, as a sunburst or a treemap.
//
//   ostrel-view [FOLDER | SAVED.json]      scan FOLDER, or open a saved scan: a tree saved by
//                                          ostrel-scan --tree-json, or an export of ncdu or gdu
//   ostrel-view --benchmark-open FILE      time opening and drawing a saved tree, offscreen

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "BenchmarkOpen.h"
#include "MainWindow.h"

namespace {

constexpr const char* kUsage =
    "usage: ostrel-view [FOLDER | SAVED.json]\n"
    "       ostrel-view --benchmark-open FILE\n";

}  // namespace

int main(int argc, char** argv) {
  // Help needs no display, so it comes before Qt starts.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The benchmark draws without a display; the platform must be chosen before Qt starts.
  const bool benchmark = argc == 3 && std::strcmp(argv[1], "--benchmark-open") == 0;
  if (benchmark && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ostrel"));
  const QStringList args = QApplication::arguments().mid(1);  // Qt's own options removed
  if (benchmark) return OstrelView::runOpenBenchmark(args.at(1), stdout);
  if (args.size() > 1 || (args.size() == 1 && args[0].startsWith(QLatin1String("--")))) {
    std::fputs(kUsage, stderr);
    return 1;
  }

  OstrelView::MainWindow window;
  window.show();
  if (args.size() == 1) {
    // Once the window is up, so that an error dialog has a parent on screen.
    QTimer::singleShot(0, &window, [&window, path = args[0]] { window.openPath(path); });
  }
  return QApplication::exec();
}
