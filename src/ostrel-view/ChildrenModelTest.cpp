#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

#include "ChildrenModel.h"
#include "ViewerTesting.h"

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
    QCOMPARE(column(model, ChildrenModel::kFiles), (QStringList{"3", "5", "20", "0"}));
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
        {ChildrenModel::kFiles, Qt::DescendingOrder, {"alpha", "beta", own, "gamma"}},
        {ChildrenModel::kFiles, Qt::AscendingOrder, {"gamma", "beta", own, "alpha"}},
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
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::ChildrenModelTest)
#include "ChildrenModelTest.moc"
