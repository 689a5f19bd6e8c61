#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>

#include "ChildrenModel.h"
#include "MainWindow.h"
#include "OstrelCore/ScanHistory.h"
#include "OutputFile.h"
#include "TempTree.h"
#include "ViewerTesting.h"
#include "ViewerText.h"
#include "WindowTesting.h"
#include "charts/LegendView.h"
#include "charts/TreemapView.h"
#include "compare/Comparison.h"
#include "compare/ComparisonController.h"
#include "compare/HistoryChooser.h"
#include "panels/FolderPanel.h"

namespace OstrelView {

using namespace OstrelViewTesting;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
using OstrelTesting::TempTree;

namespace {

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

}  // namespace

class ComparisonControllerTest : public QObject {
  Q_OBJECT

  TemporarySettings settings_;
  ScopedLocale english_{QLocale::English};

 private slots:
  // Every test starts from no settings.
  void init() { QSettings(QStringLiteral("Ostrel"), QStringLiteral("ostrel-view")).clear(); }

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

    // The charts: colours by growth, the scale as legend. One level, so
    // that nothing inside an item covers the colour looked at.
    f.window.chartTabs()->setCurrentIndex(1);
    f.widget<QSpinBox>("depthBox")->setValue(1);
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
    f.widget<QSpinBox>("depthBox")->setValue(FolderPanel::kDefaultDepth);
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
        {store, QStringLiteral("99999999999999999999"),
         qs("Cannot compare: not a scan number: 99999999999999999999 (at most 9223372036854775807)")},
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

  // An older scan being read is dropped when another one is asked for, or
  // when comparing stops: it never becomes the one compared with.
  void aNewerComparisonOrStoppingDropsOneBeingRead() {
    TempTree files;
    const std::string home = files.path("home.json");
    OstrelCommon::writeTreeJSON(home, sampleHome());
    const std::string data = files.path("data.json");
    OstrelCommon::writeTreeJSON(data, smallTree());
    Fixture f;
    QVERIFY(f.show());
    f.adopt(smallTree());
    QTRY_VERIFY(f.window.shownTree().has_value());

    f.window.compareWith(qs(home));
    f.window.compareWith(qs(data));
    QCOMPARE(f.window.statusBar()->currentMessage(), qs("Reading the older scan " + data + "…"));
    f.window.scanThreads().joinAll();
    QTRY_VERIFY(f.window.comparison() != nullptr);
    QTest::qWait(50);  // whatever the threads posted has run
    QCOMPARE(f.window.comparison()->baseline().description, qs(data));
    QVERIFY(f.window.statusBar()->currentMessage().isEmpty());

    f.window.compareWith(qs(home));
    QVERIFY(f.action("stopComparingAction")->isEnabled());
    f.action("stopComparingAction")->trigger();
    QVERIFY(f.window.comparison() == nullptr);
    QVERIFY(f.window.statusBar()->currentMessage().isEmpty());
    f.window.scanThreads().joinAll();
    QTest::qWait(50);
    QVERIFY(f.window.comparison() == nullptr);
    QVERIFY(!f.widget<QFrame>("comparisonBar")->isVisible());
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::ComparisonControllerTest)
#include "ComparisonControllerTest.moc"
