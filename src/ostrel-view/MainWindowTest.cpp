/*
 * Qt Test suite for MainWindow. Each slot makes a Fixture, shows the window, then adopts a
 * prepared tree or scans and reads real temporary folders and files. It drives the window with
 * mouse, keys, actions and drag-and-drop, finding widgets by their objectNames. Settings live in a
 * TemporarySettings store, and init clears them before every slot, so no test sees another's
 * depth, chart or recent list. Scans and reads run on threads, so results are awaited with QTRY or
 * qWaitFor, up to 30 seconds for real disks.
 */
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "ChildrenModel.h"
#include "DiskUsage.h"
#include "MainWindow.h"
#include "OstrelCore/CSVExporter.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/Version.h"
#include "OutputFile.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "ViewerTesting.h"
#include "ViewerText.h"
#include "WindowTesting.h"
#include "charts/ChartTesting.h"
#include "charts/LegendView.h"
#include "charts/SunburstView.h"
#include "charts/TreemapView.h"

namespace OstrelView {

using namespace OstrelViewTesting;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
using OstrelTesting::TempTree;

class MainWindowTest : public QObject {
  Q_OBJECT

  TemporarySettings settings_;
  // The window's texts are compared in English, such as "2 unreadable folders" and "&Clear List".
  ScopedLocale english_{QLocale::English};

 private slots:
  // Every test starts from no settings.
  void init() { QSettings(QStringLiteral("Ostrel"), QStringLiteral("ostrel-view")).clear(); }

  // Hover, click and back through the sunburst, the breadcrumb and the treemap, all on one small
  // tree.
  void hoverShowsTheSegmentAndClicksZoomInAndBackReturns() {
    Fixture f;
    QVERIFY(f.show());
    f.adopt(smallTree());
    SunburstView& view = *f.window.sunburstView();
    view.prepare();
    QLabel& hover = *f.widget<QLabel>("hoverLabel");

    // sunburstPoint takes a ring and an angle in degrees. Here ring 2 at 30° lands in inner and
    // ring 1 at 200° in small.
    QTest::mouseMove(&view, sunburstPoint(view, 2, 30));
    QTRY_COMPARE(hover.text(), QStringLiteral("/data/big/inner — 1.5 MiB, 2 files"));
    QTest::mouseMove(&view, sunburstPoint(view, 1, 200));
    QTRY_COMPARE(hover.text(), QStringLiteral("/data/small — 1 MiB, 1 file"));

    // Clicking inner makes it the centre; the breadcrumb shows the way there.
    QTest::mouseClick(&view, Qt::LeftButton, {}, sunburstPoint(view, 2, 30));
    // Zooming puts the whole way from root to inner in the trail, and both charts take the same
    // centre.
    QCOMPARE(trailPaths(f.window), (std::vector<std::string>{"/data", "/data/big", "/data/big/inner"}));
    QCOMPARE(view.centre()->url().path(), std::string("/data/big/inner"));
    QCOMPARE(f.window.treemapView()->centre()->url().path(), std::string("/data/big/inner"));
    QStringList crumbs;
    for (QToolButton* button : f.widget<QWidget>("breadcrumb")->findChildren<QToolButton*>())
      crumbs << button->text();
    // The root crumb shows its full path, the others only their names.
    QCOMPARE(crumbs, (QStringList{"/data", "big", "inner"}));
    QVERIFY(f.action("backAction")->isEnabled());

    // Back with the keyboard, then with the breadcrumb's root.
    QTest::keyClick(&f.window, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(trailPaths(f.window), (std::vector<std::string>{"/data", "/data/big"}));
    QCOMPARE(f.window.childrenModel()->rowCount(), 2);  // inner and big's own files
    // The first crumb is the root; clicking it jumps straight back, leaving nothing to go back to.
    f.widget<QWidget>("breadcrumb")->findChildren<QToolButton*>().at(0)->click();
    QCOMPARE(trailPaths(f.window), std::vector<std::string>{"/data"});
    QVERIFY(!f.action("backAction")->isEnabled());

    // The treemap zooms the same way; clicking the sunburst's centre goes up.
    f.window.chartTabs()->setCurrentIndex(1);
    TreemapView& treemap = *f.window.treemapView();
    // The treemap's tab was hidden, so it must be exposed at a real size before prepare lays it
    // out.
    QVERIFY(QTest::qWaitForWindowExposed(&treemap));
    treemap.prepare();
    const QPoint inSmall(treemap.width() - 3, treemap.height() / 2);  // small is the last strip
    QTest::mouseMove(&treemap, inSmall);
    QTRY_COMPARE(hover.text(), QStringLiteral("/data/small — 1 MiB, 1 file"));
    QTest::mouseClick(&treemap, Qt::LeftButton, {}, inSmall);
    QCOMPARE(trailPaths(f.window), (std::vector<std::string>{"/data", "/data/small"}));
    f.window.chartTabs()->setCurrentIndex(0);
    view.prepare();
    // Clicking the sunburst's centre goes up one level: from small back to the root.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.chartCentre().toPoint());
    QCOMPARE(trailPaths(f.window), std::vector<std::string>{"/data"});
  }

  // A folder of large files of its own and one small subfolder, scanned here
  // (files kept) and opened as a tree of folders only (as ostrel-scan saves
  // it): the subfolder's angle in the sunburst and its area in the treemap
  // are its share of the folder, and the folder's files (and its own blocks,
  // where they are counted) take the rest; only what is thinner than a pixel
  // is not drawn.
  void aSubfolderBesideLargeFilesTakesOnlyItsShare() {
    // Own files of 3,000,000 and 200,000 bytes against 60,000 in sub give sub about 60000/3260000
    // ≈ 0.018 of the folder. Allocated sizes differ from these byte counts, hence the looser bound
    // of 0.05.
    TempTree disk;
    disk.file("movie.mkv", 3000000);
    disk.file("notes.txt", 200000);
    disk.file("sub/small.txt", 60000);
    TempTree files;
    const std::string saved = files.path("folders.json");
    // Scanned without files, so in the saved tree the folder's own files appear as one ownFiles
    // item.
    const OstrelCore::DirectoryScanner foldersOnly(
        OstrelCore::ScanOptions{.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = false});
    OstrelCommon::writeTreeJSON(saved, foldersOnly.scanTree(OstrelCore::FileURL::directory(disk.root()),
                                                            OstrelCore::ScanCancellationToken(), {}));

    // The same checks run on the live scan (files kept, so movie.mkv is an item of its own) and on
    // the saved folders-only tree.
    for (const bool scanned : {true, false}) {
      Fixture f;
      QVERIFY(f.show());
      if (scanned) {
        f.window.scanFolder(qs(disk.root()));
      } else {
        f.window.openSavedScan(qs(saved));
      }
      // Waits until a tree is shown and the scan phase is over.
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
      const auto shareOf = [&](const ChartItem& item) {
        return static_cast<double>(item.size) / static_cast<double>(root.size());
      };
      double subTurn = -1;
      double firstLevelTurn = 0;
      for (std::size_t i = 0; i < slices.size(); ++i) {
        const auto [start, end] = sunburst.anglesOf(i);
        // The slice's fraction of a full circle.
        const double turn = (end - start) / (2 * std::numbers::pi);
        if (isSub(slices[i])) subTurn = turn;
        if (!isSub(slices[i]) && !isOwn(slices[i])) continue;
        // Each first-level slice, sub or the folder's own items, spans exactly its size's share of
        // the root, within 1e-9.
        QVERIFY2(std::abs(turn - shareOf(slices[i])) < 1e-9, qPrintable(slices[i].displayName()));
        firstLevelTurn += turn;
      }
      QVERIFY2(std::abs(subTurn - share) < 1e-9, qPrintable(QString::number(subTurn)));
      // Less than a pixel of the outer ring's edge is left undrawn.
      const double outerEdge =
          sunburst.innerRadius() + static_cast<double>(sunburst.ringCount()) * sunburst.ringWidth();
      // The undrawn part of the turn must be under one pixel of the outer circumference. Example:
      // an outer edge at 300 px is a circumference of about 1885 px, so less than about 0.00053 of
      // a turn may be missing.
      QVERIFY2(1 - firstLevelTurn < 1 / (2 * std::numbers::pi * outerEdge),
               qPrintable(QString::number(firstLevelTurn)));

      f.window.chartTabs()->setCurrentIndex(1);
      TreemapView& treemap = *f.window.treemapView();
      // Waits until the tab shows the treemap at a usable size.
      QTRY_VERIFY(treemap.isVisible() && treemap.width() > 100 && treemap.height() > 100);
      treemap.prepare();
      const std::vector<ChartItem> blocks = treemap.drawnItems();
      QVERIFY(ownFiles(blocks));
      const double whole = static_cast<double>(treemap.width()) * treemap.height();
      double subArea = -1;
      double firstLevelArea = 0;
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        const QRectF rect = treemap.itemRect(i);
        // The block's fraction of the whole treemap area.
        const double area = rect.width() * rect.height() / whole;
        if (isSub(blocks[i])) subArea = area;
        if (!isSub(blocks[i]) && !isOwn(blocks[i])) continue;
        QVERIFY2(std::abs(area - shareOf(blocks[i])) < 1e-9, qPrintable(blocks[i].displayName()));
        firstLevelArea += area;
      }
      QVERIFY2(std::abs(subArea - share) < 1e-9, qPrintable(QString::number(subArea)));
      // A strip thinner than a pixel is all that is left undrawn.
      QVERIFY2(1 - firstLevelArea < 1 / std::min<double>(treemap.width(), treemap.height()),
               qPrintable(QString::number(firstLevelArea)));
    }
  }

  // Where sizes overlap (a file linked from two folders counts in both), the
  // list gains the shared column beside the size, and the hover line says how
  // much of the folder is also linked outside it; a folder without links has
  // no such column, and a list sorted by it goes back to size.
  void overlappingSizesShowWhereTheyAreShared() {
    TempTree disk;
    // k.bin's allocated size, the amount shared once the file is hard-linked into victimdir and
    // counted in both folders.
    const std::int64_t linked = OstrelTesting::allocatedSize(disk.file("keep/k.bin", 2'000'000));
    disk.hardLink("keep/k.bin", "victimdir/hardlink-to-k");
    disk.file("plain/p.bin", 100'000);
    Fixture f;
    QVERIFY(f.show());
    f.window.scanFolder(qs(disk.root()));
    QVERIFY(QTest::qWaitFor(
        [&] { return f.window.shownTree() && !f.window.viewModel().phase().isScanning(); }, 30000));
    QTableView& table = *f.window.childrenTable();
    QHeaderView& header = *table.horizontalHeader();
    // The root holds links, so the shared column is visible and sits right after the size column.
    QVERIFY(!table.isColumnHidden(ChildrenModel::kShared));
    QCOMPARE(header.visualIndex(ChildrenModel::kShared), header.visualIndex(ChildrenModel::kSize) + 1);

    SunburstView& view = *f.window.sunburstView();
    view.prepare();
    const std::vector<ChartItem> drawn = view.drawnItems();
    const auto keep = std::find_if(drawn.begin(), drawn.end(), [](const ChartItem& item) {
      return item.isFolder() && item.node.name() == "keep";
    });
    QVERIFY(keep != drawn.end());
    const auto [start, end] = view.anglesOf(static_cast<std::size_t>(keep - drawn.begin()));
    // Points at the middle of keep's slice in ring 1, converting radians to degrees.
    QTest::mouseMove(&view, sunburstPoint(view, 1, (start + end) / 2 * 180 / std::numbers::pi));
    QTRY_VERIFY(f.widget<QLabel>("hoverLabel")
                    ->text()
                    .startsWith(qs(disk.path("keep")) + QStringLiteral(" — ") +
                                sizeText(OstrelTesting::du(disk.path("keep"))) + QStringLiteral(", 1 file, ") +
                                sizeText(linked) + QStringLiteral(" of it also linked outside")));

    // Sorted by the shared column, then zoomed into plain, which has no links: the column hides
    // and the order falls back to size.
    header.setSortIndicator(ChildrenModel::kShared, Qt::DescendingOrder);
    f.window.zoomInto({*std::find_if(f.window.shownTree()->root.children().begin(),
                                     f.window.shownTree()->root.children().end(),
                                     [](const ScanNode& node) { return node.name() == "plain"; })});
    QVERIFY(table.isColumnHidden(ChildrenModel::kShared));
    QCOMPARE(f.window.childrenModel()->sortColumn(), static_cast<int>(ChildrenModel::kSize));
    f.window.goBack();
    // Back at the root, the column returns.
    QVERIFY(!table.isColumnHidden(ChildrenModel::kShared));
  }

  void exportedCSVIsTheExportersText() {
    TempTree files;
    Fixture f;
    QVERIFY(f.show());
    const ScanTree home = sampleHome();
    f.adopt(home);
    // The test relies on the fixture returning answer whenever the window asks for a file, and
    // recording each role asked in roles.
    f.answer = qs(files.path("home.csv"));
    QTest::keyClick(&f.window, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(f.roles.size() == 1 && f.roles.back() == MainWindow::FileRole::exportCSV);
    const std::string csv = contentOf(files.path("home.csv"));
    // Byte for byte the exporter's text, and a non-ASCII folder name survives the write.
    QCOMPARE(csv, OstrelCore::CSVExporter::exportTree(home));
    QVERIFY(csv.find("/home/anna/Видео") != std::string::npos);
  }

  void unreadableFoldersAreCountedAndListed() {
    Fixture f;
    QVERIFY(f.show());
    // Two failures recorded, one for each subfolder, each with an error number.
    f.adopt(treeOf(folder("/srv", 0, 0, {folder("/srv/a", 0, 0), folder("/srv/b", 0, 0)}), 3,
                   {{.path = "/srv/a", .errorNumber = 13}, {.path = "/srv/b", .errorNumber = 2}}));
    QLabel& label = *f.widget<QLabel>("unreadableLabel");
    QVERIFY(label.isVisible());
    QCOMPARE(label.text(), QStringLiteral("2 unreadable folders"));
    // The list dialog does not exist until it is asked for.
    QVERIFY(f.window.findChild<QDialog*>(QStringLiteral("unreadableDialog")) == nullptr);

    QTest::mouseClick(f.widget<QPushButton>("unreadableButton"), Qt::LeftButton);
    auto* dialog = f.window.findChild<QDialog*>(QStringLiteral("unreadableDialog"));
    QVERIFY(dialog != nullptr && dialog->isVisible());
    // One line per failure: the path, a dash, and the system's message for its error number.
    QCOMPARE(dialog->findChild<QPlainTextEdit*>()->toPlainText(),
             QStringLiteral("/srv/a — Permission denied\n/srv/b — No such file or directory"));
    // The list says which ones.
    QCOMPARE(cell(f.window, 0, ChildrenModel::kName), QStringLiteral("a — unreadable"));
    QCOMPARE(cell(f.window, 1, ChildrenModel::kName), QStringLiteral("b — unreadable"));

    // A tree without failures hides the count.
    f.adopt(smallTree());
    // Adopting another tree recomputes the summary and hides the count.
    QVERIFY(!label.isVisible());
  }

  // A folder that a real scan could not read (ostrel-scan, run as an
  // unprivileged user) is marked where the window shows it: its row says so,
  // and the folder above it is incomplete in the chart and in its description.
  void aRealUnreadableFolderIsMarkedInTheListAndTheChart() {
    TempTree disk;
    disk.file("open/a.txt", 40000);
    disk.file("open/shut/secret", 40000);
    // Mode 0700 shuts the folder to everyone but its owner, so the unprivileged scan below is
    // denied it.
    disk.chmod("open/shut", 0700);  // root's: shut to everyone else
    TempTree files;
    files.dir("out");
    // Writable by everyone, so the unprivileged scanner can write its output there.
    files.chmod("out", 0777);
    const std::string saved = files.path("out/tree.json");
    const OstrelTesting::ProgramOutcome run = OstrelTesting::runProgram(
        {.args = {OSTREL_SCAN_BINARY, disk.root(), "--tree-json", saved}, .unprivileged = true});
    QVERIFY2(run.status == 0, run.err.c_str());
    const ScanTree tree = OstrelCore::decodeScanTree(contentOf(saved));
    // Exactly one folder was denied in the saved scan.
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
    // shut counts nothing, so no slice is drawn for it. open, which holds it, carries the count of
    // unreadable folders inside it.
    QVERIFY(!itemNamed(drawn, "shut"));
    QCOMPARE(open->unreadableInside, 1);
    QVERIFY(!open->unreadable);
    QVERIFY2(describeItem(*open).endsWith(QStringLiteral("incomplete: 1 unreadable folder")),
             qPrintable(describeItem(*open)));

    // Zoomed into open, the denied folder still appears in the list, marked unreadable.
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
      // This first window lives only inside the block; its destruction saves the settings the
      // second window reads.
      Fixture f;
      QVERIFY(f.show());
      // Compared exactly after the second window restores its geometry.
      f.window.resize(830, 610);
      f.widget<QSpinBox>("depthBox")->setValue(8);
      f.action("treemapAction")->trigger();
      f.window.childrenTable()->horizontalHeader()->setSortIndicator(ChildrenModel::kName,
                                                                     Qt::AscendingOrder);
      // Scanned first, then the saved file opened, so the saved one ends up first: addRecent puts
      // the newest at the front.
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
    // The separator's text is empty; Clear List keeps its mnemonic.
    QCOMPARE(entries, (QStringList{qs(saved), qs(scanned), QString(), "&Clear List"}));
    recent->actions().at(0)->trigger();
    // The menu entry reads the file, so the origin becomes savedFile.
    QTRY_COMPARE(f.window.origin(), MainWindow::Origin::savedFile);
    QCOMPARE(f.window.shownTree()->root.url().path(), std::string("/home/anna"));
    f.window.findChild<QAction*>(QStringLiteral("clearRecentAction"))->trigger();
    QVERIFY(f.window.recentPaths().isEmpty());
    QVERIFY(!recent->isEnabled());
    // A new window sees the empty list, since Clear List writes it at once.
    Fixture again;
    QVERIFY(again.window.recentPaths().isEmpty());
  }

  void helpShowsTheKeysAndAboutTheVersion() {
    Fixture f;
    QVERIFY(f.show());
    // F1 is the Keys action's HelpContents key; messageBoxTextAfter collects the text of the box
    // the call opens.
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
    // Sends enter, then drop, as a real drag would. Returns false when the window refuses at
    // enter, and then no drop is sent.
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
    // A remote URL is refused before any drop.
    QVERIFY(!drop(QUrl(QStringLiteral("https://example.org/home.json"))));
    QVERIFY(drop(QUrl::fromLocalFile(qs(saved))));
    // The dropped saved scan opens as the same tree that was written.
    QTRY_VERIFY(f.window.shownTree() == sampleHome());
    // A dropped folder is scanned; its root path and its single file show that.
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

    // RGB32, so pixels compare as plain RGB values.
    const QImage shot = f.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(QDir().mkpath(QStringLiteral(OSTREL_VIEW_OUTPUT_DIR)));
    QVERIFY(shot.save(QStringLiteral(OSTREL_VIEW_OUTPUT_DIR "/ostrel-view.png"), "PNG", 0));  // smallest

    // Every second pixel in each direction is sampled; more than 100 distinct colours means drawn
    // content, not a blank window.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2) {
      for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
    }
    QVERIFY2(colours.size() > 100, qPrintable(QString::number(colours.size())));

    // The chart with its legend takes most of the window, and its rings most
    // of the square around them (a full disc is π/4 of it).
    const QWidget& chartSide = *f.window.chartTabs()->parentWidget();
    // The chart side must take more than half of the window's area.
    QVERIFY2(chartSide.width() * chartSide.height() > shot.width() * shot.height() / 2,
             qPrintable(QStringLiteral("%1x%2").arg(chartSide.width()).arg(chartSide.height())));
    QVERIFY(!f.window.legendView()->entries().empty());
    QVERIFY(!view.labels().empty());
    const QRect chart(view.mapTo(&f.window, QPoint(0, 0)), view.size());
    // The background is sampled 2 pixels into the chart's top-left corner, outside the rings.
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
    // More than 60% of the square must differ from the background; a full disc would cover about
    // 78.5% (π/4).
    QVERIFY2(covered > all * 6 / 10, qPrintable(QStringLiteral("%1 of %2").arg(covered).arg(all)));

    // The treemap fills its whole area.
    f.window.chartTabs()->setCurrentIndex(1);
    TreemapView& treemap = *f.window.treemapView();
    QVERIFY(QTest::qWaitForWindowExposed(&treemap));
    const QImage map = treemap.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(map.save(QStringLiteral(OSTREL_VIEW_OUTPUT_DIR "/ostrel-view-treemap.png")));
    // The treemap's empty area is the palette's Base colour; more than 90% of its pixels must
    // differ from it.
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
};

}  // namespace OstrelView

// QTEST_MAIN creates the application and runs each private slot, with init before each one. The
// moc include is needed because the QObject class is defined in this .cpp.
QTEST_MAIN(OstrelView::MainWindowTest)
#include "MainWindowTest.moc"
