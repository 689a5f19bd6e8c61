#pragma once

// MainWindow is the viewer's window. It binds to one ScanViewModel and reacts
// to its published phase: the scanning panel with the counts so far, the
// current path and Cancel; the finished tree as a sunburst and a treemap with
// the centre folder's children beside them; a dialog for a failed scan. The
// user zooms in by clicking a segment and returns with Back or the breadcrumb.
// The view model's main-thread blocks run in Qt's event loop through a
// QtMainExecutor owned by the window, and its scans on ScanThreads, which the
// window joins (after cancelling) when it goes away. GUI thread only.

#include <QMainWindow>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OstrelCore/MainExecutor.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanViewModel.h"
#include "ScanThreads.h"

class QAction;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QHBoxLayout;
class QFrame;

namespace OstrelView {

class ChartView;
class ChildrenModel;
class SunburstView;
class TreemapView;

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  /// Makes the engine for a folder about to be scanned (absolute path).
  using ScannerFactory =
      std::function<std::shared_ptr<const OstrelCore::ScanEngine>(const std::string& path)>;

  enum class FileRole { openFolder, openSavedScan, saveScan, exportCSV };
  /// Asks the user for a path for `role`; an empty result means cancelled.
  using FileChooser = std::function<QString(FileRole role)>;

  /// Without a factory, a folder is scanned by a DirectoryScanner with
  /// OstrelCommon::scanOptionsFor its absolute path.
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

  /// Makes `chain` (from a child of the centre downwards) the new centre.
  void zoomInto(const std::vector<OstrelCore::ScanNode>& chain);
  /// Returns to the centre's parent, if any.
  void goBack();
  /// Makes trail()[index] the centre.
  void goTo(std::size_t index);

  // What the window shows, for tests and the benchmark.
  [[nodiscard]] OstrelCore::ScanViewModel& viewModel() const noexcept { return *viewModel_; }
  [[nodiscard]] const std::vector<OstrelCore::ScanNode>& trail() const noexcept { return trail_; }
  [[nodiscard]] SunburstView* sunburstView() const noexcept { return sunburst_; }
  [[nodiscard]] TreemapView* treemapView() const noexcept { return treemap_; }
  [[nodiscard]] QTabWidget* chartTabs() const noexcept { return tabs_; }
  [[nodiscard]] ChildrenModel* childrenModel() const noexcept { return children_; }
  [[nodiscard]] ScanThreads& scanThreads() noexcept { return threads_; }

 private:
  void buildMenus();
  void buildWidgets();
  void applyPhase(const OstrelCore::ScanPhase& phase);
  void showCentre();
  void rebuildBreadcrumb();
  void reportError(const QString& message);
  void reportErrorLater(const QString& message);
  void showUnreadableFolders();
  void cancelOpening();
  void finishOpening(const std::shared_ptr<std::atomic<bool>>& cancelled,
                     std::optional<OstrelCore::ScanTree> tree, const std::string& error);
  [[nodiscard]] QString chooseFile(FileRole role);

  ScanThreads threads_;  // joined after viewModel_'s scans are cancelled
  std::shared_ptr<OstrelCore::MainExecutor> executor_;
  // The saved scan being read, by its cancellation flag; null when none is.
  std::shared_ptr<std::atomic<bool>> opening_;
  ScannerFactory scannerFactory_;
  FileChooser chooseFile_;
  std::shared_ptr<OstrelCore::ScanViewModel> viewModel_;
  OstrelCore::Subscription phaseSubscription_;
  OstrelCore::Subscription sourceSubscription_;

  std::optional<OstrelCore::ScanTree> tree_;  // the finished phase's tree
  std::vector<OstrelCore::ScanNode> trail_;   // the root, then down to the centre
  bool scanningShown_ = false;

  QAction* openFolderAction_ = nullptr;
  QAction* openSavedScanAction_ = nullptr;
  QAction* saveScanAction_ = nullptr;
  QAction* exportCSVAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  QAction* backAction_ = nullptr;
  QAction* sunburstAction_ = nullptr;
  QAction* treemapAction_ = nullptr;

  QWidget* breadcrumb_ = nullptr;
  QHBoxLayout* breadcrumbLayout_ = nullptr;
  QSpinBox* depthBox_ = nullptr;
  QFrame* scanPanel_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QLabel* currentPathLabel_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QFrame* openPanel_ = nullptr;
  QLabel* openLabel_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  SunburstView* sunburst_ = nullptr;
  TreemapView* treemap_ = nullptr;
  ChildrenModel* children_ = nullptr;
  QTableView* childrenTable_ = nullptr;
  QLabel* hoverLabel_ = nullptr;
  QLabel* summaryLabel_ = nullptr;
  QLabel* unreadableLabel_ = nullptr;
  QPushButton* unreadableButton_ = nullptr;
};

}  // namespace OstrelView
