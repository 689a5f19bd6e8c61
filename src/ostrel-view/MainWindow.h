#pragma once

// MainWindow is the viewer's window. It binds to one ScanViewModel and reacts
// to its published phase: the scanning panel with the counts so far, the
// current path and Cancel; the finished tree as a sunburst and a treemap with
// the centre folder's items (ChartItems.h) listed beside them; a dialog for a
// failed scan. The tree on screen stays until another one arrives: while a
// scan runs, and after it is cancelled or fails. The user zooms in by clicking
// a segment and returns with Back or the breadcrumb.
//
// On a tree scanned here (not one opened from a file) the context menu of the
// charts and the list acts on the disk: a folder rescanned, a folder or file
// moved to the trash or deleted (each confirmed, naming the item and its size)
// changes the tree on screen and every total above it (TreeEditing); a
// failure is shown and changes nothing. The window's own scans keep files.
//
// The tree on screen may be compared with an older scan: one recorded in the
// history (ScanHistory.h) or a saved scan of either format. Meanwhile the
// charts colour each item by its growth, the list has a change column and a
// bar above them says how the centre changed and how many of its entries are
// gone (Comparison.h). The comparison stays when another tree is shown, until
// it is stopped; an older scan of another folder is compared all the same
// (entries matched by their places below the two roots), and the bar says
// whose scan it is.
//
// Depth, chart, window geometry, the list's order and the recent scans are
// kept in QSettings ("Ostrel", "ostrel-view").
//
// The view model's main-thread blocks run in Qt's event loop through a
// QtMainExecutor owned by the window, and its scans on ScanThreads, which the
// window joins (after cancelling) when it goes away. GUI thread only.

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BackgroundRead.h"
#include "OstrelCore/MainExecutor.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/ScanViewModel.h"
#include "ScanThreads.h"
#include "charts/ChartItems.h"
#include "compare/Comparison.h"

class QAction;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;

namespace OstrelView {

class ChartView;
class ChildrenModel;
class LegendView;
class SunburstView;
class TreemapView;

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  /// Makes the engine for a scan; `root` is the absolute path of the tree's
  /// root, whose options a rescan of a folder below it keeps.
  using ScannerFactory =
      std::function<std::shared_ptr<const OstrelCore::ScanEngine>(const std::string& root)>;

  enum class FileRole { openFolder, openSavedScan, saveScan, exportCSV, compareWith };
  /// Asks the user for a path for `role`; an empty result means cancelled.
  using FileChooser = std::function<QString(FileRole role)>;

  /// Where the tree on screen came from: a scan here, whose paths are this
  /// machine's and may be acted on, or a file.
  enum class Origin { scan, savedFile };

  static constexpr int kRecentLimit = 10;

  /// Without a factory, a folder is scanned by a DirectoryScanner with
  /// OstrelCommon::scanOptionsFor the root's absolute path, keeping files.
  explicit MainWindow(ScannerFactory scannerFactory = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  /// Scans a folder; opens anything else as a saved scan.
  void openPath(const QString& path);
  void scanFolder(const QString& path);
  /// Reads and decodes a tree saved by `ostrel-scan --tree-json` on a thread
  /// of its own, showing a panel with Cancel meanwhile, then adopts it. Only
  /// a regular file is read; anything else, and any failure, ends in a
  /// dialog. Opening another, or scanning a folder, drops a pending one.
  void openSavedScan(const QString& path);
  /// Write the shown tree; errors go to a dialog.
  void saveScan(const QString& path);
  void exportCSV(const QString& path);

  /// Replaces the file dialogs (tests).
  void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

  /// The history's file, as --history gives it; none: the default place.
  void setHistoryFile(std::optional<std::string> file) { historyFile_ = std::move(file); }
  /// Compares with `older` as the command line's --diff names it: a number
  /// is a scan of the history, anything else a saved scan's file.
  void compareWith(const QString& older);
  /// Compares with scan `id` of the history, or with the saved scan at
  /// `path`, read on a thread of their own; a failure ends in a dialog and
  /// changes nothing. Another comparison, or stopping, drops a pending one.
  void compareWithRecorded(std::int64_t id);
  void compareWithFile(const QString& path);
  /// Asks for the older scan (HistoryChooser, then a file dialog if asked),
  /// then compares with it.
  void chooseComparison();
  void stopComparing();

  /// Makes `chain` (from a child of the centre downwards) the new centre.
  void zoomInto(const std::vector<OstrelCore::ScanNode>& chain);
  /// Returns to the centre's parent, if any.
  void goBack();
  /// Makes trail()[index] the centre.
  void goTo(std::size_t index);

  /// The context menu for `item`, as the charts and the list show it; the
  /// caller owns it. Its actions are named openInFileManagerAction,
  /// openTerminalAction, copyPathAction, rescanFolderAction, moveToTrashAction
  /// and deleteAction.
  [[nodiscard]] QMenu* contextMenuFor(const ChartItem& item);
  /// Scans the folder at `path` of the tree on screen again and puts the
  /// result in its place.
  void rescanFolder(const std::string& path);
  /// Asks, then moves the item's folder or file to the trash or deletes it.
  void moveToTrash(const ChartItem& item);
  void deletePermanently(const ChartItem& item);

  // What the window shows, for tests and the benchmark.
  [[nodiscard]] OstrelCore::ScanViewModel& viewModel() const noexcept { return *viewModel_; }
  [[nodiscard]] const std::optional<OstrelCore::ScanTree>& shownTree() const noexcept { return tree_; }
  [[nodiscard]] Origin origin() const noexcept { return origin_; }
  [[nodiscard]] const std::vector<OstrelCore::ScanNode>& trail() const noexcept { return trail_; }
  [[nodiscard]] SunburstView* sunburstView() const noexcept { return sunburst_; }
  [[nodiscard]] TreemapView* treemapView() const noexcept { return treemap_; }
  [[nodiscard]] QTabWidget* chartTabs() const noexcept { return tabs_; }
  [[nodiscard]] ChildrenModel* childrenModel() const noexcept { return children_; }
  [[nodiscard]] QTableView* childrenTable() const noexcept { return childrenTable_; }
  [[nodiscard]] LegendView* legendView() const noexcept { return legend_; }
  /// The comparison of the tree on screen; null when none is shown.
  [[nodiscard]] const std::shared_ptr<const Comparison>& comparison() const noexcept { return comparison_; }
  /// Whether an older scan is being read.
  [[nodiscard]] bool isReadingBaseline() const noexcept { return readingBaseline_.pending(); }
  [[nodiscard]] const QStringList& recentPaths() const noexcept { return recent_; }
  [[nodiscard]] ScanThreads& scanThreads() noexcept { return threads_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildMenus();
  void buildWidgets();
  void loadSettings();
  void saveSettings() const;
  void applyPhase(const OstrelCore::ScanPhase& phase);
  /// Puts `tree` on screen; with `keepPlace`, the centre stays the same
  /// folder, or the nearest one above it that is still in the tree.
  void showTree(OstrelCore::ScanTree tree, Origin origin, bool keepPlace);
  void showSummary();
  void showCentre();
  void showLegend();
  void rebuildBreadcrumb();
  void addRecent(const QString& path);
  void rebuildRecentMenu();
  void showContextMenu(const ChartItem& item, QPoint globalPosition);
  [[nodiscard]] std::optional<ChartItem> selectedItem() const;
  [[nodiscard]] bool confirm(const QString& question);
  void removeFromTree(const std::string& path);
  void reportError(const QString& message);
  void reportErrorLater(const QString& message);
  void showUnreadableFolders();
  void cancelOpening();
  void finishOpening(const std::string& file, std::optional<OstrelCore::ScanTree> tree,
                     const std::string& failure);
  /// An older scan as read, before it is compared with.
  struct ReadBaseline {
    OstrelCore::ScanTree tree;
    std::optional<OstrelCore::HistoryEntry> entry;  // of a recorded scan
  };
  /// Reads an older scan with `read` on a thread, then compares with it.
  void readBaseline(BackgroundRead<ReadBaseline>::Read read, const QString& file);
  void finishBaseline(std::optional<ReadBaseline> read, const QString& file, const std::string& failure);
  void cancelBaseline();
  void showComparison();
  void showKeys();
  void showAbout();
  [[nodiscard]] QString chooseFile(FileRole role);

  ScanThreads threads_;  // joined after viewModel_'s scans are cancelled
  std::shared_ptr<OstrelCore::MainExecutor> executor_;
  BackgroundRead<OstrelCore::ScanTree> opening_;  // the saved scan being read
  ScannerFactory scannerFactory_;
  FileChooser chooseFile_;
  std::shared_ptr<OstrelCore::ScanViewModel> viewModel_;
  OstrelCore::Subscription phaseSubscription_;

  std::optional<OstrelCore::ScanTree> tree_;  // on screen
  Origin origin_ = Origin::scan;
  std::shared_ptr<const FolderMarks> marks_;      // of tree_
  std::vector<OstrelCore::ScanNode> trail_;       // the root, then down to the centre
  std::shared_ptr<const Baseline> baseline_;      // compared with; null when none is
  std::shared_ptr<const Comparison> comparison_;  // of tree_ with baseline_
  BackgroundRead<ReadBaseline> readingBaseline_;  // the older scan being read
  std::optional<std::string> historyFile_;
  // What the view model's next finished phase is: its origin, and for a
  // rescan the folder of tree_ it replaces.
  Origin pendingOrigin_ = Origin::scan;
  std::optional<std::string> pendingRescan_;
  bool scanningShown_ = false;
  QStringList recent_;

  QAction* openFolderAction_ = nullptr;
  QAction* openSavedScanAction_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QAction* saveScanAction_ = nullptr;
  QAction* exportCSVAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  QAction* backAction_ = nullptr;
  QAction* rescanAction_ = nullptr;
  QAction* sunburstAction_ = nullptr;
  QAction* treemapAction_ = nullptr;
  QAction* trashSelectedAction_ = nullptr;
  QAction* deleteSelectedAction_ = nullptr;
  QAction* compareAction_ = nullptr;
  QAction* stopComparingAction_ = nullptr;

  QWidget* breadcrumb_ = nullptr;
  QHBoxLayout* breadcrumbLayout_ = nullptr;
  QSpinBox* depthBox_ = nullptr;
  QFrame* comparisonBar_ = nullptr;
  QLabel* comparisonLabel_ = nullptr;
  QFrame* scanPanel_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QLabel* currentPathLabel_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QFrame* openPanel_ = nullptr;
  QLabel* openLabel_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  SunburstView* sunburst_ = nullptr;
  TreemapView* treemap_ = nullptr;
  LegendView* legend_ = nullptr;
  ChildrenModel* children_ = nullptr;
  QTableView* childrenTable_ = nullptr;
  QLabel* hoverLabel_ = nullptr;
  QLabel* summaryLabel_ = nullptr;
  QLabel* unreadableLabel_ = nullptr;
  QPushButton* unreadableButton_ = nullptr;
};

}  // namespace OstrelView
