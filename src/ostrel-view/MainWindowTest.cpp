#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <thread>

#include "BenchmarkOpen.h"
#include "ChildrenModel.h"
#include "MainWindow.h"
#include "OstrelCore/CSVExporter.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/Version.h"
#include "OutputFile.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "ViewerCommandLine.h"
#include "ViewerTesting.h"
#include "ViewerText.h"
#include "charts/LegendView.h"
#include "charts/SunburstView.h"
#include "charts/TreemapView.h"
#include "compare/Comparison.h"
#include "compare/HistoryChooser.h"

namespace OstrelView {

using namespace OstrelViewTesting;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
using OstrelTesting::TempTree;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> trailPaths(const MainWindow& window) {
  std::vector<std::string> paths;
  for (const ScanNode& node : window.trail()) paths.push_back(node.url().path());
  return paths;
}

QString cell(const MainWindow& window, int row, int column) {
  return window.childrenModel()->data(window.childrenModel()->index(row, column), Qt::DisplayRole).toString();
}

// A point halfway across ring `ring` of the window's sunburst, `degrees`
// clockwise from 3 o'clock.
QPoint sunburstPoint(const SunburstView& view, int ring, double degrees) {
  const double radius = view.innerRadius() + (ring - 0.5) * view.ringWidth();
  const double angle = degrees * std::numbers::pi / 180;
  return (view.chartCentre() + QPointF(std::cos(angle), std::sin(angle)) * radius).toPoint();
}

// Runs `action`, which opens the history chooser now or soon after; hands it
// to `answer` once it is up. Returns whether it opened within 5 s.
bool answerChooser(const std::function<void()>& action, const std::function<void(HistoryChooser&)>& answer) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* chooser = qobject_cast<HistoryChooser*>(QApplication::activeModalWidget())) {
      poll.stop();
      seen = true;
      answer(*chooser);
      if (chooser->isVisible()) chooser->reject();
    }
  });
  poll.start();
  action();
  return seen || QTest::qWaitFor([&] { return seen; }, 5000);
}

QStringList rowsOf(const HistoryChooser& chooser) {
  QStringList rows;
  const auto* list = chooser.findChild<QListWidget*>(QStringLiteral("historyList"));
  for (int row = 0; row < list->count(); ++row) rows << list->item(row)->text();
  return rows;
}

// The fill colour low in the treemap's rectangle of the item named `name`, away from its name.
std::optional<QColor> treemapFill(const TreemapView& view, const QString& name) {
  const QImage image = const_cast<TreemapView&>(view).grab().toImage();
  const std::vector<ChartItem> items = view.drawnItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].displayName() != name) continue;
    const QRectF rect = view.itemRect(i);
    return QColor(image.pixel(static_cast<int>(rect.center().x()), static_cast<int>(rect.bottom() - 4)));
  }
  return std::nullopt;
}

// A window with a chooser that answers every file dialog with `answer`.
struct Fixture {
  explicit Fixture(MainWindow::ScannerFactory factory = {}) : window(std::move(factory)) {
    window.setFileChooser([this](MainWindow::FileRole role) {
      roles.push_back(role);
      return answer;
    });
  }
  bool show() {
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
  }
  void adopt(const ScanTree& tree) { window.viewModel().adopt(tree, tree.root.url()); }
  QAction* action(const char* name) { return window.findChild<QAction*>(QLatin1String(name)); }
  template <class T>
  T* widget(const char* name) {
    return window.findChild<T*>(QLatin1String(name));
  }

  MainWindow window;
  QString answer;
  std::vector<MainWindow::FileRole> roles;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  TemporarySettings settings_;
  ScopedLocale english_{QLocale::English};

 private slots:
  // Every test starts from no settings.
  void init() { QSettings(QStringLiteral("Ostrel"), QStringLiteral("ostrel-view")).clear(); }

  void scansAFolderToTheFinishedPhase() {
    TempTree tree;
    const std::string big = tree.file("photos/2023/a.jpg", 300000);
    const std::string small1 = tree.file("docs/x.txt", 20000);
    const std::string small2 = tree.file("docs/old/y.txt", 5000);
    const std::string loose = tree.file("loose.bin", 1000);
    const std::int64_t total = OstrelTesting::allocatedSize(big) + OstrelTesting::allocatedSize(small1) +
                               OstrelTesting::allocatedSize(small2) + OstrelTesting::allocatedSize(loose);
    const std::int64_t photos = OstrelTesting::allocatedSize(big);
    const std::int64_t docs = OstrelTesting::allocatedSize(small1) + OstrelTesting::allocatedSize(small2);

    Fixture f;
    QVERIFY(f.show());
    f.window.openPath(qs(tree.root()));  // as from the command line
    // Scanning at once, before the scan's thread has done anything.
    QVERIFY(f.widget<QFrame>("scanPanel")->isVisible());
    QCOMPARE(f.widget<QLabel>("progressLabel")->text(), QStringLiteral("Scanning: 0 files, 0 B"));
    QCOMPARE(f.widget<QLabel>("currentPathLabel")->toolTip(), qs(tree.root()));

    QTRY_VERIFY_WITH_TIMEOUT(f.window.shownTree().has_value(), 30000);
    const ScanTree& scanned = *f.window.shownTree();
    QCOMPARE(scanned.root.size(), total);
    QCOMPARE(scanned.root.fileCount(), 4);
    QVERIFY(!f.widget<QFrame>("scanPanel")->isVisible());
    QCOMPARE(trailPaths(f.window), std::vector<std::string>{tree.root()});
    QCOMPARE(f.window.windowTitle(), QStringLiteral("Ostrel — ") + qs(tree.root()));

    // The children, largest first, with size and share of the folder: the
    // folders, and the file beside them (the window's scans keep files).
    QCOMPARE(f.window.childrenModel()->rowCount(), 3);
    QCOMPARE(cell(f.window, 0, ChildrenModel::kName), QStringLiteral("photos"));
    QCOMPARE(cell(f.window, 0, ChildrenModel::kSize), sizeText(photos));
    QCOMPARE(cell(f.window, 0, ChildrenModel::kShare), shareText(photos, total));
    QCOMPARE(cell(f.window, 1, ChildrenModel::kName), QStringLiteral("docs"));
    QCOMPARE(cell(f.window, 1, ChildrenModel::kSize), sizeText(docs));
    QCOMPARE(cell(f.window, 2, ChildrenModel::kName), QStringLiteral("loose.bin"));
    QCOMPARE(cell(f.window, 2, ChildrenModel::kShare), shareText(OstrelTesting::allocatedSize(loose), total));
    QCOMPARE(cell(f.window, 2, ChildrenModel::kItems), QStringLiteral("1"));
    QCOMPARE(cell(f.window, 1, ChildrenModel::kItems), QStringLiteral("3"));  // x.txt, old, y.txt
    QVERIFY(!cell(f.window, 2, ChildrenModel::kModified).isEmpty());
    QVERIFY(scanned.root.keepsFiles());
    QCOMPARE(f.window.origin(), MainWindow::Origin::scan);
    QVERIFY(f.widget<QLabel>("summaryLabel")->text().startsWith(qs(tree.root()) + QStringLiteral(" — ")));
    QVERIFY(!f.widget<QLabel>("unreadableLabel")->isVisible());
    QVERIFY(f.action("saveScanAction")->isEnabled());
  }

  void hoverShowsTheSegmentAndClicksZoomInAndBackReturns() {
    Fixture f;
    QVERIFY(f.show());
    f.adopt(smallTree());
    SunburstView& view = *f.window.sunburstView();
    view.prepare();
    QLabel& hover = *f.widget<QLabel>("hoverLabel");

    QTest::mouseMove(&view, sunburstPoint(view, 2, 30));
    QTRY_COMPARE(hover.text(), QStringLiteral("/data/big/inner — 1.5 MiB, 2 files"));
    QTest::mouseMove(&view, sunburstPoint(view, 1, 200));
    QTRY_COMPARE(hover.text(), QStringLiteral("/data/small — 1 MiB, 1 file"));

    // Clicking inner makes it the centre; the breadcrumb shows the way there.
    QTest::mouseClick(&view, Qt::LeftButton, {}, sunburstPoint(view, 2, 30));
    QCOMPARE(trailPaths(f.window), (std::vector<std::string>{"/data", "/data/big", "/data/big/inner"}));
    QCOMPARE(view.centre()->url().path(), std::string("/data/big/inner"));
    QCOMPARE(f.window.treemapView()->centre()->url().path(), std::string("/data/big/inner"));
    QStringList crumbs;
    for (QToolButton* button : f.widget<QWidget>("breadcrumb")->findChildren<QToolButton*>())
      crumbs << button->text();
    QCOMPARE(crumbs, (QStringList{"/data", "big", "inner"}));
    QVERIFY(f.action("backAction")->isEnabled());

    // Back with the keyboard, then with the breadcrumb's root.
    QTest::keyClick(&f.window, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(trailPaths(f.window), (std::vector<std::string>{"/data", "/data/big"}));
    QCOMPARE(f.window.childrenModel()->rowCount(), 2);  // inner and big's own files
    f.widget<QWidget>("breadcrumb")->findChildren<QToolButton*>().at(0)->click();
    QCOMPARE(trailPaths(f.window), std::vector<std::string>{"/data"});
    QVERIFY(!f.action("backAction")->isEnabled());

    // The treemap zooms the same way; clicking the sunburst's centre goes up.
    f.window.chartTabs()->setCurrentIndex(1);
    TreemapView& treemap = *f.window.treemapView();
    QVERIFY(QTest::qWaitForWindowExposed(&treemap));
    treemap.prepare();
    const QPoint inSmall(treemap.width() - 3, treemap.height() / 2);  // small is the last strip
    QTest::mouseMove(&treemap, inSmall);
    QTRY_COMPARE(hover.text(), QStringLiteral("/data/small — 1 MiB, 1 file"));
    QTest::mouseClick(&treemap, Qt::LeftButton, {}, inSmall);
    QCOMPARE(trailPaths(f.window), (std::vector<std::string>{"/data", "/data/small"}));
    f.window.chartTabs()->setCurrentIndex(0);
    view.prepare();
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.chartCentre().toPoint());
    QCOMPARE(trailPaths(f.window), std::vector<std::string>{"/data"});
  }

  // While a scan runs and after it is cancelled, the tree shown before stays
  // where it was: the same place in it, its list, its actions.
  void cancelKeepsThePreviousResult() {
    TempTree tree;
    for (int d = 0; d < 40; ++d) {
      for (int f = 0; f < 25; ++f) tree.file("d" + std::to_string(d) + "/s/f" + std::to_string(f), 100);
    }
    std::shared_ptr<GatedScanner> scanner;
    Fixture f([&](const std::string&) { return scanner = std::make_shared<GatedScanner>(); });
    // A failed check returns at once: the scan must not wait at its gate for
    // the window's destructor to join it.
    const std::shared_ptr<void> openAtExit(nullptr, [&](void*) {
      if (scanner) scanner->open();
    });
    QVERIFY(f.show());

    // Cancelled with nothing before: nothing to show.
    f.window.scanFolder(qs(tree.root()));
    QVERIFY(scanner->waitAtGate());
    QTRY_VERIFY(f.widget<QLabel>("progressLabel")->text().startsWith(QStringLiteral("Scanning: 1 file,")));
    QTest::mouseClick(f.widget<QPushButton>("cancelButton"), Qt::LeftButton);
    scanner->open();
    f.window.scanThreads().joinAll();
    QCOMPARE(scanner->ended(), GatedScanner::Ended::cancelled);  // cut short, not finished
    QTest::qWait(50);                                            // whatever the scan still posted has run
    QVERIFY(f.window.viewModel().phase().isCancelled());
    QVERIFY(!f.window.shownTree());
    QVERIFY(f.window.trail().empty());
    QVERIFY(!f.action("saveScanAction")->isEnabled());

    // Now with a tree on screen, zoomed in.
    const ScanTree shown = smallTree();
    f.adopt(shown);
    f.window.zoomInto({shown.root.children()[0]});
    const std::vector<std::string> place = trailPaths(f.window);
    const QString summary = f.widget<QLabel>("summaryLabel")->text();

    f.window.scanFolder(qs(tree.root()));
    QVERIFY(scanner->waitAtGate());
    QTRY_VERIFY(f.widget<QFrame>("scanPanel")->isVisible());
    const auto unchanged = [&] {
      return f.window.shownTree() == shown && trailPaths(f.window) == place &&
             f.window.sunburstView()->centre()->url().path() == "/data/big" &&
             f.window.childrenModel()->rowCount() == 2 &&
             f.widget<QLabel>("summaryLabel")->text() == summary && f.action("saveScanAction")->isEnabled();
    };
    QVERIFY(unchanged());  // while scanning
    QTest::mouseClick(f.widget<QPushButton>("cancelButton"), Qt::LeftButton);
    QVERIFY(f.window.viewModel().phase().isCancelled());
    scanner->open();
    f.window.scanThreads().joinAll();
    QTest::qWait(50);
    QVERIFY(!f.widget<QFrame>("scanPanel")->isVisible());
    QVERIFY(unchanged());  // after cancelling
    QCOMPARE(f.window.statusBar()->currentMessage(), QStringLiteral("Scan cancelled"));

    // A scan that finishes replaces it.
    f.window.scanFolder(qs(tree.root()));
    QVERIFY(scanner->waitAtGate());
    scanner->open();
    QTRY_VERIFY_WITH_TIMEOUT(f.window.shownTree() && f.window.shownTree()->root.url().path() == tree.root(),
                             30000);
    QCOMPARE(f.window.shownTree()->root.fileCount(), 1000);
    QCOMPARE(trailPaths(f.window), std::vector<std::string>{tree.root()});
  }

  // A folder of large files of its own and one small subfolder, scanned here
  // (files kept) and opened as a tree of folders only (as ostrel-scan saves
  // it): the subfolder's angle in the sunburst and its area in the treemap
  // are its share of the folder, and the folder's files take the rest.
  void aSubfolderBesideLargeFilesTakesOnlyItsShare() {
    TempTree disk;
    disk.file("movie.mkv", 3000000);
    disk.file("notes.txt", 200000);
    disk.file("sub/small.txt", 60000);
    TempTree files;
    const std::string saved = files.path("folders.json");
    const OstrelCore::DirectoryScanner foldersOnly(
        OstrelCore::ScanOptions{.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = false});
    OstrelCommon::writeTreeJSON(saved, foldersOnly.scanTree(OstrelCore::FileURL::directory(disk.root()),
                                                            OstrelCore::ScanCancellationToken(), {}));

    for (const bool scanned : {true, false}) {
      Fixture f;
      QVERIFY(f.show());
      if (scanned) {
        f.window.scanFolder(qs(disk.root()));
      } else {
        f.window.openSavedScan(qs(saved));
      }
      QVERIFY(QTest::qWaitFor(
          [&] { return f.window.shownTree() && !f.window.viewModel().phase().isScanning(); }, 30000));
      const ScanNode& root = f.window.shownTree()->root;
      QCOMPARE(root.url().path(), disk.root());
      QCOMPARE(root.children().size(), std::size_t{1});
      const ScanNode& sub = root.children()[0];
      const double share = static_cast<double>(sub.size()) / static_cast<double>(root.size());
      QVERIFY2(share > 0 && share < 0.05, qPrintable(QString::number(share)));
      // The folder's own items: its files one by one, or taken together.
      const auto isOwn = [&](const ChartItem& item) {
        return !item.isFolder() && item.node.url() == root.url();
      };
      const auto ownFiles = [&](const std::vector<ChartItem>& items) {
        return std::any_of(items.begin(), items.end(), [&](const ChartItem& item) {
          return isOwn(item) && (scanned ? item.isFile() && item.name == "movie.mkv"
                                         : item.kind == ChartItem::Kind::ownFiles);
        });
      };
      const auto isSub = [&](const ChartItem& item) { return item.isFolder() && item.node.name() == "sub"; };

      SunburstView& sunburst = *f.window.sunburstView();
      sunburst.prepare();
      const std::vector<ChartItem> slices = sunburst.drawnItems();
      QVERIFY(ownFiles(slices));
      double subTurn = -1;
      double firstLevelTurn = 0;
      for (std::size_t i = 0; i < slices.size(); ++i) {
        const auto [start, end] = sunburst.anglesOf(i);
        const double turn = (end - start) / (2 * std::numbers::pi);
        if (isSub(slices[i])) subTurn = turn;
        if (isSub(slices[i]) || isOwn(slices[i])) firstLevelTurn += turn;
      }
      QVERIFY2(std::abs(subTurn - share) < 1e-9, qPrintable(QString::number(subTurn)));
      QVERIFY2(std::abs(firstLevelTurn - 1) < 1e-9, qPrintable(QString::number(firstLevelTurn)));

      f.window.chartTabs()->setCurrentIndex(1);
      TreemapView& treemap = *f.window.treemapView();
      QTRY_VERIFY(treemap.isVisible() && treemap.width() > 100 && treemap.height() > 100);
      treemap.prepare();
      const std::vector<ChartItem> blocks = treemap.drawnItems();
      QVERIFY(ownFiles(blocks));
      const double whole = static_cast<double>(treemap.width()) * treemap.height();
      double subArea = -1;
      double firstLevelArea = 0;
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        const QRectF rect = treemap.itemRect(i);
        const double area = rect.width() * rect.height() / whole;
        if (isSub(blocks[i])) subArea = area;
        if (isSub(blocks[i]) || isOwn(blocks[i])) firstLevelArea += area;
      }
      QVERIFY2(std::abs(subArea - share) < 1e-9, qPrintable(QString::number(subArea)));
      QVERIFY2(std::abs(firstLevelArea - 1) < 1e-9, qPrintable(QString::number(firstLevelArea)));
    }
  }

  void aSavedScanOpensAndSavesAsTheToolWrites() {
    TempTree files;
    const ScanTree home = sampleHome();
    const std::string saved = files.path("home.json");
    OstrelCommon::writeTreeJSON(saved, home);  // as `ostrel-scan --tree-json` writes it

    Fixture f;
    QVERIFY(f.show());
    f.answer = qs(saved);
    f.action("openSavedScanAction")->trigger();
    QTRY_VERIFY(f.window.shownTree() == home);
    QCOMPARE(f.window.origin(), MainWindow::Origin::savedFile);
    QCOMPARE(f.window.childrenModel()->rowCount(), 9);  // and 12 files of its own
    QCOMPARE(cell(f.window, 0, ChildrenModel::kName), QStringLiteral("Видео"));

    // Saving writes the same bytes as the tool, here through Ctrl+S.
    f.answer = qs(files.path("again.json"));
    QTest::keyClick(&f.window, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(f.roles.size() == 2 && f.roles.back() == MainWindow::FileRole::saveScan);
    QCOMPARE(contentOf(files.path("again.json")), contentOf(saved));
    QCOMPARE(contentOf(saved), OstrelCore::encodeJSON(home));

    // The command line's path opens it too.
    f.adopt(smallTree());
    f.window.openPath(qs(saved));
    QTRY_VERIFY(f.window.shownTree() == home);
  }

  // A saved scan is read off the window's thread, with a panel and Cancel:
  // once cancelled, what the reading thread brings back is dropped.
  void openingASavedScanCanBeCancelled() {
    TempTree files;
    const std::string saved = files.path("home.json");
    OstrelCommon::writeTreeJSON(saved, sampleHome());
    Fixture f;
    QVERIFY(f.show());
    const ScanTree shown = smallTree();
    f.adopt(shown);

    f.window.openSavedScan(qs(saved));
    // The reading thread posts its tree to this thread, which has not looked
    // at its events yet.
    auto* panel = f.widget<QFrame>("openPanel");
    QVERIFY(panel != nullptr && panel->isVisible());
    QCOMPARE(f.widget<QLabel>("openLabel")->text(), qs("Opening " + saved + "…"));
    QTest::mouseClick(f.widget<QPushButton>("openCancelButton"), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    f.window.scanThreads().joinAll();
    QTest::qWait(50);  // whatever the thread posted has run
    QVERIFY(f.window.viewModel().phase().tree() != nullptr && *f.window.viewModel().phase().tree() == shown);
  }

  void anExportOfNcduOrGduOpensToo() {
    TempTree files;
    const std::string saved = files.path("home-ncdu.json");
    std::ofstream(saved) << R"([1,2,{"progname":"ncdu","progver":"1.18","timestamp":1},
[{"name":"/home/anna","asize":4096,"dsize":4096},
{"name":"notes.txt","asize":10,"dsize":4096},
[{"name":"Видео","asize":4096,"dsize":4096},{"name":"clip.mp4","asize":3000000,"dsize":3002368}],
[{"name":"docs","asize":4096,"dsize":4096},{"name":"a.txt","asize":10,"dsize":4096}]]]
)";
    Fixture f;
    QVERIFY(f.show());
    f.answer = qs(saved);
    f.action("openSavedScanAction")->trigger();
    QTRY_VERIFY(f.window.shownTree().has_value());
    const ScanTree tree = *f.window.shownTree();
    QCOMPARE(tree.root.size(), 4096 + 4096 + 4096 + 3002368 + 4096 + 4096);
    QVERIFY(f.window.viewModel().source() == OstrelCore::FileURL::directory("/home/anna"));
    QCOMPARE(f.window.origin(), MainWindow::Origin::savedFile);
    // The folders, the file beside them, and the root's own 4 KiB.
    QStringList names;
    for (int row = 0; row < f.window.childrenModel()->rowCount(); ++row)
      names << cell(f.window, row, ChildrenModel::kName);
    QCOMPARE(names, (QStringList{"Видео", "docs", "notes.txt", "The folder itself"}));
    // The charts draw the file in its folder: clip.mp4 is a video.
    f.window.zoomInto({tree.root.children()[0]});
    SunburstView& view = *f.window.sunburstView();
    view.prepare();
    QStringList legend;
    for (const LegendEntry& entry : view.legend()) legend << entry.text;
    QVERIFY2(legend.contains(QStringLiteral("Video")), qPrintable(legend.join(", ")));

    f.adopt(smallTree());
    f.window.openPath(qs(saved));
    QTRY_VERIFY(f.window.shownTree().has_value() && f.window.shownTree()->root.size() == tree.root.size());
  }

  void exportedCSVIsTheExportersText() {
    TempTree files;
    Fixture f;
    QVERIFY(f.show());
    const ScanTree home = sampleHome();
    f.adopt(home);
    f.answer = qs(files.path("home.csv"));
    QTest::keyClick(&f.window, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(f.roles.size() == 1 && f.roles.back() == MainWindow::FileRole::exportCSV);
    const std::string csv = contentOf(files.path("home.csv"));
    QCOMPARE(csv, OstrelCore::CSVExporter::exportTree(home));
    QVERIFY(csv.find("/home/anna/Видео") != std::string::npos);
  }

  // Every failure ends in a dialog that gives the reason, and the tree shown
  // before stays.
  void errorsShowADialogWithTheReason() {
    TempTree files;
    const std::string notJSON = files.path("notes.txt");
    std::ofstream(notJSON) << "these are notes";
    const std::string missingKey = files.path("partial.json");
    std::ofstream(missingKey)
        << R"({"root":{"url":"file:///x/","name":"x","isDirectory":true,"fileCount":1,)"
        << R"("children":[]},"result":{"totalBytes":0,"stats":{"files":0,"directories":1,)"
        << R"("bytes":0,"denied":0},"failures":[]}})";
    const std::string missingFolder = files.path("gone");
    files.dir("folder");
    const std::string truncatedExport = files.path("cut.json");
    std::ofstream(truncatedExport) << R"([1,2,{},[{"name":"/x"},{"name":"a")";
    // Nothing but a regular file is read: a FIFO may never get a writer, a
    // device may never end. Should the window wait for a FIFO all the same,
    // a writer comes after a while, so the test ends and fails.
    const std::string fifo = files.path("scan.fifo");
    QVERIFY(::mkfifo(fifo.c_str(), 0644) == 0);
    std::atomic<bool> done{false};
    std::thread unblocker([&] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      while (!done.load()) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });

    Fixture f;
    QVERIFY(f.show());
    const ScanTree shown = smallTree();
    f.adopt(shown);

    struct Case {
      const char* action;
      std::string answer;
      QString message;  // the whole text, or its start when `prefix`
      bool prefix;
    };
    const Case cases[] = {
        {"openSavedScanAction", missingFolder + "/a.json",
         qs("cannot read " + missingFolder + "/a.json: No such file or directory"), false},
        {"openSavedScanAction", files.path("folder"),
         qs("cannot read " + files.path("folder") + ": Is a directory"), false},
        {"openSavedScanAction", notJSON, qs("cannot decode " + notJSON + ": invalid JSON"), true},
        {"openSavedScanAction", fifo, qs("cannot read " + fifo + ": not a regular file"), false},
        {"openSavedScanAction", "/dev/null", qs("cannot read /dev/null: not a regular file"), false},
        {"openSavedScanAction", missingKey, qs("cannot decode " + missingKey + ": \"root.size\" is missing"),
         false},
        {"openSavedScanAction", truncatedExport,
         qs("cannot decode " + truncatedExport + ": byte 34 (/x): the file ends before the export does"),
         false},
        {"saveScanAction", missingFolder + "/a.json",
         qs("cannot write " + missingFolder + "/a.json: No such file or directory"), false},
        {"exportCSVAction", missingFolder + "/a.csv",
         qs("cannot write " + missingFolder + "/a.csv: No such file or directory"), false},
        {"openFolderAction", notJSON, qs("not a directory: " + notJSON), false},
    };
    for (const Case& c : cases) {
      f.answer = qs(c.answer);
      const QString text = messageBoxTextAfter([&] { f.action(c.action)->trigger(); });
      if (c.prefix) {
        QVERIFY2(text.startsWith(c.message), qPrintable(text));
      } else {
        QCOMPARE(text, c.message);
      }
      QVERIFY(f.window.shownTree() == shown);
    }
    done.store(true);
    unblocker.join();
  }

  void aFailedScanShowsADialogAndKeepsTheTreeShown() {
    TempTree tree;
    Fixture f([](const std::string&) { return std::make_shared<FailingScanner>(); });
    QVERIFY(f.show());
    const ScanTree shown = smallTree();
    f.adopt(shown);
    const QString text = messageBoxTextAfter([&] { f.window.scanFolder(qs(tree.root())); });
    QCOMPARE(text, QStringLiteral("The scan failed: the disk went away"));
    QVERIFY(f.window.viewModel().phase().failureDescription() != nullptr);
    QCOMPARE(f.window.statusBar()->currentMessage(), QStringLiteral("Scan failed"));
    QVERIFY(f.window.shownTree() == shown);
  }

  // A scanner that cannot be made is a failure with its reason, a failed
  // allocation's in words; the tree shown before stays.
  void aScannerThatCannotBeMadeSaysWhy() {
    TempTree tree;
    Fixture f(
        [](const std::string&) -> std::shared_ptr<const OstrelCore::ScanEngine> { throw std::bad_alloc(); });
    QVERIFY(f.show());
    const ScanTree shown = smallTree();
    f.adopt(shown);
    const QString text = messageBoxTextAfter([&] { f.window.scanFolder(qs(tree.root())); });
    QCOMPARE(text, qs("cannot scan " + tree.root() + ": out of memory"));
    QVERIFY(f.window.shownTree() == shown);
    QVERIFY(f.window.recentPaths().isEmpty());
  }

  void unreadableFoldersAreCountedAndListed() {
    Fixture f;
    QVERIFY(f.show());
    f.adopt(treeOf(folder("/srv", 0, 0, {folder("/srv/a", 0, 0), folder("/srv/b", 0, 0)}), 3,
                   {{.path = "/srv/a", .errorNumber = 13}, {.path = "/srv/b", .errorNumber = 2}}));
    QLabel& label = *f.widget<QLabel>("unreadableLabel");
    QVERIFY(label.isVisible());
    QCOMPARE(label.text(), QStringLiteral("2 unreadable folders"));
    QVERIFY(f.window.findChild<QDialog*>(QStringLiteral("unreadableDialog")) == nullptr);

    QTest::mouseClick(f.widget<QPushButton>("unreadableButton"), Qt::LeftButton);
    auto* dialog = f.window.findChild<QDialog*>(QStringLiteral("unreadableDialog"));
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QCOMPARE(dialog->findChild<QPlainTextEdit*>()->toPlainText(),
             QStringLiteral("/srv/a — Permission denied\n/srv/b — No such file or directory"));
    // The list says which ones.
    QCOMPARE(cell(f.window, 0, ChildrenModel::kName), QStringLiteral("a — unreadable"));
    QCOMPARE(cell(f.window, 1, ChildrenModel::kName), QStringLiteral("b — unreadable"));

    // A tree without failures hides the count.
    f.adopt(smallTree());
    QVERIFY(!label.isVisible());
  }

  // A folder that a real scan could not read (ostrel-scan, run as an
  // unprivileged user) is marked where the window shows it: its row says so,
  // and the folder above it is incomplete in the chart and in its description.
  void aRealUnreadableFolderIsMarkedInTheListAndTheChart() {
    TempTree disk;
    disk.file("open/a.txt", 40000);
    disk.file("open/shut/secret", 40000);
    disk.chmod("open/shut", 0700);  // root's: shut to everyone else
    TempTree files;
    files.dir("out");
    files.chmod("out", 0777);
    const std::string saved = files.path("out/tree.json");
    const OstrelTesting::ProgramOutcome run = OstrelTesting::runProgram(
        {.args = {OSTREL_SCAN_BINARY, disk.root(), "--tree-json", saved}, .unprivileged = true});
    QVERIFY2(run.status == 0, run.err.c_str());
    const ScanTree tree = OstrelCore::decodeScanTree(contentOf(saved));
    QCOMPARE(tree.result.stats.denied, 1);

    Fixture f;
    QVERIFY(f.show());
    f.adopt(tree);
    QCOMPARE(f.widget<QLabel>("unreadableLabel")->text(), QStringLiteral("1 unreadable folder"));
    const auto itemNamed = [](const std::vector<ChartItem>& items, std::string_view name) {
      const auto found = std::find_if(items.begin(), items.end(), [&](const ChartItem& item) {
        return item.isFolder() && item.node.name() == name;
      });
      return found == items.end() ? std::optional<ChartItem>() : std::optional<ChartItem>(*found);
    };
    f.window.sunburstView()->prepare();
    const std::vector<ChartItem> drawn = f.window.sunburstView()->drawnItems();
    // shut counts nothing, so it takes no room in the chart: open, which
    // holds it, is drawn incomplete.
    const std::optional<ChartItem> open = itemNamed(drawn, "open");
    QVERIFY(open);
    QVERIFY(!itemNamed(drawn, "shut"));
    QCOMPARE(open->unreadableInside, 1);
    QVERIFY(!open->unreadable);
    QVERIFY2(describeItem(*open).endsWith(QStringLiteral("incomplete: 1 unreadable folder")),
             qPrintable(describeItem(*open)));

    f.window.zoomInto({open->node});
    QStringList names;
    for (int row = 0; row < f.window.childrenModel()->rowCount(); ++row)
      names << cell(f.window, row, ChildrenModel::kName);
    QVERIFY2(names.contains(QStringLiteral("shut — unreadable")), qPrintable(names.join(", ")));
  }

  // Depth, chart, geometry, the list's order and the recent scans outlive
  // the window; the recent ones open again from the menu.
  void settingsOutliveTheWindow() {
    TempTree files;
    const std::string saved = files.path("home.json");
    OstrelCommon::writeTreeJSON(saved, sampleHome());
    const std::string scanned = files.dir("scanned");
    {
      Fixture f;
      QVERIFY(f.show());
      f.window.resize(830, 610);
      f.widget<QSpinBox>("depthBox")->setValue(8);
      f.action("treemapAction")->trigger();
      f.window.childrenTable()->horizontalHeader()->setSortIndicator(ChildrenModel::kName,
                                                                     Qt::AscendingOrder);
      f.window.scanFolder(qs(scanned));
      QTRY_VERIFY_WITH_TIMEOUT(f.window.shownTree().has_value(), 30000);
      f.window.openPath(qs(saved));  // read on a thread of its own
      QTRY_COMPARE(f.window.recentPaths(), (QStringList{qs(saved), qs(scanned)}));
    }
    Fixture f;
    QCOMPARE(f.widget<QSpinBox>("depthBox")->value(), 8);
    QCOMPARE(f.window.sunburstView()->depth(), 8);
    QCOMPARE(f.window.chartTabs()->currentIndex(), 1);
    QVERIFY(f.action("treemapAction")->isChecked());
    QCOMPARE(f.window.size(), QSize(830, 610));
    QCOMPARE(f.window.childrenModel()->sortColumn(), int{ChildrenModel::kName});
    QCOMPARE(f.window.childrenModel()->sortOrder(), Qt::AscendingOrder);
    QCOMPARE(f.window.recentPaths(), (QStringList{qs(saved), qs(scanned)}));

    auto* recent = f.window.findChild<QMenu*>(QStringLiteral("recentMenu"));
    QVERIFY(recent->isEnabled());
    QStringList entries;
    for (QAction* action : recent->actions()) entries << action->text();
    QCOMPARE(entries, (QStringList{qs(saved), qs(scanned), QString(), "&Clear List"}));
    recent->actions().at(0)->trigger();
    QTRY_COMPARE(f.window.origin(), MainWindow::Origin::savedFile);
    QCOMPARE(f.window.shownTree()->root.url().path(), std::string("/home/anna"));
    f.window.findChild<QAction*>(QStringLiteral("clearRecentAction"))->trigger();
    QVERIFY(f.window.recentPaths().isEmpty());
    QVERIFY(!recent->isEnabled());
    Fixture again;
    QVERIFY(again.window.recentPaths().isEmpty());
  }

  void helpShowsTheKeysAndAboutTheVersion() {
    Fixture f;
    QVERIFY(f.show());
    const QString keys = messageBoxTextAfter([&] { QTest::keyClick(&f.window, Qt::Key_F1); });
    for (const char* key : {"Ctrl+O", "Ctrl+Shift+O", "Esc", "Alt+Left", "F5", "Shift+Delete"}) {
      QVERIFY2(keys.contains(QLatin1String(key)), key);
    }
    const QString about = messageBoxTextAfter([&] { f.action("aboutAction")->trigger(); });
    QVERIFY2(about.contains(QStringLiteral("Ostrel ") + toQString(OstrelCore::version)), qPrintable(about));
  }

  // A folder or a saved scan dropped on the window opens; anything but a
  // local file is refused before the drop.
  void aDroppedFolderOrSavedScanOpens() {
    TempTree files;
    const std::string saved = files.path("home.json");
    OstrelCommon::writeTreeJSON(saved, sampleHome());
    files.file("dropped/a.bin", 5000);
    Fixture f;
    QVERIFY(f.show());
    const auto drop = [&](const QUrl& url) {
      QMimeData data;
      data.setUrls({url});
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&f.window, &enter);
      if (!enter.isAccepted()) return false;
      QDropEvent dropEvent(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&f.window, &dropEvent);
      return true;
    };
    QVERIFY(!drop(QUrl(QStringLiteral("https://example.org/home.json"))));
    QVERIFY(drop(QUrl::fromLocalFile(qs(saved))));
    QTRY_VERIFY(f.window.shownTree() == sampleHome());
    QVERIFY(drop(QUrl::fromLocalFile(qs(files.path("dropped")))));
    QTRY_VERIFY_WITH_TIMEOUT(
        f.window.shownTree() && f.window.shownTree()->root.url().path() == files.path("dropped"), 30000);
    QCOMPARE(f.window.shownTree()->root.fileCount(), 1);
  }

  // The window as the README shows it: not blank, the chart taking most of it.
  void screenshotShowsTheChart() {
    Fixture f;
    f.window.resize(960, 600);
    QVERIFY(f.show());
    f.adopt(sampleHomeWithFiles());
    SunburstView& view = *f.window.sunburstView();
    view.prepare();
    QTest::mouseMove(&view, sunburstPoint(view, 1, 60));  // something hovered, as in use
    QTRY_VERIFY(!f.widget<QLabel>("hoverLabel")->text().isEmpty());

    const QImage shot = f.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(QDir().mkpath(QStringLiteral(OSTREL_VIEW_OUTPUT_DIR)));
    QVERIFY(shot.save(QStringLiteral(OSTREL_VIEW_OUTPUT_DIR "/ostrel-view.png"), "PNG", 0));  // smallest

    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2) {
      for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
    }
    QVERIFY2(colours.size() > 100, qPrintable(QString::number(colours.size())));

    // The chart with its legend takes most of the window, and its rings most
    // of the square around them (a full disc is π/4 of it).
    const QWidget& chartSide = *f.window.chartTabs()->parentWidget();
    QVERIFY2(chartSide.width() * chartSide.height() > shot.width() * shot.height() / 2,
             qPrintable(QStringLiteral("%1x%2").arg(chartSide.width()).arg(chartSide.height())));
    QVERIFY(!f.window.legendView()->entries().empty());
    QVERIFY(!view.labels().empty());
    const QRect chart(view.mapTo(&f.window, QPoint(0, 0)), view.size());
    const QRgb background = shot.pixel(chart.topLeft() + QPoint(2, 2));
    const int side = std::min(chart.width(), chart.height());
    const QRect square(chart.center() - QPoint(side / 2, side / 2), QSize(side, side));
    int covered = 0;
    int all = 0;
    for (int y = square.top(); y <= square.bottom(); ++y) {
      for (int x = square.left(); x <= square.right(); ++x) {
        ++all;
        if (shot.pixel(x, y) != background) ++covered;
      }
    }
    QVERIFY2(covered > all * 6 / 10, qPrintable(QStringLiteral("%1 of %2").arg(covered).arg(all)));

    // The treemap fills its whole area.
    f.window.chartTabs()->setCurrentIndex(1);
    TreemapView& treemap = *f.window.treemapView();
    QVERIFY(QTest::qWaitForWindowExposed(&treemap));
    const QImage map = treemap.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(map.save(QStringLiteral(OSTREL_VIEW_OUTPUT_DIR "/ostrel-view-treemap.png")));
    const QRgb base = treemap.palette().color(QPalette::Base).rgb();
    covered = 0;
    for (int y = 0; y < map.height(); ++y) {
      for (int x = 0; x < map.width(); ++x) {
        if (map.pixel(x, y) != base) ++covered;
      }
    }
    QVERIFY2(covered > map.width() * map.height() * 9 / 10,
             qPrintable(QStringLiteral("%1 of %2").arg(covered).arg(map.width() * map.height())));
  }

  // A folder recorded in a real history, changed and scanned in the window,
  // then compared with its recorded scan through the chooser: the list has
  // the change column, sorted by change; the bar gives the folder's change
  // and what is gone; both charts colour by growth with the scale as legend.
  // Stopping puts everything back.
  void aScanIsComparedWithARecordedScan() {
    ChangedFolder disk;
    TempTree state;
    const std::string store = state.path("state/history.sqlite");
    const ScanTree older = scanNow(disk.disk.root());
    constexpr std::int64_t kStart = 1796083200;  // 2026-12-01
    std::int64_t olderID = 0;
    std::int64_t newerID = 0;
    {
      OstrelCore::ScanHistory history(store);
      olderID = history.record(older, {.host = "here", .startTime = kStart});
      (void)history.record(scanNow(state.root()),
                           {.host = "here", .startTime = kStart + 60});  // another folder
    }
    disk.change();
    {
      OstrelCore::ScanHistory history(store);
      newerID = history.record(scanNow(disk.disk.root()), {.host = "here", .startTime = kStart + 86400});
    }

    Fixture f;
    QVERIFY(f.show());
    f.window.setHistoryFile(store);
    QVERIFY(!f.action("compareAction")->isEnabled());  // nothing shown yet
    f.window.scanFolder(qs(disk.disk.root()));
    QTRY_VERIFY_WITH_TIMEOUT(f.window.shownTree().has_value(), 30000);
    const ScanTree newer = *f.window.shownTree();
    QVERIFY(f.window.childrenTable()->isColumnHidden(ChildrenModel::kChange));
    QVERIFY(!f.widget<QFrame>("comparisonBar")->isVisible());

    // The scans of this folder, newest first; the first one chosen.
    QStringList rows;
    QVERIFY(answerChooser([&] { f.action("compareAction")->trigger(); },
                          [&](HistoryChooser& chooser) {
                            rows = rowsOf(chooser);
                            chooser.findChild<QListWidget*>(QStringLiteral("historyList"))->setCurrentRow(1);
                            chooser.findChild<QPushButton*>(QStringLiteral("compareButton"))->click();
                          }));
    QCOMPARE(rows.size(), 2);
    QVERIFY2(rows[0].startsWith(QStringLiteral("Scan %1 — ").arg(newerID)), qPrintable(rows[0]));
    QCOMPARE(rows[1], QStringLiteral("Scan %1 — %2 — %3, %4")
                          .arg(QString::number(olderID), dateText(kStart), sizeText(older.root.size()),
                               filesText(older.root.fileCount())));
    QTRY_VERIFY(f.window.comparison() != nullptr);

    // The list: the change of each entry, sorted by change.
    QVERIFY(!f.window.childrenTable()->isColumnHidden(ChildrenModel::kChange));
    f.window.childrenTable()->horizontalHeader()->setSortIndicator(ChildrenModel::kChange,
                                                                   Qt::DescendingOrder);
    QStringList names;
    QStringList changes;
    for (int row = 0; row < f.window.childrenModel()->rowCount(); ++row) {
      names << cell(f.window, row, ChildrenModel::kName);
      changes << cell(f.window, row, ChildrenModel::kChange);
    }
    QCOMPARE(names, (QStringList{"grows", "fresh", "bit", "note.txt", "same", "shrinks"}));
    QCOMPARE(changes, (QStringList{"+" + sizeText(disk.delta("grows/a.bin")), "new",
                                   "+" + sizeText(disk.delta("bit/f.bin")), "new", "0 B",
                                   QStringLiteral("\u2212") + sizeText(-disk.delta("shrinks/b.bin"))}));
    QVERIFY(f.window.childrenModel()
                ->data(f.window.childrenModel()->index(1, ChildrenModel::kName), Qt::ToolTipRole)
                .toString()
                .endsWith(QStringLiteral("; new since the older scan")));

    // The bar: the root's change (it lost more than it gained), and the two entries that are gone.
    QVERIFY(newer.root.size() < older.root.size());
    const std::int64_t gone =
        OstrelCore::FolderBaseline::find(older.root, {"gone"})->size() + disk.before["loose.bin"];
    QVERIFY(f.widget<QFrame>("comparisonBar")->isVisible());
    QCOMPARE(
        f.widget<QLabel>("comparisonLabel")->text(),
        QStringLiteral("Compared with scan %1 of %2: %3 \u2212%4 (was %5, now %6); removed: 2 items (%7)")
            .arg(QString::number(olderID), dateText(kStart), qs(disk.disk.root()),
                 sizeText(older.root.size() - newer.root.size()), sizeText(older.root.size()),
                 sizeText(newer.root.size()), sizeText(gone)));
    // Zoomed into a new folder, the bar says so.
    f.window.zoomInto({*OstrelCore::FolderBaseline::find(newer.root, {"fresh"})});
    QCOMPARE(f.widget<QLabel>("comparisonLabel")->text(),
             QStringLiteral("Compared with scan %1 of %2: fresh is new")
                 .arg(QString::number(olderID), dateText(kStart)));
    QCOMPARE(cell(f.window, 0, ChildrenModel::kChange), QStringLiteral("new"));
    f.window.goBack();

    // The charts: colours by growth, the scale as legend.
    f.window.chartTabs()->setCurrentIndex(1);
    TreemapView& treemap = *f.window.treemapView();
    treemap.prepare();
    const struct {
      const char* name;
      Growth growth;
    } colours[] = {{"grows", Growth::grewMuch},
                   {"bit", Growth::grew},
                   {"shrinks", Growth::shrunkMuch},
                   {"fresh", Growth::isNew},
                   {"same", Growth::unchanged}};
    for (const auto& c : colours) QCOMPARE(treemapFill(treemap, qs(c.name)), growthColour(c.growth));
    QStringList legend;
    for (const LegendEntry& entry : f.window.legendView()->entries()) legend << entry.text;
    QCOMPARE(legend.size(), 8);
    QCOMPARE(legend.front(), QStringLiteral("Shrank by 50% or more"));
    QCOMPARE(legend.back(), QStringLiteral("New"));
    // For a look at it: build/dev/ostrel-view-output/ostrel-view-growth.png.
    f.window.chartTabs()->setCurrentIndex(0);
    QVERIFY(QDir().mkpath(QStringLiteral(OSTREL_VIEW_OUTPUT_DIR)));
    QVERIFY(f.window.grab().save(QStringLiteral(OSTREL_VIEW_OUTPUT_DIR "/ostrel-view-growth.png")));

    // A rescan keeps comparing; stopping ends it everywhere.
    f.window.scanFolder(qs(disk.disk.root()));
    QVERIFY(f.widget<QFrame>("scanPanel")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!f.widget<QFrame>("scanPanel")->isVisible(), 30000);
    QVERIFY(f.window.comparison() != nullptr && f.widget<QFrame>("comparisonBar")->isVisible());
    QCOMPARE(cell(f.window, 0, ChildrenModel::kChange), "+" + sizeText(disk.delta("grows/a.bin")));
    QTest::mouseClick(f.widget<QPushButton>("stopComparingButton"), Qt::LeftButton);
    QVERIFY(f.window.comparison() == nullptr);
    QVERIFY(!f.widget<QFrame>("comparisonBar")->isVisible());
    QVERIFY(f.window.childrenTable()->isColumnHidden(ChildrenModel::kChange));
    QCOMPARE(f.window.childrenModel()->sortColumn(), static_cast<int>(ChildrenModel::kSize));
    treemap.prepare();
    QVERIFY(treemapFill(treemap, QStringLiteral("grows")) != growthColour(Growth::grewMuch));
    QVERIFY(!f.action("stopComparingAction")->isEnabled());
  }

  // An older scan that cannot be had ends in a dialog with the reason, and
  // the comparison stays as it was; a history that is not there is not made.
  // A saved scan of another folder is compared all the same, with a warning.
  void comparingFailsClearly() {
    TempTree files;
    const std::string damaged = files.path("damaged.sqlite");
    std::ofstream(damaged) << std::string(4096, 'x');
    const std::string missingStore = files.path("none/history.sqlite");
    const std::string store = files.path("history.sqlite");
    (void)OstrelCore::ScanHistory(store).record(smallTree(), {.host = "here", .startTime = 1796083200});
    files.dir("folder");
    const std::string notJSON = files.path("notes.txt");
    std::ofstream(notJSON) << "these are notes";

    Fixture f;
    QVERIFY(f.show());
    const ScanTree shown = smallTree();
    f.adopt(shown);
    QTRY_VERIFY(f.window.shownTree().has_value());
    struct Case {
      std::string history;
      QString older;
      QString message;  // the start of it
    };
    const Case cases[] = {
        {store, qs(files.path("gone.json")),
         qs("Cannot compare: cannot read " + files.path("gone.json") + ": No such file or directory")},
        {store, qs(files.path("folder")), qs("Cannot compare: cannot read " + files.path("folder") + ":")},
        {store, qs(notJSON), qs("Cannot compare: cannot decode " + notJSON + ": invalid JSON")},
        {store, QStringLiteral("7"), qs("Cannot compare: history " + store + " holds no scan 7")},
        {missingStore, QStringLiteral("1"),
         qs("Cannot compare: history " + missingStore + " holds no scan 1")},
        {damaged, QStringLiteral("1"),
         qs("Cannot compare: history " + damaged + " is damaged or not a history of ostrel")},
    };
    for (const Case& c : cases) {
      f.window.setHistoryFile(c.history);
      const QString text = messageBoxTextAfter([&] { f.window.compareWith(c.older); });
      QVERIFY2(text.startsWith(c.message), qPrintable(text));
      QVERIFY(f.window.comparison() == nullptr);
      QVERIFY(f.window.shownTree() == shown);
    }
    QVERIFY(!std::filesystem::exists(missingStore));

    // The chooser says why it lists nothing, and makes no history either.
    for (const std::string& history : {missingStore, damaged}) {
      f.window.setHistoryFile(history);
      QString note;
      QVERIFY(answerChooser(
          [&] { f.action("compareAction")->trigger(); },
          [&](HistoryChooser& chooser) {
            QVERIFY(rowsOf(chooser).isEmpty());
            note = chooser.findChild<QLabel*>(QStringLiteral("historyNote"))->text();
            QVERIFY(!chooser.findChild<QPushButton*>(QStringLiteral("compareButton"))->isEnabled());
          }));
      QVERIFY2(note.contains(qs(history)), qPrintable(note));
    }
    QVERIFY(!std::filesystem::exists(missingStore));

    // A saved scan of /home/anna, asked for through the chooser, compared with /data.
    const std::string other = files.path("home.json");
    OstrelCommon::writeTreeJSON(other, sampleHome());
    f.window.setHistoryFile(store);
    f.answer = qs(other);
    QVERIFY(answerChooser([&] { f.action("compareAction")->trigger(); },
                          [&](HistoryChooser& chooser) {
                            QCOMPARE(rowsOf(chooser).size(), 1);  // the recorded scan of /data
                            chooser.findChild<QPushButton*>(QStringLiteral("savedScanFileButton"))->click();
                          }));
    QCOMPARE(f.roles.back(), MainWindow::FileRole::compareWith);
    QTRY_VERIFY(f.window.comparison() != nullptr);
    // Its root is matched with /data: what /data holds is new, and what /home/anna held is gone.
    const QString bar = f.widget<QLabel>("comparisonLabel")->text();
    const ScanTree home = sampleHome();
    QCOMPARE(bar, qs("Compared with " + other + ": /data ") + QStringLiteral("\u2212") +
                      sizeText(home.root.size() - shown.root.size()) +
                      QStringLiteral(" (was %1, now %2); removed: %3 (%1). ")
                          .arg(sizeText(home.root.size()), sizeText(shown.root.size()),
                               countText(static_cast<std::int64_t>(home.root.children().size()), kItems)) +
                      QStringLiteral(
                          "Beware: the older scan is of another folder, /home/anna; entries are matched "
                          "by their places below the two."));
    QCOMPARE(cell(f.window, 0, ChildrenModel::kChange), QStringLiteral("new"));
  }

  void theCommandLineNamesTheOlderScan() {
    struct Case {
      QStringList args;
      std::optional<QString> path;
      std::optional<QString> diff;
      std::optional<std::string> history;
      QString error;
    };
    const Case cases[] = {
        {{"--diff", "3", "/srv"}, "/srv", "3", std::nullopt, ""},
        {{"/srv", "--diff=old.json", "--history", "~/h.sqlite"}, "/srv", "old.json", "~/h.sqlite", ""},
        {{"--history=h.sqlite", "--diff", "-"}, std::nullopt, "-", "h.sqlite", ""},
        {{"--diff"}, std::nullopt, std::nullopt, std::nullopt, "option --diff needs a value"},
        {{"--diff="}, std::nullopt, std::nullopt, std::nullopt, "option --diff needs a value"},
        {{"a", "b"}, std::nullopt, std::nullopt, std::nullopt, "one folder or saved scan at most"},
        {{"--record"}, std::nullopt, std::nullopt, std::nullopt, "unknown option --record"},
    };
    for (const Case& c : cases) {
      const ViewerRequest request = parseViewerCommandLine(c.args);
      QCOMPARE(request.error, c.error);
      if (!c.error.isEmpty()) continue;
      QCOMPARE(request.path, c.path);
      QCOMPARE(request.diff, c.diff);
      QCOMPARE(request.history, c.history);
    }
  }

  void benchmarkModeReportsEachStep() {
    TempTree files;
    const std::string saved = files.path("home.json");
    OstrelCommon::writeTreeJSON(saved, sampleHome());
    const std::string report = files.path("report.txt");
    std::FILE* out = std::fopen(report.c_str(), "w");
    QVERIFY(out != nullptr);
    QCOMPARE(runOpenBenchmark(qs(saved), out), 0);
    std::fclose(out);
    const std::string text = contentOf(report);
    for (const char* step :
         {"read ", "decode ", "adopt ", "sunburst frame ", "open and draw ", "hover ", "treemap frame "}) {
      QVERIFY2(text.find(step) != std::string::npos, step);
    }
    QVERIFY2(text.find("layouts during hover: 0)") != std::string::npos, text.c_str());
    QCOMPARE(runOpenBenchmark(qs(files.path("missing.json")), stdout), 1);
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::MainWindowTest)
#include "MainWindowTest.moc"
