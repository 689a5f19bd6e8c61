/*
 * Builds the context menu and the Delete and Shift+Delete shortcuts for items of the tree on
 * screen, and carries out the removals they ask for. Each menu action captures its path, folder or
 * item by value when the menu is made. A removal checks isRemovable, asks for confirmation with
 * the size and the space freed, calls FileActions, then removeFromTree. removeFromTree shows a
 * TreeEditing-edited copy through ShownTree under the same origin. Liveness is checked again after
 * the dialog closes, because the shown tree can change while it is open.
 */
#include "actions/ContextActions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <optional>

#include "Dialogs.h"
#include "OstrelCore/TreeEditing.h"
#include "ShownTree.h"
#include "TreeLoader.h"
#include "ViewerText.h"
#include "actions/FileActions.h"
#include "panels/FolderPanel.h"

namespace OstrelView {
namespace {

// "“photos” (1.5 MiB, 3 files)", "“a.jpg” (300 KiB)": what a confirmation names.
QString itemWithSize(const ChartItem& item) {
  // Russian uses guillemets and English curly quotes, chosen by the same locale test as the words.
  const QString quoted =
      (speaksRussian() ? QStringLiteral("«%1»") : QStringLiteral("“%1”")).arg(item.displayName());
  // A file shows its allocated size, and a folder shows its size and file count, as in “2023” (1
  // MiB, 1 file).
  if (item.isFile()) return QStringLiteral("%1 (%2)").arg(quoted, sizeText(item.allocatedSize));
  return QStringLiteral("%1 (%2, %3)").arg(quoted, sizeText(item.size), filesText(item.fileCount));
}

// What deleting the item frees on disk, and what stays because it is linked
// from elsewhere too; `frees` is the sentence for the first ("Frees %1.").
QString whatDeletingFrees(const ChartItem& item, const QString& frees) {
  const std::int64_t freed = item.freedByDeleting();
  // What stays is what the item occupies minus what deleting it frees. For a folder holding a hard
  // link to a file kept elsewhere, freed leaves out that file's blocks, so stays equals that
  // file's allocated size.
  const std::int64_t stays = (item.isFile() ? item.allocatedSize : item.size) - freed;
  QString text = frees.arg(sizeText(freed));
  // When everything is freed, stays is 0 and no second line is added.
  if (stays > 0) {
    text += QLatin1Char('\n') + localized("%1 stays: linked from elsewhere too.",
                                          "%1 останется: на эти данные есть ссылки и из других мест.")
                                    .arg(sizeText(stays));
  }
  return text;
}

}  // namespace

ContextActions::ContextActions(ShownTree& shown, TreeLoader& loader, FolderPanel& folder, QMainWindow& window)
    : shown_(shown), loader_(loader), folder_(folder), window_(window) {
  // Right-clicks on the folder panel's charts and list arrive here with the item and the global
  // position.
  connect(&folder_, &FolderPanel::contextMenuRequested, this, &ContextActions::showMenu);
  addSelectionShortcuts();
}

// The list's selection: Delete and Shift+Delete, as in a file manager.
void ContextActions::addSelectionShortcuts() {
  // The window is the action's parent, so the window deletes it.
  auto* trash = new QAction(&window_);
  trash->setObjectName(QStringLiteral("trashSelectedAction"));
  trash->setShortcut(QKeySequence::Delete);
  // Combined with addAction on the children table, the key fires only while focus is in that table
  // or its children.
  trash->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(trash, &QAction::triggered, this, [this] {
    // With nothing selected there is no item, and the key does nothing.
    if (const std::optional<ChartItem> item = folder_.selectedItem()) moveToTrash(*item);
  });
  auto* remove = new QAction(&window_);
  remove->setObjectName(QStringLiteral("deleteSelectedAction"));
  remove->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(remove, &QAction::triggered, this, [this] {
    if (const std::optional<ChartItem> item = folder_.selectedItem()) deletePermanently(*item);
  });
  folder_.childrenTable()->addAction(trash);
  folder_.childrenTable()->addAction(remove);
}

QMenu* ContextActions::menuFor(const ChartItem& item) {
  // The menu is parented to the window, but the caller owns it; showMenu makes it delete itself on
  // close.
  auto* menu = new QMenu(&window_);
  menu->setObjectName(QStringLiteral("contextMenu"));
  const std::string path = item.path();
  // A file is shown, opened in a terminal and rescanned by its folder.
  const std::string folder = item.isFile() ? item.node.url().path() : path;
  // Actions that touch the disk are enabled only for a tree scanned here. A saved scan keeps only
  // Copy Path.
  const bool live = shown_.isLive();
  // The root is recognised by comparing paths, and isRoot is false when no tree is shown.
  const bool isRoot = shown_.tree() && path == shown_.tree()->root.url().path();
  // The object name lets findChild locate each action. Because `this` is the connection context, a
  // slot never runs after ContextActions is gone.
  const auto add = [&](const char* name, const QString& text, bool enabled, auto slot) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  add("openInFileManagerAction", localized("Open in File &Manager", "Открыть в &файловом менеджере"), live,
      [this, folder] {
        if (const QString error = FileActions::showInFileManager(folder); !error.isEmpty())
          reportError(error);
      });
  add("openTerminalAction", localized("Open &Terminal Here", "Открыть &терминал здесь"), live,
      [this, folder] {
        if (const QString error = FileActions::openTerminal(folder); !error.isEmpty()) reportError(error);
      });
  add("copyPathAction", localized("&Copy Path", "&Копировать путь"), shown_.tree().has_value(),
      [path] { QApplication::clipboard()->setText(FileActions::qtPath(path).value_or(toQString(path))); });
  menu->addSeparator();
  add("rescanFolderAction", localized("&Rescan This Folder", "&Пересканировать эту папку"), live,
      [this, folder] { loader_.rescanFolder(folder); });
  menu->addSeparator();
  // Files taken together are no one thing to remove, and the root stays.
  const bool removable = live && (item.isFolder() || item.isFile()) && !isRoot;
  add("moveToTrashAction", localized("Move to T&rash…", "В &корзину…"), removable,
      [this, item] { moveToTrash(item); });
  add("deleteAction", localized("&Delete…", "&Удалить…"), removable,
      [this, item] { deletePermanently(item); });
  return menu;
}

void ContextActions::showMenu(const ChartItem& item, QPoint globalPosition) {
  QMenu* menu = menuFor(item);
  // The menu is deleted on close, so popups do not pile up under the window.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPosition);
}

// This is checked again at each removal, because a shortcut or an earlier menu can act after the
// shown tree has changed.
bool ContextActions::isRemovable(const ChartItem& item) const {
  return shown_.isLive() && (item.isFolder() || item.isFile());
}

void ContextActions::moveToTrash(const ChartItem& item) {
  if (!isRemovable(item)) return;
  const std::string path = item.path();
  const QString frees = whatDeletingFrees(
      item, localized("Emptying the Trash then frees %1.", "Очистка корзины затем освободит %1."));
  if (!Dialogs::confirm(
          &window_, localized("Move %1 to the Trash?\n\n%2\n\n%3", "Переместить %1 в корзину?\n\n%2\n\n%3")
                        .arg(itemWithSize(item), frees, toQString(path))) ||
      !shown_.isLive()) {  // another tree may be shown by now
    return;
  }
  // An empty message means success. Any other message is shown, and the tree on screen stays as it
  // was.
  if (const QString error = FileActions::moveToTrash(*shown_.tree(), path); !error.isEmpty()) {
    reportError(error);
    return;
  }
  removeFromTree(path);
  // The status message shows for 5000 ms, which is five seconds.
  window_.statusBar()->showMessage(
      localized("Moved %1 to the Trash", "%1 перемещено в корзину").arg(toQString(path)), 5000);
}

void ContextActions::deletePermanently(const ChartItem& item) {
  if (!isRemovable(item)) return;
  const std::string path = item.path();
  const QString frees = whatDeletingFrees(item, localized("This frees %1.", "Это освободит %1."));
  if (!Dialogs::confirm(&window_, localized("Delete %1 for good? This cannot be undone.\n\n%2\n\n%3",
                                            "Удалить %1 навсегда? Это нельзя отменить.\n\n%2\n\n%3")
                                      .arg(itemWithSize(item), frees, toQString(path))) ||
      !shown_.isLive()) {
    return;
  }
  // Same as for the trash: a failure is shown and nothing on screen changes.
  if (const QString error = FileActions::deletePermanently(*shown_.tree(), path); !error.isEmpty()) {
    reportError(error);
    return;
  }
  removeFromTree(path);
  window_.statusBar()->showMessage(localized("Deleted %1", "%1 удалено").arg(toQString(path)), 5000);
}

void ContextActions::removeFromTree(const std::string& path) {
  namespace TreeEditing = OstrelCore::TreeEditing;
  // This is reached only after a removal succeeded on a live tree, so shown_.tree() holds a value.
  const OstrelCore::ScanTree& tree = *shown_.tree();
  const std::optional<TreeEditing::Place> place = TreeEditing::find(tree, path);
  // A path that can no longer be found also leaves the tree unchanged.
  if (!place || (!place->leaf && place->folder.empty())) return;  // the root stays
  // removeEntry returns a new tree with every total above the entry lowered. It is shown under the
  // same origin, so it stays a scan of this disk.
  shown_.show(TreeEditing::removeEntry(tree, *place), shown_.origin(), true);
}

// Every error goes through Dialogs with the window as its parent.
void ContextActions::reportError(const QString& message) { Dialogs::reportError(&window_, message); }

}  // namespace OstrelView
