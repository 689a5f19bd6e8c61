#pragma once

// ContextActions is what the window does with an item of the tree on screen
// (ShownTree), from the context menu of the charts and the list, and from the
// list's selection with Delete and Shift+Delete: open its folder in the file
// manager or in a terminal, copy its path, scan its folder again
// (TreeLoader), move it to the trash or delete it for good (FileActions.h).
// Both removals are asked first, naming the item and its size and saying what
// deleting it frees on disk (ChartItem::freedByDeleting: the blocks of what
// has no link left elsewhere) and what stays, linked from elsewhere too; once
// done, the item leaves the tree on screen and every total above it, as a
// new scan would show them (TreeEditing); a
// failure is shown and changes nothing. Only a tree scanned here is acted on:
// of a saved scan's item, only the path can be copied. A file is shown,
// opened in a terminal and rescanned by its folder; the root, and a folder's
// files taken together, are not removed. GUI thread only.

#include <QObject>
#include <QPoint>
#include <string>

#include "charts/ChartItems.h"

class QMainWindow;
class QMenu;

namespace OstrelView {

class FolderPanel;
class ShownTree;
class TreeLoader;

class ContextActions final : public QObject {
  Q_OBJECT

 public:
  /// Shows the menu for the items of `folder`'s charts and list, and acts on
  /// its list's selection; `window` is the parent of its menus and dialogs
  /// and shows its messages.
  ContextActions(ShownTree& shown, TreeLoader& loader, FolderPanel& folder, QMainWindow& window);

  /// The context menu for `item`; the caller owns it. Its actions are named
  /// openInFileManagerAction, openTerminalAction, copyPathAction,
  /// rescanFolderAction, moveToTrashAction and deleteAction.
  [[nodiscard]] QMenu* menuFor(const ChartItem& item);
  /// Pops menuFor(item) up at `globalPosition`; it goes when closed.
  void showMenu(const ChartItem& item, QPoint globalPosition);

  /// Asks, then moves the item's folder or file to the trash.
  void moveToTrash(const ChartItem& item);
  /// Asks, then deletes the item's folder or file for good.
  void deletePermanently(const ChartItem& item);

 private:
  void addSelectionShortcuts();
  /// Whether `item` is a folder or file of a tree scanned here.
  [[nodiscard]] bool isRemovable(const ChartItem& item) const;
  /// Takes `path` out of the tree on screen, keeping the place.
  void removeFromTree(const std::string& path);
  void reportError(const QString& message);

  ShownTree& shown_;
  TreeLoader& loader_;
  FolderPanel& folder_;
  QMainWindow& window_;
};

}  // namespace OstrelView
