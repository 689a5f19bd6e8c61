#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

#include "ChildrenModel.h"
#include "DiskUsage.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "TempTree.h"
#include "ViewerTesting.h"
#include "ViewerText.h"
#include "compare/Comparison.h"

namespace OstrelView {

using namespace OstrelViewTesting;

namespace {

// /d, 100 MiB in 28 files: b (30 MiB, 5 files), a (10 MiB, 20 files), c
// (unreadable), and 60 MiB in 3 files of its own.
OstrelCore::ScanTree folderWithOwnFiles() {
  return treeOf(folder("/d", 100 * kMiB, 28,
                       {folder("/d/b", 30 * kMiB, 5), folder("/d/a", 10 * kMiB, 20), folder("/d/c", 0, 0)}),
                4, {{.path = "/d/c", .errorNumber = 13}});
}

QStringList column(const ChildrenModel& model, int column) {
  QStringList texts;
  for (int row = 0; row < model.rowCount(); ++row) {
    texts << model.data(model.index(row, column), Qt::DisplayRole).toString();
  }
  return texts;
}

OstrelCore::ScanTree scanKeepingFiles(const std::string& root) {
  const OstrelCore::DirectoryScanner scanner(
      OstrelCore::ScanOptions{.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true});
  return scanner.scanTree(OstrelCore::FileURL::directory(root), OstrelCore::ScanCancellationToken(), {});
}

void setModificationTime(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{.tv_sec = seconds, .tv_nsec = 0}, {.tv_sec = seconds, .tv_nsec = 0}};
  QVERIFY(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0);
}

}  // namespace

class ChildrenModelTest : public QObject {
  Q_OBJECT

  ScopedLocale english_{QLocale::English};

 private slots:
  // A folder's own files are a row of their own, so the shares add up to
  // the whole; an unreadable folder says so.
  void listsSubfoldersAndTheFolderItself() {
    const OstrelCore::ScanTree tree = folderWithOwnFiles();
    ChildrenModel model;
    model.setFolder(tree.root, std::make_shared<FolderMarks>(tree.result));
    QCOMPARE(column(model, ChildrenModel::kName),
             (QStringList{"Files in this folder", "b", "a", "c — unreadable"}));
    QCOMPARE(column(model, ChildrenModel::kSize), (QStringList{"60 MiB", "30 MiB", "10 MiB", "0 B"}));
    QCOMPARE(column(model, ChildrenModel::kShare), (QStringList{"60.0%", "30.0%", "10.0%", "0.0%"}));
    QCOMPARE(column(model, ChildrenModel::kItems), (QStringList{"3", "5", "20", "0"}));
    QVERIFY(!model.item(0).isFolder());
    QVERIFY(model.data(model.index(0, ChildrenModel::kName), Qt::FontRole).value<QFont>().italic());
    QVERIFY(!model.data(model.index(1, ChildrenModel::kName), Qt::FontRole).isValid());
    // The folder above the unreadable one warns that its size is incomplete.
    ChildrenModel above;
    above.setFolder(folder("/", 100 * kMiB, 28, {tree.root}), std::make_shared<FolderMarks>(tree.result));
    QVERIFY(!above.data(above.index(0, ChildrenModel::kName), Qt::DecorationRole).isNull());
    QVERIFY(model.data(model.index(1, ChildrenModel::kName), Qt::DecorationRole).isNull());
    QCOMPARE(above.data(above.index(0, ChildrenModel::kName), Qt::ToolTipRole).toString(),
             QStringLiteral("/d — 100 MiB, 28 files, incomplete: 1 unreadable folder"));

    // A folder of files only lists them; none lists nothing.
    model.setFolder(folder("/d/a", 10 * kMiB, 20));
    QCOMPARE(column(model, ChildrenModel::kName), QStringList{"Files in this folder"});
    model.setFolder(std::nullopt);
    QCOMPARE(model.rowCount(), 0);
  }

  // Each column sorts both ways through the table's header; equal keys keep
  // the folder's order, and the selected row moves with its item.
  void sortsByEveryColumn() {
    const OstrelCore::ScanTree tree = treeOf(
        folder("/e", 60, 9, {folder("/e/beta", 20, 2), folder("/e/alpha", 20, 4), folder("/e/gamma", 10, 1)}),
        4);
    ChildrenModel model;
    QTableView view;
    view.setModel(&model);
    view.setSortingEnabled(true);
    model.setFolder(tree.root);
    struct Case {
      int column;
      Qt::SortOrder order;
      QStringList names;
    };
    const QString own = QStringLiteral("Files in this folder");  // 10 bytes, 2 files
    const Case cases[] = {
        {ChildrenModel::kSize, Qt::DescendingOrder, {"beta", "alpha", "gamma", own}},
        {ChildrenModel::kSize, Qt::AscendingOrder, {"gamma", own, "beta", "alpha"}},
        {ChildrenModel::kShare, Qt::DescendingOrder, {"beta", "alpha", "gamma", own}},
        {ChildrenModel::kItems, Qt::DescendingOrder, {"alpha", "beta", own, "gamma"}},
        {ChildrenModel::kItems, Qt::AscendingOrder, {"gamma", "beta", own, "alpha"}},
    };
    for (const Case& c : cases) {
      view.horizontalHeader()->setSortIndicator(c.column, c.order);
      QCOMPARE(column(model, ChildrenModel::kName), c.names);
    }

    model.setFolder(folder("/e", 50, 7,
                           {folder("/e/beta", 20, 2), folder("/e/alpha", 20, 4), folder("/e/gamma", 10, 1)}));
    view.horizontalHeader()->setSortIndicator(ChildrenModel::kName, Qt::AscendingOrder);
    QCOMPARE(column(model, ChildrenModel::kName), (QStringList{"alpha", "beta", "gamma"}));
    view.selectionModel()->setCurrentIndex(model.index(2, 0), QItemSelectionModel::ClearAndSelect);
    view.horizontalHeader()->setSortIndicator(ChildrenModel::kName, Qt::DescendingOrder);
    QCOMPARE(column(model, ChildrenModel::kName), (QStringList{"gamma", "beta", "alpha"}));
    QCOMPARE(model.item(view.currentIndex().row()).node.name(), std::string_view("gamma"));
    QCOMPARE(view.currentIndex().row(), 0);
    // A new folder keeps the order chosen; the folder's own files have no
    // name to sort by and come last.
    model.setFolder(tree.root);
    QCOMPARE(column(model, ChildrenModel::kName), (QStringList{"gamma", "beta", "alpha", own}));
    view.horizontalHeader()->setSortIndicator(ChildrenModel::kName, Qt::AscendingOrder);
    QCOMPARE(column(model, ChildrenModel::kName), (QStringList{"alpha", "beta", "gamma", own}));
  }

  // In a tree that keeps files, each file is a row: its size, share, one
  // item, its time; folders count their entries. Sorting by time and by
  // items works as by the other columns.
  void filesAreRowsWithTheirCountsAndTimes() {
    OstrelTesting::TempTree disk;
    disk.file("a.txt", 8000);
    disk.file("b.txt", 3000);
    disk.file("sub/c.txt", 100);
    disk.file("sub/d.txt", 100);
    disk.file("sub/deeper/e.txt", 100);
    // Noon UTC: the same day from UTC-11 to UTC+11.
    setModificationTime(disk.path("a.txt"), 1577880000);  // 2020-01-01
    setModificationTime(disk.path("b.txt"), 1622548800);  // 2021-06-01
    setModificationTime(disk.path("sub"), 1699963200);    // 2023-11-14
    const OstrelCore::ScanTree tree = scanKeepingFiles(disk.root());
    ChildrenModel model;
    QTableView view;
    view.setModel(&model);
    view.setSortingEnabled(true);
    model.setFolder(tree.root);
    view.horizontalHeader()->setSortIndicator(ChildrenModel::kSize, Qt::DescendingOrder);
    QCOMPARE(column(model, ChildrenModel::kName), (QStringList{"sub", "a.txt", "b.txt"}));
    QCOMPARE(model.headerData(ChildrenModel::kItems, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Items"));
    QCOMPARE(column(model, ChildrenModel::kItems), (QStringList{"4", "1", "1"}));  // c, d, deeper, e
    QCOMPARE(column(model, ChildrenModel::kModified),
             (QStringList{"2023-11-14", "2020-01-01", "2021-06-01"}));
    QCOMPARE(column(model, ChildrenModel::kSize),
             (QStringList{sizeText(tree.root.children()[0].size()),
                          sizeText(OstrelTesting::allocatedSize(disk.path("a.txt"))),
                          sizeText(OstrelTesting::allocatedSize(disk.path("b.txt")))}));
    QCOMPARE(model.item(1).path(), disk.path("a.txt"));

    view.horizontalHeader()->setSortIndicator(ChildrenModel::kModified, Qt::AscendingOrder);
    QCOMPARE(column(model, ChildrenModel::kName), (QStringList{"a.txt", "b.txt", "sub"}));
    view.horizontalHeader()->setSortIndicator(ChildrenModel::kItems, Qt::DescendingOrder);
    QCOMPARE(column(model, ChildrenModel::kName), (QStringList{"sub", "a.txt", "b.txt"}));
    view.horizontalHeader()->setSortIndicator(ChildrenModel::kName, Qt::DescendingOrder);
    QCOMPARE(column(model, ChildrenModel::kName), (QStringList{"sub", "b.txt", "a.txt"}));  // folders first
  }

  // Compared with an older scan, the change column says each item's change
  // exactly, "new" for a new one, nothing where it cannot be compared (the
  // files, when the older scan kept none); sorted by change, those come last
  // either way.
  void theChangeColumnSaysAndSortsTheChanges() {
    ChangedFolder disk;
    const OstrelCore::ScanTree olderWithFiles = scanNow(disk.disk.root(), true);
    const OstrelCore::ScanTree olderFolders = scanNow(disk.disk.root(), false);
    disk.change();
    const OstrelCore::ScanTree newer = scanNow(disk.disk.root(), true);
    const auto grown = [&](const char* file) { return QStringLiteral("+") + sizeText(disk.delta(file)); };
    const QString shrunk = QStringLiteral("\u2212") + sizeText(-disk.delta("shrinks/b.bin"));
    struct Case {
      const OstrelCore::ScanTree& older;
      Qt::SortOrder order;
      QStringList names;
      QStringList changes;
    };
    const Case cases[] = {
        {olderWithFiles,
         Qt::DescendingOrder,
         {"grows", "fresh", "bit", "note.txt", "same", "shrinks"},
         {grown("grows/a.bin"), "new", grown("bit/f.bin"), "new", "0 B", shrunk}},
        {olderWithFiles,
         Qt::AscendingOrder,
         {"shrinks", "same", "note.txt", "bit", "fresh", "grows"},
         {shrunk, "0 B", "new", grown("bit/f.bin"), "new", grown("grows/a.bin")}},
        {olderFolders,
         Qt::DescendingOrder,
         {"grows", "fresh", "bit", "same", "shrinks", "note.txt"},
         {grown("grows/a.bin"), "new", grown("bit/f.bin"), "0 B", shrunk, ""}},
        {olderFolders,
         Qt::AscendingOrder,
         {"shrinks", "same", "bit", "fresh", "grows", "note.txt"},
         {shrunk, "0 B", grown("bit/f.bin"), "new", grown("grows/a.bin"), ""}},
    };
    ChildrenModel model;
    QTableView view;
    view.setModel(&model);
    view.setSortingEnabled(true);
    for (const Case& c : cases) {
      model.setFolder(newer.root, {},
                      std::make_shared<const Comparison>(
                          std::make_shared<const Baseline>(Baseline{c.older, {}}), disk.disk.root()));
      view.horizontalHeader()->setSortIndicator(ChildrenModel::kChange, c.order);
      QCOMPARE(column(model, ChildrenModel::kName), c.names);
      QCOMPARE(column(model, ChildrenModel::kChange), c.changes);
    }
    QCOMPARE(model.headerData(ChildrenModel::kChange, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Change"));
    // Without a comparison the column is empty.
    model.setFolder(newer.root);
    QCOMPARE(column(model, ChildrenModel::kChange), QStringList(6, QString()));
  }

  // Scanned as the window scans, each folder's size is what du says of it,
  // and the list holds its entries, not its own blocks (the charts draw
  // those). A file linked from two folders counts in both: the shared column
  // and the tooltips say how much of each size is also linked outside it, for
  // the folders and for the links; a folder without links has no such part.
  void overlappingSizesSaySo() {
    OstrelTesting::TempTree disk;
    const std::int64_t linked = OstrelTesting::allocatedSize(disk.file("keep/k.bin", 2'000'000));
    disk.file("victimdir/own.bin", 300'000);
    disk.hardLink("keep/k.bin", "victimdir/hardlink-to-k");
    disk.file("plain/p.bin", 100'000);
    const OstrelCore::ScanTree tree = scanNow(disk.root());
    QVERIFY(tree.root.countsEveryInode());
    ChildrenModel model;
    model.setFolder(tree.root);
    QCOMPARE(column(model, ChildrenModel::kName), (QStringList{"victimdir", "keep", "plain"}));
    QCOMPARE(column(model, ChildrenModel::kSize),
             (QStringList{sizeText(OstrelTesting::du(disk.path("victimdir"))),
                          sizeText(OstrelTesting::du(disk.path("keep"))),
                          sizeText(OstrelTesting::du(disk.path("plain")))}));
    QCOMPARE(column(model, ChildrenModel::kShared), (QStringList{sizeText(linked), sizeText(linked), ""}));
    QVERIFY(model.hasSharedItems());
    const QString tip = model.data(model.index(1, ChildrenModel::kName), Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(sizeText(linked) + QStringLiteral(" of it also linked outside (counted there too)")),
             qPrintable(tip));
    const std::vector<ChartItem> drawn = itemsOf(tree.root, FolderMarks());
    QCOMPARE(drawn.back().kind, ChartItem::Kind::folderItself);
    QCOMPARE(drawn.back().size, OstrelTesting::allocatedSize(disk.root()));

    const auto child = [&](std::string_view name) {
      for (const OstrelCore::ScanNode& node : tree.root.children()) {
        if (node.name() == name) return node;
      }
      return OstrelCore::ScanNode();
    };
    // Within the folder the link is all shared, its own file not at all.
    model.setFolder(child("victimdir"));
    QCOMPARE(column(model, ChildrenModel::kName), (QStringList{"hardlink-to-k", "own.bin"}));
    QCOMPARE(column(model, ChildrenModel::kShared), (QStringList{sizeText(linked), ""}));
    QVERIFY(model.data(model.index(0, ChildrenModel::kName), Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("hard link, counted at its other places too")));
    model.setFolder(child("plain"));
    QCOMPARE(column(model, ChildrenModel::kName), QStringList{"p.bin"});
    QVERIFY(!model.hasSharedItems());
  }

  // A hard link counted at another place shows its size, but no share of the
  // folder, and says where it counts.
  void aLinkCountedElsewhereTakesNoShare() {
    OstrelTesting::TempTree disk;
    disk.file("x/h", 20000);
    disk.dir("y");
    disk.hardLink("x/h", "y/h2");
    const OstrelCore::ScanTree tree = scanKeepingFiles(disk.root());
    ChildrenModel model;
    bool seen = false;
    for (const OstrelCore::ScanNode& folder : tree.root.children()) {
      model.setFolder(folder);
      QCOMPARE(model.rowCount(), 1);
      const ChartItem& link = model.item(0);
      QVERIFY(link.shared);
      QCOMPARE(model.data(model.index(0, ChildrenModel::kSize), Qt::DisplayRole).toString(),
               sizeText(OstrelTesting::allocatedSize(disk.path("x/h"))));
      if (link.counted) {
        QCOMPARE(model.data(model.index(0, ChildrenModel::kShare), Qt::DisplayRole).toString(),
                 QStringLiteral("100.0%"));
        continue;
      }
      seen = true;
      QCOMPARE(model.data(model.index(0, ChildrenModel::kShare), Qt::DisplayRole).toString(),
               QStringLiteral("0.0%"));
      QVERIFY(model.data(model.index(0, ChildrenModel::kName), Qt::FontRole).value<QFont>().italic());
      QVERIFY(model.data(model.index(0, ChildrenModel::kName), Qt::ToolTipRole)
                  .toString()
                  .contains(QStringLiteral("hard link, counted at another place")));
    }
    QVERIFY(seen);
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::ChildrenModelTest)
#include "ChildrenModelTest.moc"
