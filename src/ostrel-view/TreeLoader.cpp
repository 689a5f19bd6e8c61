#include "TreeLoader.h"

#include <QStatusBar>
#include <exception>

#include "Dialogs.h"
#include "Exit.h"
#include "FailureReason.h"
#include "InputFile.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/TreeEditing.h"
#include "ScanThreads.h"
#include "UserPath.h"
#include "ViewerCommandLine.h"
#include "ViewerText.h"
#include "panels/FolderPanel.h"
#include "panels/OpenPanel.h"
#include "panels/ScanPanel.h"

namespace OstrelView {
namespace {

using OstrelCore::ScanPhase;
using Origin = ShownTree::Origin;

std::shared_ptr<const OstrelCore::ScanEngine> defaultScanner(const std::string& root) {
  // The viewer shows files, and what du would say of each folder.
  OstrelCore::ScanOptions options = OstrelCommon::scanOptionsFor(root);
  options.keepFiles = true;
  options.countEveryInode = true;
  return std::make_shared<const OstrelCore::DirectoryScanner>(options);
}

// "not a directory: <path>", in the viewer's language.
QString notAFolderText(const OstrelCommon::NotAFolder& failure) {
  return localized("not a directory: %1", "не папка: %1").arg(toQString(failure.path()));
}

QString cannotScanText(const std::string& folder, const std::exception& failure) {
  return localized("cannot scan %1: %2", "не удалось сканировать %1: %2")
      .arg(toQString(folder), toQString(OstrelCommon::failureReason(failure)));
}

}  // namespace

TreeLoader::TreeLoader(ShownTree& shown, ScannerFactory scannerFactory, ScanThreads& threads,
                       std::shared_ptr<OstrelCore::MainExecutor> executor, Widgets widgets)
    : shown_(shown),
      scannerFactory_(scannerFactory ? std::move(scannerFactory) : defaultScanner),
      widgets_(widgets),
      opening_(threads.launcher(), executor) {
  connect(widgets_.scanPanel, &ScanPanel::cancelRequested, this, [this] { viewModel_->cancel(); });
  connect(widgets_.openPanel, &OpenPanel::cancelRequested, this, &TreeLoader::cancelOpening);
  viewModel_ = OstrelCore::ScanViewModel::create(std::move(executor), threads.launcher());
  // Calls back at once with the current phase (idle).
  phaseSubscription_ =
      viewModel_->phaseStream().subscribe([this](const ScanPhase& phase) { applyPhase(phase); });
}

void TreeLoader::stop() {
  // No more callbacks into a window being destroyed; then stop the scan,
  // whose thread ends at its next look at the token, and the read.
  phaseSubscription_.cancel();
  viewModel_->cancel();
  opening_.cancel();
}

void TreeLoader::openPath(const QString& path) {
  if (OstrelCommon::isExistingDirectory(userPath(path))) {
    scanFolder(path);
  } else {
    openSavedScan(path);
  }
}

void TreeLoader::scanFolder(const QString& path) {
  cancelOpening();
  std::string root;
  try {
    root = OstrelCommon::resolveFolder(path.toStdString());
  } catch (const OstrelCommon::NotAFolder& e) {
    reportError(notAFolderText(e));
    return;
  }
  try {
    const std::shared_ptr<const OstrelCore::ScanEngine> engine = scannerFactory_(root);
    pendingOrigin_ = Origin::scan;
    pendingRescan_.reset();
    viewModel_->scan(OstrelCore::FileURL::directory(root), engine);
    emit opened(toQString(root));
  } catch (const std::exception& e) {
    reportError(cannotScanText(root, e));
  }
}

void TreeLoader::rescanFolder(const std::string& path) {
  if (!shown_.isLive()) return;
  cancelOpening();
  std::string folder;
  try {
    folder = OstrelCommon::resolveFolder(path);  // the same path, while it is a folder
  } catch (const OstrelCommon::NotAFolder& e) {
    reportError(notAFolderText(e));
    return;
  }
  try {
    const std::shared_ptr<const OstrelCore::ScanEngine> engine =
        scannerFactory_(shown_.tree()->root.url().path());
    pendingOrigin_ = Origin::scan;
    pendingRescan_ = folder;
    viewModel_->scan(OstrelCore::FileURL::directory(folder), engine);
  } catch (const std::exception& e) {
    pendingRescan_.reset();
    reportError(cannotScanText(folder, e));
  }
}

void TreeLoader::openSavedScan(const QString& path) {
  cancelOpening();
  const std::string file = userPath(path);
  widgets_.openPanel->showOpening(toQString(file));
  // A large saved scan takes seconds to read and decode: not on this thread.
  opening_.start(
      [file](const std::atomic<bool>* cancelled) {
        return OstrelCommon::loadSavedScan(file, {.regularFilesOnly = true, .cancelled = cancelled});
      },
      [this, file](std::optional<OstrelCore::ScanTree> tree, const std::string& failure) {
        finishOpening(file, std::move(tree), failure);
      });
}

void TreeLoader::cancelOpening() {
  if (opening_.cancel()) widgets_.openPanel->hide();
}

void TreeLoader::finishOpening(const std::string& file, std::optional<OstrelCore::ScanTree> tree,
                               const std::string& failure) {
  widgets_.openPanel->hide();
  if (!tree) {
    // Not from inside the executor's block: a modal dialog would run the
    // event loop, and with it the blocks after this one, in the middle of it.
    Dialogs::reportErrorLater(widgets_.window, failureText(failure));
    return;
  }
  const OstrelCore::FileURL source = tree->root.url();
  pendingOrigin_ = Origin::savedFile;
  pendingRescan_.reset();
  viewModel_->adopt(std::move(*tree), source);
  emit opened(toQString(file));
}

void TreeLoader::applyPhase(const ScanPhase& phase) {
  // Called while the view model assigns its phase: read `phase`, not
  // viewModel_->phase(), which still holds the old one here.
  if (const OstrelCore::ScanProgress* progress = phase.progress()) {
    widgets_.scanPanel->showProgress(*progress);
    if (scanningShown_) return;  // a further progress report: only the panel changes
    scanningShown_ = true;
    if (!shown_.tree()) widgets_.folder->setPlaceholder(localized("Scanning…", "Сканирование…"));
    return;
  }
  widgets_.scanPanel->hide();
  scanningShown_ = false;
  if (const OstrelCore::ScanTree* tree = phase.tree()) {
    applyTree(*tree);
    return;
  }
  pendingRescan_.reset();
  QString placeholder;
  if (phase.isIdle()) {
    placeholder =
        localized("Open a folder (Ctrl+O) or a saved scan (Ctrl+Shift+O), or drop one here.",
                  "Откройте папку (Ctrl+O) или сохранённый скан (Ctrl+Shift+O) или перетащите их сюда.");
  } else if (phase.isCancelled()) {
    placeholder = localized("The scan was cancelled.", "Сканирование отменено.");
    widgets_.statusBar->showMessage(localized("Scan cancelled", "Сканирование отменено"), 5000);
  } else if (const std::string* description = phase.failureDescription()) {
    placeholder = localized("The scan failed.", "Сканирование не удалось.");
    widgets_.statusBar->showMessage(localized("Scan failed", "Сканирование не удалось"), 5000);
    // Not from inside the view model's assignment: a modal dialog would run
    // the event loop, and with it the next phase change, in the middle of it.
    Dialogs::reportErrorLater(
        widgets_.window,
        localized("The scan failed: %1", "Сканирование не удалось: %1").arg(toQString(*description)));
  }
  widgets_.folder->setPlaceholder(placeholder);
}

void TreeLoader::applyTree(const OstrelCore::ScanTree& tree) {
  const std::optional<OstrelCore::ScanTree>& shownTree = shown_.tree();
  if (pendingRescan_ && shownTree) {
    // A folder of the tree on screen, scanned again. Should it have left
    // the tree meanwhile, the tree stays as it is.
    pendingRescan_.reset();
    const auto place = OstrelCore::TreeEditing::find(*shownTree, tree.root.url().path());
    if (place && !place->leaf) {
      shown_.show(OstrelCore::TreeEditing::replaceNode(*shownTree, place->folder, tree), shown_.origin(),
                  true);
    }
    return;
  }
  // A scan of the same folder again keeps the place in it.
  shown_.show(tree, pendingOrigin_, shownTree && shownTree->root.url() == tree.root.url());
}

void TreeLoader::reportError(const QString& message) { Dialogs::reportError(widgets_.window, message); }

}  // namespace OstrelView
