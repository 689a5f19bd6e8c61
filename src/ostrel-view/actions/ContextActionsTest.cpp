#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "ChildrenModel.h"
#include "DiskUsage.h"
#include "MainWindow.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OutputFile.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "UserPath.h"
#include "ViewerTesting.h"
#include "ViewerText.h"

namespace OstrelView {

using namespace OstrelViewTesting;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
using OstrelTesting::ScopedEnvironment;
using OstrelTesting::TempTree;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A temporary home and data folder, so that the trash is one of the test's
// own: Qt trashes into the home trash (XDG_DATA_HOME) what lies on the same
// file system as HOME, and elsewhere into one at the top of the other.
struct TrashHome {
  TempTree folder;
  ScopedEnvironment home{"HOME", folder.root().c_str()};
  ScopedEnvironment dataHome{"XDG_DATA_HOME", folder.root().c_str()};
  [[nodiscard]] std::string path(const std::string& relative) const { return folder.path(relative); }
};

// A scan of `root` as the window makes it, done here independently.
ScanTree scanOf(const std::string& root) { return scanNow(root); }

// The folder at `path` in the tree on screen.
std::optional<ScanNode> find(const ScanNode& root, const std::string& path) {
  std::vector<ScanNode> pending{root};
  while (!pending.empty()) {
    ScanNode node = pending.back();
    pending.pop_back();
    if (node.url().path() == path) return node;
    for (const ScanNode& child : node.children()) pending.push_back(child);
  }
  return std::nullopt;
}

// Every folder's path, size and files, and the result: what must agree
// between the tree on screen and a new scan of the disk.
auto flat(const ScanTree& tree) {
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> folders;
  std::vector<ScanNode> pending{tree.root};
  while (!pending.empty()) {
    ScanNode node = pending.back();
    pending.pop_back();
    folders[node.url().path()] = {node.size(), node.fileCount()};
    for (const ScanNode& child : node.children()) pending.push_back(child);
  }
  return std::make_pair(folders, tree.result);
}

// The item of the file `name` in `folder`; a folder item when there is none.
ChartItem leafItem(const ScanNode& folder, std::string_view name) {
  for (const ChartItem& item : itemsOf(folder, FolderMarks())) {
    if (item.isFile() && item.name == name) return item;
  }
  return ChartItem();
}

// Whether `window` has scanned and shows the result.
bool scanned(const MainWindow& window) {
  return QTest::qWaitFor(
      [&] { return window.shownTree().has_value() && !window.viewModel().phase().isScanning(); }, 30000);
}

// A window that has scanned a real tree:
//   photos/2023/a.jpg, photos/b.jpg, docs/x.txt, docs/old/y.txt, loose.bin
struct Disk {
  Disk() {
    tree.file("photos/2023/a.jpg", 300000);
    tree.file("photos/b.jpg", 120000);
    tree.file("docs/x.txt", 20000);
    tree.file("docs/old/y.txt", 5000);
    tree.file("loose.bin", 1000);
  }
  bool scanIn(MainWindow& window) {
    window.scanFolder(qs(tree.root()));
    return scanned(window);
  }
  ChartItem item(const MainWindow& window, const std::string& relative) const {
    return folderItem(*find(window.shownTree()->root, tree.path(relative)), FolderMarks());
  }
  TempTree tree;
};

QAction* actionIn(QMenu& menu, const char* name) { return menu.findChild<QAction*>(QLatin1String(name)); }

}  // namespace

class ContextActionsTest : public QObject {
  Q_OBJECT

  TemporarySettings settings_;
  ScopedLocale english_{QLocale::English};

 private slots:
  // What the menu offers depends on the item and on where the tree came from.
  void theMenuOffersWhatTheItemAllows() {
    Disk disk;
    MainWindow window;
    QVERIFY(disk.scanIn(window));
    const char* const names[] = {"openInFileManagerAction", "openTerminalAction", "copyPathAction",
                                 "rescanFolderAction",      "moveToTrashAction",  "deleteAction"};
    const auto enabled = [&](const ChartItem& item) {
      std::unique_ptr<QMenu> menu(window.contextMenuFor(item));
      std::vector<bool> states;
      for (const char* name : names) states.push_back(actionIn(*menu, name)->isEnabled());
      return states;
    };
    const std::vector<bool> all(6, true);
    const std::vector<bool> notRemovable{true, true, true, true, false, false};
    QCOMPARE(enabled(disk.item(window, "photos")), all);
    const std::vector<ChartItem> rootItems = itemsOf(window.shownTree()->root, FolderMarks());
    const auto looseAt = std::find_if(rootItems.begin(), rootItems.end(),
                                      [](const ChartItem& item) { return item.name == "loose.bin"; });
    QVERIFY(looseAt != rootItems.end());
    const ChartItem loose = *looseAt;
    QVERIFY(loose.isFile());
    QCOMPARE(enabled(loose), all);
    // The root is not removed from here.
    QCOMPARE(enabled(folderItem(window.shownTree()->root, FolderMarks())), notRemovable);
    // Nor are a folder's files taken together, in a tree of folders only.
    MainWindow folders([](const std::string& root) -> std::shared_ptr<const OstrelCore::ScanEngine> {
      return std::make_shared<const OstrelCore::DirectoryScanner>(OstrelCommon::scanOptionsFor(root));
    });
    QVERIFY(disk.scanIn(folders));
    const ChartItem own = itemsOf(folders.shownTree()->root, FolderMarks()).back();
    QCOMPARE(own.kind, ChartItem::Kind::ownFiles);
    {
      std::unique_ptr<QMenu> menu(folders.contextMenuFor(own));
      QVERIFY(!actionIn(*menu, "moveToTrashAction")->isEnabled());
      QVERIFY(actionIn(*menu, "rescanFolderAction")->isEnabled());
    }

    // A saved scan names folders of some machine: only the path can be copied.
    TempTree files;
    const std::string saved = files.path("scan.json");
    OstrelCommon::writeTreeJSON(saved, *window.shownTree());
    window.openSavedScan(qs(saved));
    QTRY_COMPARE(window.origin(), MainWindow::Origin::savedFile);
    QCOMPARE(enabled(disk.item(window, "photos")),
             (std::vector<bool>{false, false, true, false, false, false}));
    QVERIFY(!window.findChild<QAction*>(QStringLiteral("rescanAction"))->isEnabled());
  }

  void copyPathPutsThePathOnTheClipboard() {
    Disk disk;
    MainWindow window;
    QVERIFY(disk.scanIn(window));
    std::unique_ptr<QMenu> menu(window.contextMenuFor(disk.item(window, "photos/2023")));
    actionIn(*menu, "copyPathAction")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), qs(disk.tree.path("photos/2023")));

    // A right click on a row of the list opens the same menu for that row.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTableView& table = *window.childrenTable();
    int clicked = 0;
    for (int row = 0; row < window.childrenModel()->rowCount(); ++row) {
      const ChartItem& item = window.childrenModel()->item(row);
      if (!item.isFolder() && !item.isFile()) continue;
      const QPoint point = table.visualRect(window.childrenModel()->index(row, 0)).center();
      QContextMenuEvent event(QContextMenuEvent::Mouse, point, table.viewport()->mapToGlobal(point));
      QApplication::sendEvent(table.viewport(), &event);
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY2(popup != nullptr, item.path().c_str());
      actionIn(*popup, "copyPathAction")->trigger();
      popup->close();
      QCOMPARE(QApplication::clipboard()->text(), qs(item.path()));
      ++clicked;
    }
    QCOMPARE(clicked, 3);  // photos, docs, loose.bin
  }

  // The file manager and the terminal are started as the desktop names them:
  // stand-ins on PATH write down what they were given.
  void theFileManagerAndATerminalOpenThere() {
    Disk disk;
    TempTree bin;
    const std::string log = bin.path("log");
    for (const char* program : {"xdg-open", "x-terminal-emulator"}) {
      std::ofstream(bin.path(program)) << "#!/bin/sh\necho \"" << program << " $PWD $*\" >> " << log << "\n";
      ::chmod(bin.path(program).c_str(), 0755);
    }
    const ScopedEnvironment path("PATH", (bin.root() + ":" + std::getenv("PATH")).c_str());
    const ScopedEnvironment terminal("TERMINAL", nullptr);
    MainWindow window;
    QVERIFY(disk.scanIn(window));
    const std::string docs = disk.tree.path("docs");
    std::unique_ptr<QMenu> menu(window.contextMenuFor(disk.item(window, "docs")));
    actionIn(*menu, "openInFileManagerAction")->trigger();
    QTRY_COMPARE(contentOf(log), "xdg-open " + docs + " " + docs + "\n");
    actionIn(*menu, "openTerminalAction")->trigger();
    QTRY_COMPARE(contentOf(log), "xdg-open " + docs + " " + docs + "\nx-terminal-emulator " + docs + " \n");

    // With no terminal to be found, the user is told so.
    const ScopedEnvironment empty("PATH", bin.dir("empty").c_str());
    const QString text = messageBoxTextAfter([&] { actionIn(*menu, "openTerminalAction")->trigger(); });
    QCOMPARE(text, qs("cannot open a terminal in " + docs + ": no terminal found"));
  }

  // Confirmed, a folder goes to the trash (under XDG_DATA_HOME) and leaves the
  // tree on screen, every total above it moving; refused, nothing changes.
  void moveToTrashTakesTheFolderOutOfDiskAndTree() {
    Disk disk;
    const TrashHome data;
    MainWindow window;
    window.show();
    QVERIFY(disk.scanIn(window));
    const ScanTree before = *window.shownTree();
    window.zoomInto({*find(before.root, disk.tree.path("photos"))});
    const std::int64_t size2023 = find(before.root, disk.tree.path("photos/2023"))->size();

    std::unique_ptr<QMenu> menu(window.contextMenuFor(disk.item(window, "photos/2023")));
    const QString refused =
        messageBoxTextAfter([&] { actionIn(*menu, "moveToTrashAction")->trigger(); }, QMessageBox::No);
    QCOMPARE(refused, QStringLiteral(
                          "Move “2023” (%1, 1 file) to the Trash?\n\nEmptying the Trash then frees %1.\n\n%2")
                          .arg(sizeText(size2023), qs(disk.tree.path("photos/2023"))));
    QVERIFY(exists(disk.tree.path("photos/2023/a.jpg")));
    QVERIFY(window.shownTree() == before);

    messageBoxTextAfter([&] { actionIn(*menu, "moveToTrashAction")->trigger(); }, QMessageBox::Yes);
    QVERIFY(!exists(disk.tree.path("photos/2023")));
    QVERIFY(exists(data.path("Trash/files/2023/a.jpg")));
    QVERIFY(contentOf(data.path("Trash/info/2023.trashinfo")).find("Path=" + disk.tree.path("photos/2023")) !=
            std::string::npos);
    QCOMPARE(flat(*window.shownTree()), flat(scanOf(disk.tree.root())));
    QCOMPARE(window.shownTree()->root.size(), before.root.size() - size2023);
    // Still inside photos, whose list and charts lost 2023.
    QCOMPARE(window.trail().back().url().path(), disk.tree.path("photos"));
    QCOMPARE(window.childrenModel()->rowCount(), 1);
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("summaryLabel"))
                ->text()
                .contains(sizeText(before.root.size() - size2023)));
  }

  // Delete, from the list's selection with Shift+Delete; the folder shown at
  // the centre goes too, and the view moves up to what is left.
  void deleteRemovesTheFolderForGood() {
    Disk disk;
    MainWindow window;
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(disk.scanIn(window));
    QTableView& table = *window.childrenTable();
    const int docsRow = window.childrenModel()->item(0).node.name() == "docs" ? 0 : 1;
    QCOMPARE(window.childrenModel()->item(docsRow).node.name(), std::string_view("docs"));
    table.setFocus();
    table.setCurrentIndex(window.childrenModel()->index(docsRow, 0));
    const QString asked = messageBoxTextAfter(
        [&] { QTest::keyClick(&table, Qt::Key_Delete, Qt::ShiftModifier); }, QMessageBox::Yes);
    QVERIFY2(asked.startsWith(QStringLiteral("Delete “docs” (")), qPrintable(asked));
    QVERIFY(!exists(disk.tree.path("docs")));
    QCOMPARE(flat(*window.shownTree()), flat(scanOf(disk.tree.root())));

    window.zoomInto({*find(window.shownTree()->root, disk.tree.path("photos"))});
    std::unique_ptr<QMenu> menu(window.contextMenuFor(folderItem(window.trail().back(), FolderMarks())));
    messageBoxTextAfter([&] { actionIn(*menu, "deleteAction")->trigger(); }, QMessageBox::Yes);
    QVERIFY(!exists(disk.tree.path("photos")));
    QCOMPARE(window.trail().size(), std::size_t{1});
    QCOMPARE(flat(*window.shownTree()), flat(scanOf(disk.tree.root())));
    QCOMPARE(window.shownTree()->root.fileCount(), 1);  // loose.bin
  }

  // A file goes to the trash or away as a folder does: it leaves its folder's
  // list and charts, and every total above it. Its folder is what the file
  // manager shows; its own path is what is copied.
  void aFileGoesToTheTrashOrAwayToo() {
    Disk disk;
    const TrashHome data;
    MainWindow window;
    window.show();
    QVERIFY(disk.scanIn(window));
    const auto fileItem = [&](const std::string& folder, std::string_view name) {
      const std::string path = folder.empty() ? disk.tree.root() : disk.tree.path(folder);
      return leafItem(*find(window.shownTree()->root, path), name);
    };
    window.zoomInto({*find(window.shownTree()->root, disk.tree.path("photos"))});
    const ChartItem photo = fileItem("photos", "b.jpg");
    QVERIFY(photo.isFile());
    QCOMPARE(photo.path(), disk.tree.path("photos/b.jpg"));
    std::unique_ptr<QMenu> menu(window.contextMenuFor(photo));
    actionIn(*menu, "copyPathAction")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), qs(disk.tree.path("photos/b.jpg")));

    const QString asked =
        messageBoxTextAfter([&] { actionIn(*menu, "moveToTrashAction")->trigger(); }, QMessageBox::Yes);
    QCOMPARE(asked,
             QStringLiteral("Move “b.jpg” (%1) to the Trash?\n\nEmptying the Trash then frees %1.\n\n%2")
                 .arg(sizeText(photo.allocatedSize), qs(disk.tree.path("photos/b.jpg"))));
    QVERIFY(!exists(disk.tree.path("photos/b.jpg")));
    QVERIFY(exists(data.path("Trash/files/b.jpg")));
    QCOMPARE(flat(*window.shownTree()), flat(scanOf(disk.tree.root())));
    QCOMPARE(window.childrenModel()->rowCount(), 1);  // 2023 alone
    QCOMPARE(window.trail().back().url().path(), disk.tree.path("photos"));

    const ChartItem loose = fileItem("", "loose.bin");
    std::unique_ptr<QMenu> again(window.contextMenuFor(loose));
    messageBoxTextAfter([&] { actionIn(*again, "deleteAction")->trigger(); }, QMessageBox::Yes);
    QVERIFY(!exists(disk.tree.path("loose.bin")));
    QCOMPARE(flat(*window.shownTree()), flat(scanOf(disk.tree.root())));
    QCOMPARE(window.shownTree()->root.fileCount(), 3);
  }

  // A folder that holds a link to a file kept elsewhere: both confirmations
  // promise what du says deleting it frees, its own size is du's, and the
  // linked file's space stays; the link alone frees nothing. Once deleted,
  // the tree is what a new scan gives and the root's size du's; the file
  // kept has one link left, and deleting it would now free all of it.
  void deletingSaysWhatItFreesAndWhatStays() {
    TempTree disk;
    const std::int64_t linked = OstrelTesting::allocatedSize(disk.file("keep/k.bin", 2'000'000));
    disk.file("victimdir/own.bin", 300'000);
    disk.hardLink("keep/k.bin", "victimdir/hardlink-to-k");
    const std::string victimPath = disk.path("victimdir");
    const std::int64_t frees = OstrelTesting::freedByDeleting(disk.root(), victimPath);
    QVERIFY(frees > 0 && frees < OstrelTesting::du(victimPath) - linked / 2);
    const TrashHome data;
    MainWindow window;
    window.show();
    window.scanFolder(qs(disk.root()));
    QVERIFY(scanned(window));
    const ScanTree before = *window.shownTree();
    const ScanNode victimFolder = *find(before.root, victimPath);
    const ChartItem victim = folderItem(victimFolder, FolderMarks());
    const ChartItem link = leafItem(victimFolder, "hardlink-to-k");
    QVERIFY(link.isFile());
    QCOMPARE(victim.freedByDeleting(), frees);
    QCOMPARE(link.freedByDeleting(), 0);

    const QString stays = sizeText(linked) + QStringLiteral(" stays: linked from elsewhere too.");
    struct Case {
      const ChartItem& item;
      const char* action;
      QString text;
    };
    const Case cases[] = {
        {victim, "moveToTrashAction",
         QStringLiteral("Move “victimdir” (%1, 2 files) to the Trash?\n\nEmptying the Trash then frees %2.\n%3"
                        "\n\n%4")
             .arg(sizeText(OstrelTesting::du(victimPath)), sizeText(frees), stays, qs(victimPath))},
        {victim, "deleteAction",
         QStringLiteral("Delete “victimdir” (%1, 2 files) for good? This cannot be undone.\n\nThis frees %2.\n%3"
                        "\n\n%4")
             .arg(sizeText(OstrelTesting::du(victimPath)), sizeText(frees), stays, qs(victimPath))},
        {link, "deleteAction",
         QStringLiteral("Delete “hardlink-to-k” (%1) for good? This cannot be undone.\n\nThis frees 0 B.\n%2"
                        "\n\n%3")
             .arg(sizeText(linked), stays, qs(disk.path("victimdir/hardlink-to-k")))},
    };
    for (const Case& c : cases) {
      std::unique_ptr<QMenu> menu(window.contextMenuFor(c.item));
      QCOMPARE(messageBoxTextAfter([&] { actionIn(*menu, c.action)->trigger(); }, QMessageBox::No), c.text);
      QVERIFY(window.shownTree() == before);
    }

    {
      std::unique_ptr<QMenu> menu(window.contextMenuFor(victim));
      messageBoxTextAfter([&] { actionIn(*menu, "deleteAction")->trigger(); }, QMessageBox::Yes);
    }
    QVERIFY(!exists(victimPath));
    QCOMPARE(flat(*window.shownTree()), flat(scanOf(disk.root())));
    QCOMPARE(window.shownTree()->root.size(), OstrelTesting::du(disk.root()));
    const ChartItem kept = leafItem(*find(window.shownTree()->root, disk.path("keep")), "k.bin");
    std::unique_ptr<QMenu> menu(window.contextMenuFor(kept));
    QCOMPARE(messageBoxTextAfter([&] { actionIn(*menu, "deleteAction")->trigger(); }, QMessageBox::No),
             QStringLiteral("Delete “k.bin” (%1) for good? This cannot be undone.\n\nThis frees %1.\n\n%2")
                 .arg(sizeText(linked), qs(disk.path("keep/k.bin"))));
  }

  // A folder that is gone from the disk behind the viewer's back cannot be
  // trashed or deleted, nor one whose parent became a symbolic link (deleting
  // through it would delete elsewhere; it changed since the scan): the user
  // is told, and the tree stays as it was.
  void aFailedRemovalIsShownAndChangesNothing() {
    Disk disk;
    const TrashHome data;
    MainWindow window;
    window.show();
    QVERIFY(disk.scanIn(window));
    const ScanTree before = *window.shownTree();
    const ChartItem docs = disk.item(window, "docs");
    const ChartItem photos2023 = disk.item(window, "photos/2023");
    std::filesystem::remove_all(disk.tree.path("docs"));
    TempTree elsewhere;
    elsewhere.file("2023/a.jpg", 300000);
    std::filesystem::remove_all(disk.tree.path("photos"));
    std::filesystem::create_directory_symlink(elsewhere.root(), disk.tree.path("photos"));
    struct Case {
      const ChartItem& item;
      const char* action;
      QString message;
    };
    const Case cases[] = {
        {docs, "moveToTrashAction",
         qs("cannot move " + disk.tree.path("docs") + " to the trash: No such file or directory")},
        {docs, "deleteAction", qs("cannot delete " + disk.tree.path("docs") + ": No such file or directory")},
        {photos2023, "deleteAction",
         qs(disk.tree.path("photos") + " changed since the scan; nothing deleted")},
    };
    for (const Case& c : cases) {
      std::unique_ptr<QMenu> menu(window.contextMenuFor(c.item));
      // The confirmation, then the failure.
      const QStringList texts =
          messageBoxTextsAfter([&] { actionIn(*menu, c.action)->trigger(); }, QMessageBox::Yes, 2);
      QCOMPARE(texts.size(), 2);
      QVERIFY2(texts[1].startsWith(c.message), qPrintable(texts[1]));
      QVERIFY(window.shownTree() == before);
    }
    QVERIFY(!exists(data.path("Trash/files/docs")));
    QVERIFY(exists(elsewhere.path("2023/a.jpg")));
  }

  // While the confirmation is open, the folder above the one scanned is
  // swapped for a link to a lookalike: neither removal touches anything
  // there or here, the message says what changed, and the tree stays.
  void aSwapWhileAskingRemovesNothing() {
    struct Case {
      const char* action;
      const char* message;
    };
    for (const Case& c : {Case{"deleteAction", " changed since the scan; nothing deleted"},
                          Case{"moveToTrashAction", " changed since the scan; nothing moved to the trash"}}) {
      TempTree disk;
      disk.file("ws/root/photos/2023/a.jpg", 30000);
      disk.file("other/root/photos/2023/precious.jpg", 30000);
      const TrashHome data;
      MainWindow window;
      window.show();
      window.scanFolder(qs(disk.path("ws/root")));
      QVERIFY(scanned(window));
      const ScanTree before = *window.shownTree();
      const ChartItem item = folderItem(*find(before.root, disk.path("ws/root/photos/2023")), FolderMarks());
      std::unique_ptr<QMenu> menu(window.contextMenuFor(item));
      const auto swap = [&](qsizetype box) {
        if (box != 0) return;
        std::filesystem::rename(disk.path("ws"), disk.path("ws.real"));
        std::filesystem::create_directory_symlink(disk.path("other"), disk.path("ws"));
      };
      const QStringList texts =
          messageBoxTextsAfter([&] { actionIn(*menu, c.action)->trigger(); }, QMessageBox::Yes, 2, swap);
      QCOMPARE(texts.size(), 2);
      QCOMPARE(texts[1], qs(disk.path("ws/root") + c.message));
      QVERIFY(exists(disk.path("other/root/photos/2023/precious.jpg")));
      QVERIFY(exists(disk.path("ws.real/root/photos/2023/a.jpg")));
      QVERIFY(!exists(data.path("Trash/files/2023")));
      QVERIFY(window.shownTree() == before);
    }
  }

  // A folder gone from the disk is not rescanned: the user is told, and the
  // tree stays as it was.
  void aFolderGoneIsNotRescanned() {
    Disk disk;
    MainWindow window;
    window.show();
    QVERIFY(disk.scanIn(window));
    const ScanTree before = *window.shownTree();
    const ChartItem docs = disk.item(window, "docs");
    std::filesystem::remove_all(disk.tree.path("docs"));
    std::unique_ptr<QMenu> menu(window.contextMenuFor(docs));
    const QString text = messageBoxTextAfter([&] { actionIn(*menu, "rescanFolderAction")->trigger(); });
    QCOMPARE(text, qs("not a directory: " + disk.tree.path("docs")));
    QVERIFY(!window.viewModel().phase().isScanning());
    QVERIFY(window.shownTree() == before);
  }

  // Rescanning a folder puts what the disk holds now in its place; the place
  // in the tree stays.
  void rescanReplacesTheFolderWithWhatTheDiskHoldsNow() {
    Disk disk;
    MainWindow window;
    window.show();
    QVERIFY(disk.scanIn(window));
    window.zoomInto({*find(window.shownTree()->root, disk.tree.path("docs"))});
    disk.tree.file("docs/old/z.txt", 600000);
    disk.tree.file("docs/new/w.txt", 3000);
    std::filesystem::remove(disk.tree.path("docs/x.txt"));
    std::unique_ptr<QMenu> menu(window.contextMenuFor(disk.item(window, "docs")));
    actionIn(*menu, "rescanFolderAction")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window.shownTree() && find(window.shownTree()->root, disk.tree.path("docs/new")),
                             30000);
    QCOMPARE(flat(*window.shownTree()), flat(scanOf(disk.tree.root())));
    QCOMPARE(window.trail().back().url().path(), disk.tree.path("docs"));
    QCOMPARE(window.childrenModel()->rowCount(), 2);  // old and new, no own files now
    // docs is now the largest: first in the root's list, sorted by size.
    window.goBack();
    QCOMPARE(window.trail().size(), std::size_t{1});
    QCOMPARE(window.childrenModel()->item(0).node.name(), std::string_view("docs"));
    QCOMPARE(window.origin(), MainWindow::Origin::scan);
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::ContextActionsTest)
#include "ContextActionsTest.moc"
