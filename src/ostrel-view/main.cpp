// ostrel-view: shows where a folder's space goes, as a sunburst or a treemap.
//
//   ostrel-view [--diff OLD] [--history FILE] [FOLDER | SAVED.json]
//                                          scan FOLDER, or open a saved scan: a tree saved by
//                                          ostrel-scan --tree-json, or an export of ncdu or gdu;
//                                          with --diff, compared with an older scan
//   ostrel-view --benchmark-open FILE      time opening and drawing a saved tree, offscreen
//   ostrel-view --help | --version

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "BenchmarkOpen.h"
#include "MainWindow.h"
#include "OstrelCore/Version.h"
#include "ViewerCommandLine.h"

namespace {

constexpr const char* kUsage =
    "usage: ostrel-view [--diff OLD] [--history FILE] [FOLDER | SAVED.json]\n"
    "       ostrel-view --benchmark-open FILE\n";

// The options block is what the manual page and the shell completions are
// checked against: one option a line, a blank line after the last.
constexpr const char* kHelp =
    "Usage: ostrel-view [--diff OLD] [--history FILE] [FOLDER | SAVED.json]\n"
    "Shows where the space of FOLDER goes, as a sunburst or a treemap; or opens a\n"
    "saved scan: a tree from ostrel-scan --tree-json, or an export of ncdu, gdu or\n"
    "ostrel -o.\n"
    "\n"
    "Options:\n"
    "      --diff OLD         compare with OLD, an older scan: a number of the\n"
    "                         history or a saved scan; the charts are coloured by\n"
    "                         growth and the list shows each entry's change\n"
    "      --history FILE     the history's file (default:\n"
    "                         $XDG_STATE_HOME/ostrel/history.sqlite, or\n"
    "                         ~/.local/state/ostrel/history.sqlite)\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "      --benchmark-open FILE\n"
    "                         open and draw the saved scan FILE without a display,\n"
    "                         print how long it took and exit\n"
    "\n"
    "Qt's own options are accepted as well (-platform NAME, -style NAME, ...).\n";

bool isArgument(const char* argument, const char* shortName, const char* longName) {
  return (shortName != nullptr && std::strcmp(argument, shortName) == 0) ||
         std::strcmp(argument, longName) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help and version need no display, so they come before Qt starts.
  if (argc == 2 && isArgument(argv[1], "-h", "--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && isArgument(argv[1], nullptr, "--version")) {
    std::fputs(("ostrel-view " + std::string(OstrelCore::version) + "\n").c_str(), stdout);
    return 0;
  }
  // The benchmark draws without a display; the platform must be chosen before Qt starts.
  const bool benchmark = argc == 3 && std::strcmp(argv[1], "--benchmark-open") == 0;
  if (benchmark && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ostrel"));
  // The desktop entry and the icon that the packages install.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.ostrel.view"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.ostrel.view")));
  const QStringList args = QApplication::arguments().mid(1);  // Qt's own options removed
  if (benchmark) return OstrelView::runOpenBenchmark(args.at(1), stdout);
  const OstrelView::ViewerRequest request = OstrelView::parseViewerCommandLine(args);
  if (!request.error.isEmpty()) {
    std::fputs(("ostrel-view: " + request.error.toStdString() + "\n").c_str(), stderr);
    std::fputs(kUsage, stderr);
    return 1;
  }

  OstrelView::MainWindow window;
  window.setHistoryFile(request.history);
  window.show();
  // Once the window is up, so that an error dialog has a parent on screen.
  if (request.path) {
    QTimer::singleShot(0, &window, [&window, path = *request.path] { window.openPath(path); });
  }
  if (request.diff) {
    QTimer::singleShot(0, &window, [&window, older = *request.diff] { window.compareWith(older); });
  }
  return QApplication::exec();
}
