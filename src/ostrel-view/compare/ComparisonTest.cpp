#include <QSet>
#include <QTest>
#include <map>

#include "ViewerTesting.h"
#include "ViewerText.h"
#include "compare/Comparison.h"

namespace OstrelView {

using namespace OstrelViewTesting;
using OstrelCore::ScanTree;

// How QCOMPARE prints a change.
char* toString(const ItemChange& change) {
  return QTest::toString(QStringLiteral("{before %1, change %2}")
                             .arg(change.before ? QString::number(*change.before) : QStringLiteral("none"))
                             .arg(change.change));
}

namespace {

// The items of the root of `newer`, compared with `older`, by name.
std::map<QString, ChartItem> comparedItems(const ScanTree& older, const ScanTree& newer) {
  const Comparison comparison(std::make_shared<const Baseline>(Baseline{older, QStringLiteral("old")}),
                              newer.root.url().path());
  std::vector<ChartItem> items = itemsOf(newer.root, FolderMarks());
  comparison.annotate(newer.root, items);
  std::map<QString, ChartItem> byName;
  for (const ChartItem& item : items) byName.emplace(item.displayName(), item);
  return byName;
}

}  // namespace

class ComparisonTest : public QObject {
  Q_OBJECT

  ScopedLocale english_{QLocale::English};

 private slots:
  // The class of a change is its share of the older size, against 10% and
  // 50%, at the edges too; each class has a colour of its own.
  void growthFollowsTheShareOfTheOlderSize() {
    struct Case {
      std::optional<ItemChange> change;
      Growth growth;
      QString text;
    };
    const std::optional<std::int64_t> none;
    const Case cases[] = {
        {ItemChange{1000, 0}, Growth::unchanged, "0 B"},
        {ItemChange{1000, 1}, Growth::grewLittle, "+1 B"},
        {ItemChange{1000, 99}, Growth::grewLittle, "+99 B"},
        {ItemChange{1000, 100}, Growth::grew, "+100 B"},
        {ItemChange{1000, 499}, Growth::grew, "+499 B"},
        {ItemChange{1000, 500}, Growth::grewMuch, "+500 B"},
        {ItemChange{1000, 3 * kMiB}, Growth::grewMuch, "+3 MiB"},
        {ItemChange{1001, 100}, Growth::grewLittle, "+100 B"},  // 9.99%
        {ItemChange{0, 4096}, Growth::grewMuch, "+4 KiB"},      // from nothing
        {ItemChange{1000, -99}, Growth::shrunkLittle, "−99 B"},
        {ItemChange{1000, -100}, Growth::shrunk, "−100 B"},
        {ItemChange{1000, -500}, Growth::shrunkMuch, "−500 B"},
        {ItemChange{1000, -1000}, Growth::shrunkMuch, "−1000 B"},
        {ItemChange{none, 1536}, Growth::isNew, "new"},
        // At the ends of the range: the changes of items taken together saturate.
        {ItemChange{0, INT64_MAX}, Growth::grewMuch, "+8192 PiB"},
        {ItemChange{INT64_MAX, -INT64_MAX}, Growth::shrunkMuch, "−8192 PiB"},
        {ItemChange{INT64_MAX, INT64_MIN}, Growth::shrunkMuch, "−8192 PiB"},
        {std::nullopt, Growth::notCompared, ""},
    };
    for (const Case& c : cases) {
      QCOMPARE(growthOf(c.change), c.growth);
      QCOMPARE(changeText(c.change), c.text);
    }
    QSet<QRgb> colours;
    QSet<QString> texts;
    for (const Growth growth : kGrowthScale) {
      colours.insert(growthColour(growth).rgb());
      texts.insert(growthText(growth));
    }
    QCOMPARE(colours.size(), static_cast<qsizetype>(std::size(kGrowthScale)));
    QCOMPARE(texts.size(), static_cast<qsizetype>(std::size(kGrowthScale)));
  }

  // A real folder scanned, changed and scanned again: each entry's change is
  // what its files' allocated sizes say; what is gone is counted. Where
  // either scan is of folders only, the folders are compared, and files are
  // neither called new nor counted as gone.
  void aChangedFolderIsComparedEntryByEntry() {
    ChangedFolder disk;
    const ScanTree olderWithFiles = scanNow(disk.disk.root(), true);
    const ScanTree olderFolders = scanNow(disk.disk.root(), false);
    disk.change();
    const ScanTree newerWithFiles = scanNow(disk.disk.root(), true);
    const ScanTree newerFolders = scanNow(disk.disk.root(), false);

    struct Case {
      const ScanTree& older;
      const ScanTree& newer;
      bool filesCompared;
    };
    const Case cases[] = {{olderWithFiles, newerWithFiles, true},
                          {olderFolders, newerWithFiles, false},
                          {olderWithFiles, newerFolders, false}};
    for (const Case& c : cases) {
      const std::map<QString, ChartItem> items = comparedItems(c.older, c.newer);
      const auto changeOf = [&](const char* name) {
        const auto found = items.find(QString::fromUtf8(name));
        return found == items.end() ? std::optional<ItemChange>() : found->second.change;
      };
      const auto folderChange = [&](const char* name, const std::string& file) {
        return std::optional<ItemChange>(
            ItemChange{items.at(QString::fromUtf8(name)).size - disk.delta(file), disk.delta(file)});
      };
      QCOMPARE(changeOf("grows"), folderChange("grows", "grows/a.bin"));
      QCOMPARE(changeOf("bit"), folderChange("bit", "bit/f.bin"));
      QCOMPARE(changeOf("shrinks"), folderChange("shrinks", "shrinks/b.bin"));
      QCOMPARE(changeOf("same"), folderChange("same", "same/c.bin"));
      QCOMPARE(changeOf("fresh"),
               (std::optional<ItemChange>(ItemChange{std::nullopt, items.at("fresh").size})));
      QCOMPARE(growthOf(changeOf("grows")), Growth::grewMuch);
      QCOMPARE(growthOf(changeOf("bit")), Growth::grew);
      QCOMPARE(growthOf(changeOf("shrinks")), Growth::shrunkMuch);
      QCOMPARE(growthOf(changeOf("same")), Growth::unchanged);
      QCOMPARE(growthOf(changeOf("fresh")), Growth::isNew);
      // A file of the root: new, or not known to an older scan of folders only.
      if (c.newer.root.keepsFiles()) {
        QCOMPARE(changeOf("note.txt"),
                 c.filesCompared ? std::optional<ItemChange>(ItemChange{std::nullopt, disk.after["note.txt"]})
                                 : std::optional<ItemChange>());
      }

      const Comparison comparison(std::make_shared<const Baseline>(Baseline{c.older, {}}),
                                  c.newer.root.url().path());
      QVERIFY(!comparison.rootsDiffer());
      const OstrelCore::FolderBaseline::Removed removed = comparison.removedFrom(c.newer.root);
      const std::int64_t goneFolder = OstrelCore::FolderBaseline::find(c.older.root, {"gone"})->size();
      QCOMPARE(removed.count, c.filesCompared ? 2U : 1U);  // gone, and loose.bin
      QCOMPARE(removed.size, goneFolder + (c.filesCompared ? disk.before["loose.bin"] : 0));
      QCOMPARE(comparison.changeOf(c.newer.root),
               (ItemChange{c.older.root.size(), c.newer.root.size() - c.older.root.size()}));
      // Below a new folder, everything is new.
      const OstrelCore::ScanNode& fresh = *OstrelCore::FolderBaseline::find(c.newer.root, {"fresh"});
      QCOMPARE(comparison.changeOf(fresh), (ItemChange{std::nullopt, fresh.size()}));
      QCOMPARE(comparison.removedFrom(fresh).count, 0U);
      if (c.newer.root.keepsFiles()) {
        std::vector<ChartItem> inFresh = itemsOf(fresh, FolderMarks());
        comparison.annotate(fresh, inFresh);
        QCOMPARE(inFresh.at(0).displayName(), QStringLiteral("e.bin"));
        QCOMPARE(inFresh.at(0).change,
                 (std::optional<ItemChange>(ItemChange{std::nullopt, disk.after["fresh/e.bin"]})));
      }
    }
  }

  // In trees of folders only, what a folder holds beyond its subfolders is
  // compared as a whole; a scan of another root is matched by the places
  // below the roots, and says so.
  void ownFilesAreComparedAndRootsMayDiffer() {
    const ScanTree older =
        treeOf(folder("/old/home", 10 * kMiB, 5, {folder("/old/home/a", 4 * kMiB, 2)}), 2);  // 6 MiB own
    const ScanTree newer =
        treeOf(folder("/home", 9 * kMiB, 5, {folder("/home/a", 6 * kMiB, 2)}), 2);  // 3 MiB own
    const std::map<QString, ChartItem> items = comparedItems(older, newer);
    QCOMPARE(items.at("a").change, (std::optional<ItemChange>(ItemChange{4 * kMiB, 2 * kMiB})));
    QCOMPARE(items.at("Files in this folder").change,
             (std::optional<ItemChange>(ItemChange{6 * kMiB, -3 * kMiB})));
    const Comparison comparison(std::make_shared<const Baseline>(Baseline{older, {}}), "/home");
    QVERIFY(comparison.rootsDiffer());
    QVERIFY(!Comparison(std::make_shared<const Baseline>(Baseline{newer, {}}), "/home").rootsDiffer());
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::ComparisonTest)
#include "ComparisonTest.moc"
