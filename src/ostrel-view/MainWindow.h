#pragma once

// MainWindow is the viewer's window, the shell around its parts: it lays them
// out, holds the menus, the settings and the recent files, and passes what the
// user asks for to the part that does it.
//
//   - ShownTree: the tree on screen, the way from its root to the centre, and
//     the older scan it is compared with; the window redraws when it changes.
//   - TreeLoader: scans a folder (panels/ScanPanel while it runs), scans a
//     folder of the tree again, opens a saved scan (panels/OpenPanel).
//   - panels/FolderPanel: the centre as a sunburst and a treemap
//     (charts/) with their legend, and the list of its items.
//   - panels/Breadcrumb and Back: the way up; the depth drawn.
//   - compare/ComparisonController: compares with an older scan, recorded in
//     the history or saved; panels/ComparisonBar says how the centre changed.
//   - actions/ContextActions: the context menu, and acting on the disk.
//   - Dialogs: errors, questions, the file dialogs, help.
//
// The status bar sums the tree up: its root (with where it leads, for a scan
// made here of a root given as a symbolic link), size, files and folders, and
// its unreadable folders. The tree on screen stays until another one arrives:
// while a scan runs, and after it is cancelled or fails. The comparison stays when another tree is
// shown, until it is stopped.
//
// Depth, chart, window geometry, the list's order and the recent scans are
// kept in QSettings ("Ostrel", "ostrel-view").
//
// The view model's main-thread blocks run in Qt's event loop through a
// QtMainExecutor owned by the window, and its scans and reads on ScanThreads,
// which the window joins (after cancelling) when it goes away. GUI thread only.

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "OstrelCore/MainExecutor.h"
#include "OstrelCore/ScanTree.h"
#include "OstrelCore/ScanViewModel.h"
#include "ScanThreads.h"
#include "ShownTree.h"
#include "TreeLoader.h"
#include "charts/ChartItems.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;

namespace OstrelView {

class Breadcrumb;
class ChildrenModel;
class ComparisonBar;
class ComparisonController;
class ContextActions;
class FolderPanel;
class LegendView;
class OpenPanel;
class ScanPanel;
class SunburstView;
class TreemapView;

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  using ScannerFactory = TreeLoader::ScannerFactory;
  using FileRole = Dialogs::FileRole;
  /// Asks the user for a path for `role`; an empty result means cancelled.
  using FileChooser = std::function<QString(FileRole role)>;
  using Origin = ShownTree::Origin;

  static constexpr int kRecentLimit = 10;

  /// Without a factory, a folder is scanned by a DirectoryScanner with
  /// OstrelCommon::scanOptionsFor the root's absolute path, keeping files.
  explicit MainWindow(ScannerFactory scannerFactory = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  /// Scans a folder; opens anything else as a saved scan (TreeLoader).
  void openPath(const QString& path);
  void scanFolder(const QString& path);
  void openSavedScan(const QString& path);
  /// Write the shown tree; errors go to a dialog.
  void saveScan(const QString& path);
  void exportCSV(const QString& path);

  /// Replaces the file dialogs (tests).
  void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

  /// The history's file, as --history gives it; none: the default place.
  void setHistoryFile(std::optional<std::string> file);
  /// Compares with `older` as the command line's --diff names it: a number
  /// is a scan of the history, anything else a saved scan's file.
  void compareWith(const QString& older);

  /// Makes `chain` (from a child of the centre downwards) the new centre.
  void zoomInto(const std::vector<OstrelCore::ScanNode>& chain) { shown_->zoomInto(chain); }
  /// Returns to the centre's parent, if any.
  void goBack() { shown_->goBack(); }

  /// The context menu for `item`, as the charts and the list show it
  /// (ContextActions::menuFor); the caller owns it.
  [[nodiscard]] QMenu* contextMenuFor(const ChartItem& item);

  // What the window shows, for tests and the benchmark.
  [[nodiscard]] OstrelCore::ScanViewModel& viewModel() const noexcept { return loader_->viewModel(); }
  [[nodiscard]] const std::optional<OstrelCore::ScanTree>& shownTree() const noexcept {
    return shown_->tree();
  }
  [[nodiscard]] Origin origin() const noexcept { return shown_->origin(); }
  [[nodiscard]] const std::vector<OstrelCore::ScanNode>& trail() const noexcept { return shown_->trail(); }
  [[nodiscard]] SunburstView* sunburstView() const noexcept;
  [[nodiscard]] TreemapView* treemapView() const noexcept;
  [[nodiscard]] QTabWidget* chartTabs() const noexcept;
  [[nodiscard]] ChildrenModel* childrenModel() const noexcept;
  [[nodiscard]] QTableView* childrenTable() const noexcept;
  [[nodiscard]] LegendView* legendView() const noexcept;
  /// The comparison of the tree on screen; null when none is shown.
  [[nodiscard]] const std::shared_ptr<const Comparison>& comparison() const noexcept {
    return shown_->comparison();
  }
  [[nodiscard]] const QStringList& recentPaths() const noexcept { return recent_; }
  [[nodiscard]] ScanThreads& scanThreads() noexcept { return threads_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildWidgets();
  QHBoxLayout* buildNavigation(QWidget* central);
  void buildStatusBar();
  void buildParts(ScannerFactory scannerFactory);
  void buildMenus();
  void buildFileMenu();
  void buildViewMenu();
  QAction* menuAction(QMenu* menu, const char* name, const QString& text, const QList<QKeySequence>& keys,
                      std::function<void()> slot);
  void connectParts();
  void loadSettings();
  void saveSettings() const;
  void addRecent(const QString& path);
  void rebuildRecentMenu();
  // What the window does when the tree on screen changes.
  void showTree();
  void showCentre();
  void showBaseline();
  void showSummary();
  void showComparison();
  void showUnreadableFolders();
  [[nodiscard]] QString chooseFile(FileRole role);

  ScanThreads threads_;  // joined after the scans and reads are cancelled
  std::shared_ptr<OstrelCore::MainExecutor> executor_;
  std::unique_ptr<ShownTree> shown_;
  std::unique_ptr<TreeLoader> loader_;
  std::unique_ptr<ComparisonController> comparer_;
  std::unique_ptr<ContextActions> contextActions_;
  FileChooser chooseFile_;
  QStringList recent_;

  QMenu* recentMenu_ = nullptr;
  QAction* saveScanAction_ = nullptr;
  QAction* exportCSVAction_ = nullptr;
  QAction* backAction_ = nullptr;
  QAction* rescanAction_ = nullptr;
  QAction* sunburstAction_ = nullptr;
  QAction* treemapAction_ = nullptr;
  QAction* compareAction_ = nullptr;
  QAction* stopComparingAction_ = nullptr;

  Breadcrumb* breadcrumb_ = nullptr;
  QSpinBox* depthBox_ = nullptr;
  ComparisonBar* comparisonBar_ = nullptr;
  ScanPanel* scanPanel_ = nullptr;
  OpenPanel* openPanel_ = nullptr;
  FolderPanel* folder_ = nullptr;
  QLabel* summaryLabel_ = nullptr;
  QLabel* unreadableLabel_ = nullptr;
  QPushButton* unreadableButton_ = nullptr;
};

}  // namespace OstrelView
