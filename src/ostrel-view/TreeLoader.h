#pragma once

// TreeLoader brings trees to the screen (ShownTree). It scans a folder with
// the view model (ScanViewModel) while the scan panel shows the progress,
// with Cancel; it scans a folder of the tree on screen again and puts the
// result in its place; and it reads and decodes a saved scan on a thread of
// its own (BackgroundRead) while the open panel names the file, with Cancel.
// Only a regular file is read as a saved scan. Scanning a folder, or opening
// another saved scan, drops one being read. The tree on screen stays until
// another one arrives: while a scan runs, and after it is cancelled or fails
// (the status bar says so, and a dialog gives a failure's reason); while none
// is shown, the charts say what to do or what happened.
//
// The view model's main-thread blocks run through `executor`, its scans and
// the reads on `threads`, which the window joins after stop(). GUI thread
// only.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BackgroundRead.h"
#include "OstrelCore/MainExecutor.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanViewModel.h"
#include "ShownTree.h"

class QStatusBar;
class QWidget;

namespace OstrelView {

class FolderPanel;
class OpenPanel;
class ScanPanel;
class ScanThreads;

class TreeLoader final : public QObject {
  Q_OBJECT

 public:
  /// Makes the engine for a scan; `root` is the absolute path of the tree's
  /// root, whose options a rescan of a folder below it keeps.
  using ScannerFactory =
      std::function<std::shared_ptr<const OstrelCore::ScanEngine>(const std::string& root)>;

  /// The widgets it shows its work in; `window` is the parent of its dialogs.
  struct Widgets {
    ScanPanel* scanPanel;
    OpenPanel* openPanel;
    FolderPanel* folder;
    QStatusBar* statusBar;
    QWidget* window;
  };

  /// Without a factory, a folder is scanned by a DirectoryScanner with
  /// OstrelCommon::scanOptionsFor the root's absolute path, keeping files.
  TreeLoader(ShownTree& shown, ScannerFactory scannerFactory, ScanThreads& threads,
             std::shared_ptr<OstrelCore::MainExecutor> executor, Widgets widgets);

  /// Scans a folder; opens anything else as a saved scan.
  void openPath(const QString& path);
  void scanFolder(const QString& path);
  /// Scans the folder at `path` of the tree on screen again and puts the
  /// result in its place; only in a tree scanned here.
  void rescanFolder(const std::string& path);
  /// Reads a saved scan (a tree of `ostrel-scan --tree-json`, or an export of
  /// ncdu, gdu or ostrel) and shows it; any failure ends in a dialog.
  void openSavedScan(const QString& path);
  void cancelOpening();

  /// For the window going away: no more phases, the scan cancelled and a
  /// saved scan being read dropped; their threads end soon after.
  void stop();

  [[nodiscard]] OstrelCore::ScanViewModel& viewModel() const noexcept { return *viewModel_; }

 signals:
  /// A folder's scan started, or a saved scan was opened: `path`, absolute,
  /// is one for the recent list.
  void opened(const QString& path);

 private:
  void applyPhase(const OstrelCore::ScanPhase& phase);
  void applyTree(const OstrelCore::ScanTree& tree);
  void finishOpening(const std::string& file, std::optional<OstrelCore::ScanTree> tree,
                     const std::string& failure);
  void reportError(const QString& message);

  ShownTree& shown_;
  ScannerFactory scannerFactory_;
  Widgets widgets_;
  BackgroundRead<OstrelCore::ScanTree> opening_;  // the saved scan being read
  std::shared_ptr<OstrelCore::ScanViewModel> viewModel_;
  OstrelCore::Subscription phaseSubscription_;
  // What the view model's next finished phase is: its origin, and for a
  // rescan the folder of the tree on screen it replaces.
  ShownTree::Origin pendingOrigin_ = ShownTree::Origin::scan;
  std::optional<std::string> pendingRescan_;
  bool scanningShown_ = false;
};

}  // namespace OstrelView
