#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>

#include "ChildrenModel.h"
#include "DiskUsage.h"
#include "MainWindow.h"
#include "OutputFile.h"
#include "TempTree.h"
#include "TreeLoader.h"
#include "ViewerTesting.h"
#include "ViewerText.h"
#include "WindowTesting.h"
#include "charts/LegendView.h"
#include "charts/SunburstView.h"

namespace OstrelView {

using namespace OstrelViewTesting;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
using OstrelTesting::TempTree;

class TreeLoaderTest : public QObject {
  Q_OBJECT

  TemporarySettings settings_;
  ScopedLocale english_{QLocale::English};

 private slots:
  // Every test starts from no settings.
  void init() { QSettings(QStringLiteral("Ostrel"), QStringLiteral("ostrel-view")).clear(); }

  void scansAFolderToTheFinishedPhase() {
    TempTree tree;
    tree.file("photos/2023/a.jpg", 300000);
    tree.file("docs/x.txt", 20000);
    tree.file("docs/old/y.txt", 5000);
    const std::string loose = tree.file("loose.bin", 1000);
    // What du says: every inode's blocks, the folders' own too.
    const std::int64_t total = OstrelTesting::du(tree.root());
    const std::int64_t photos = OstrelTesting::du(tree.path("photos"));
    const std::int64_t docs = OstrelTesting::du(tree.path("docs"));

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
    // folders, and the file beside them (the window's scans keep files); the
    // folder's own blocks are no row.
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

  // A saved scan being read is dropped when another one is opened, or a
  // folder scanned: what it brings back is never shown nor kept as recent.
  void aNewerOpeningDropsOneBeingRead() {
    TempTree files;
    const std::string home = files.path("home.json");
    OstrelCommon::writeTreeJSON(home, sampleHome());
    const std::string data = files.path("data.json");
    OstrelCommon::writeTreeJSON(data, smallTree());
    const std::string folder = files.dir("scanned");
    Fixture f;
    QVERIFY(f.show());

    f.window.openSavedScan(qs(home));
    f.window.openSavedScan(qs(data));
    f.window.scanThreads().joinAll();
    QTRY_VERIFY(f.window.shownTree() == smallTree());
    QTest::qWait(50);  // whatever the threads posted has run
    QVERIFY(f.window.shownTree() == smallTree());
    QCOMPARE(f.window.recentPaths(), QStringList{qs(data)});

    f.window.openSavedScan(qs(home));
    f.window.scanFolder(qs(folder));
    QVERIFY(!f.widget<QFrame>("openPanel")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(f.window.shownTree() && f.window.shownTree()->root.url().path() == folder,
                             30000);
    f.window.scanThreads().joinAll();
    QTest::qWait(50);
    QCOMPARE(f.window.shownTree()->root.url().path(), folder);
    QCOMPARE(f.window.recentPaths(), (QStringList{qs(folder), qs(data)}));
  }

  // A window closed while it scans and reads waits for its threads, and
  // nothing they bring back reaches it.
  void aWindowClosedWhileReadingGoesQuietly() {
    TempTree files;
    const std::string home = files.path("home.json");
    OstrelCommon::writeTreeJSON(home, sampleHomeWithFiles());
    files.file("scanned/a.bin", 5000);
    for (int i = 0; i < 3; ++i) {
      Fixture f;
      QVERIFY(f.show());
      f.window.scanFolder(qs(files.path("scanned")));
      f.window.openSavedScan(qs(home));
      f.window.compareWith(qs(home));
      if (i > 0) QTest::qWait(i * 5);
    }
    QTest::qWait(50);
  }

  // A folder given as a symbolic link to one is scanned through the link,
  // as du -H counts it, and the status bar says where the link leads; the
  // same tree opened as a saved scan names its root only.
  void aRootGivenAsALinkSaysWhereItLeads() {
    TempTree files;
    files.file("real/a.bin", 50000);
    files.file("real/sub/b.bin", 7000);
    files.symlink("real", "link");
    const std::string link = files.path("link");
    const std::string target = std::filesystem::canonical(files.path("real")).string();
    Fixture f;
    QVERIFY(f.show());
    f.window.scanFolder(qs(link));
    QTRY_VERIFY_WITH_TIMEOUT(f.window.shownTree() && !f.window.viewModel().phase().isScanning(), 30000);
    const ScanTree tree = *f.window.shownTree();
    QCOMPARE(tree.root.url().path(), link);
    const std::int64_t size = OstrelTesting::du(link, OstrelTesting::DuSize::allocated, {"-H"});
    QCOMPARE(tree.root.size(), size);
    QCOMPARE(f.widget<QLabel>("summaryLabel")->text(),
             QStringLiteral("%1 (a link to %2) — %3, 2 files, 2 folders").arg(qs(link), qs(target), sizeText(size)));

    const std::string saved = files.path("saved.json");
    OstrelCommon::writeTreeJSON(saved, tree);
    f.window.openSavedScan(qs(saved));
    QTRY_COMPARE(f.window.origin(), MainWindow::Origin::savedFile);
    QCOMPARE(f.widget<QLabel>("summaryLabel")->text(),
             QStringLiteral("%1 — %2, 2 files, 2 folders").arg(qs(link), sizeText(size)));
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
    // The folders and the file beside them; the root's own 4 KiB are no row.
    QStringList names;
    for (int row = 0; row < f.window.childrenModel()->rowCount(); ++row)
      names << cell(f.window, row, ChildrenModel::kName);
    QCOMPARE(names, (QStringList{"Видео", "docs", "notes.txt"}));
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
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::TreeLoaderTest)
#include "TreeLoaderTest.moc"
