#include "MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>
#include <exception>

#include "ChildrenModel.h"
#include "InputFile.h"
#include "OstrelCore/CSVExporter.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OutputFile.h"
#include "QtMainExecutor.h"
#include "SunburstView.h"
#include "TreemapView.h"
#include "UserPath.h"
#include "ViewerText.h"

namespace OstrelView {
namespace {

using OstrelCore::ScanNode;
using OstrelCore::ScanPhase;

constexpr int kDefaultDepth = 5;
constexpr int kMaxDepth = 12;

// The absolute form of a path typed or passed on the command line ("~"
// expanded, "." and ".." resolved as text), as ostrel-scan makes it.
std::string absolute(const QString& path) {
  const std::string expanded = OstrelCommon::expandTilde(path.toStdString());
  return OstrelCommon::absolutePath(expanded).value_or(expanded);
}

std::shared_ptr<const OstrelCore::ScanEngine> defaultScanner(const std::string& path) {
  return std::make_shared<const OstrelCore::DirectoryScanner>(OstrelCommon::scanOptionsFor(path));
}

}  // namespace

MainWindow::MainWindow(ScannerFactory scannerFactory, QWidget* parent)
    : QMainWindow(parent), scannerFactory_(scannerFactory ? std::move(scannerFactory) : defaultScanner) {
  setWindowTitle(QStringLiteral("Ostrel"));
  buildWidgets();
  buildMenus();

  executor_ = std::make_shared<QtMainExecutor>(this);
  viewModel_ = OstrelCore::ScanViewModel::create(executor_, threads_.launcher());
  // Both streams call back at once with the current values (idle, none).
  phaseSubscription_ =
      viewModel_->phaseStream().subscribe([this](const ScanPhase& phase) { applyPhase(phase); });
  sourceSubscription_ =
      viewModel_->sourceStream().subscribe([this](const std::optional<OstrelCore::FileURL>& source) {
        setWindowTitle(source ? QStringLiteral("Ostrel — ") + toQString(source->path())
                              : QStringLiteral("Ostrel"));
      });
  resize(1100, 720);
}

MainWindow::~MainWindow() {
  // No more callbacks into a window being destroyed; then stop the scan and
  // wait for its thread, which ends at its next look at the token.
  phaseSubscription_.cancel();
  sourceSubscription_.cancel();
  viewModel_->cancel();
  if (opening_) opening_->store(true);
  threads_.joinAll();
}

// --- building ----------------------------------------------------------------

void MainWindow::buildWidgets() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(8, 6, 8, 4);
  layout->setSpacing(6);

  // Back, breadcrumb and depth.
  auto* navigation = new QHBoxLayout;
  backAction_ = new QAction(QStringLiteral("&Back"), this);
  backAction_->setObjectName(QStringLiteral("backAction"));
  backAction_->setShortcuts({QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Backspace)});
  backAction_->setToolTip(QStringLiteral("Back to the parent folder (Alt+Left)"));
  backAction_->setEnabled(false);
  connect(backAction_, &QAction::triggered, this, &MainWindow::goBack);
  auto* backButton = new QToolButton(central);
  backButton->setDefaultAction(backAction_);
  backButton->setArrowType(Qt::LeftArrow);
  backButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  navigation->addWidget(backButton);

  breadcrumb_ = new QWidget(central);
  breadcrumb_->setObjectName(QStringLiteral("breadcrumb"));
  breadcrumbLayout_ = new QHBoxLayout(breadcrumb_);
  breadcrumbLayout_->setContentsMargins(0, 0, 0, 0);
  breadcrumbLayout_->setSpacing(2);
  navigation->addWidget(breadcrumb_, 1);

  navigation->addWidget(new QLabel(QStringLiteral("Depth:"), central));
  depthBox_ = new QSpinBox(central);
  depthBox_->setObjectName(QStringLiteral("depthBox"));
  depthBox_->setRange(1, kMaxDepth);
  depthBox_->setValue(kDefaultDepth);
  depthBox_->setToolTip(QStringLiteral("Levels drawn below the centre"));
  navigation->addWidget(depthBox_);
  layout->addLayout(navigation);

  // Shown while a scan runs.
  scanPanel_ = new QFrame(central);
  scanPanel_->setObjectName(QStringLiteral("scanPanel"));
  scanPanel_->setFrameShape(QFrame::StyledPanel);
  auto* panelLayout = new QHBoxLayout(scanPanel_);
  progressLabel_ = new QLabel(scanPanel_);
  progressLabel_->setObjectName(QStringLiteral("progressLabel"));
  currentPathLabel_ = new QLabel(scanPanel_);
  currentPathLabel_->setObjectName(QStringLiteral("currentPathLabel"));
  currentPathLabel_->setMinimumWidth(100);
  currentPathLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), scanPanel_);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  cancelButton_->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(cancelButton_, &QPushButton::clicked, this, [this] { viewModel_->cancel(); });
  panelLayout->addWidget(progressLabel_);
  panelLayout->addWidget(currentPathLabel_, 1);
  panelLayout->addWidget(cancelButton_);
  scanPanel_->hide();
  layout->addWidget(scanPanel_);

  // Shown while a saved scan is read.
  openPanel_ = new QFrame(central);
  openPanel_->setObjectName(QStringLiteral("openPanel"));
  openPanel_->setFrameShape(QFrame::StyledPanel);
  auto* openLayout = new QHBoxLayout(openPanel_);
  openLabel_ = new QLabel(openPanel_);
  openLabel_->setObjectName(QStringLiteral("openLabel"));
  openLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* openCancel = new QPushButton(QStringLiteral("Cancel"), openPanel_);
  openCancel->setObjectName(QStringLiteral("openCancelButton"));
  connect(openCancel, &QPushButton::clicked, this, &MainWindow::cancelOpening);
  openLayout->addWidget(openLabel_, 1);
  openLayout->addWidget(openCancel);
  openPanel_->hide();
  layout->addWidget(openPanel_);

  // The charts and the children list.
  auto* splitter = new QSplitter(Qt::Horizontal, central);
  tabs_ = new QTabWidget(splitter);
  tabs_->setObjectName(QStringLiteral("chartTabs"));
  tabs_->setDocumentMode(true);
  sunburst_ = new SunburstView(tabs_);
  sunburst_->setObjectName(QStringLiteral("sunburst"));
  treemap_ = new TreemapView(tabs_);
  treemap_->setObjectName(QStringLiteral("treemap"));
  tabs_->addTab(sunburst_, QStringLiteral("Sunburst"));
  tabs_->addTab(treemap_, QStringLiteral("Treemap"));

  children_ = new ChildrenModel(this);
  childrenTable_ = new QTableView(splitter);
  childrenTable_->setObjectName(QStringLiteral("childrenTable"));
  childrenTable_->setModel(children_);
  childrenTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  childrenTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  childrenTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  childrenTable_->setShowGrid(false);
  childrenTable_->setWordWrap(false);
  childrenTable_->verticalHeader()->hide();
  childrenTable_->verticalHeader()->setDefaultSectionSize(childrenTable_->fontMetrics().height() + 6);
  childrenTable_->horizontalHeader()->setSectionResizeMode(ChildrenModel::kName, QHeaderView::Stretch);
  childrenTable_->horizontalHeader()->setSectionResizeMode(ChildrenModel::kSize,
                                                           QHeaderView::ResizeToContents);
  childrenTable_->horizontalHeader()->setSectionResizeMode(ChildrenModel::kShare,
                                                           QHeaderView::ResizeToContents);
  connect(childrenTable_, &QTableView::activated, this,
          [this](const QModelIndex& index) { zoomInto({children_->child(index.row())}); });
  splitter->addWidget(tabs_);
  splitter->addWidget(childrenTable_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({760, 320});
  layout->addWidget(splitter, 1);

  hoverLabel_ = new QLabel(central);
  hoverLabel_->setObjectName(QStringLiteral("hoverLabel"));
  hoverLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  hoverLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  hoverLabel_->setMinimumHeight(hoverLabel_->fontMetrics().height() + 4);
  layout->addWidget(hoverLabel_);
  setCentralWidget(central);
  sunburst_->setFocus();

  for (ChartView* view : {static_cast<ChartView*>(sunburst_), static_cast<ChartView*>(treemap_)}) {
    view->setDepth(kDefaultDepth);
    view->setFocusPolicy(Qt::StrongFocus);
    connect(view, &ChartView::hoverChanged, hoverLabel_, &QLabel::setText);
    connect(view, &ChartView::nodeActivated, this, &MainWindow::zoomInto);
    connect(view, &ChartView::upRequested, this, &MainWindow::goBack);
  }
  connect(depthBox_, &QSpinBox::valueChanged, this, [this](int depth) {
    sunburst_->setDepth(depth);
    treemap_->setDepth(depth);
  });
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { hoverLabel_->clear(); });

  summaryLabel_ = new QLabel(this);
  summaryLabel_->setObjectName(QStringLiteral("summaryLabel"));
  unreadableLabel_ = new QLabel(this);
  unreadableLabel_->setObjectName(QStringLiteral("unreadableLabel"));
  unreadableButton_ = new QPushButton(QStringLiteral("Show…"), this);
  unreadableButton_->setObjectName(QStringLiteral("unreadableButton"));
  unreadableButton_->setFlat(true);
  connect(unreadableButton_, &QPushButton::clicked, this, &MainWindow::showUnreadableFolders);
  statusBar()->addWidget(summaryLabel_, 1);
  statusBar()->addPermanentWidget(unreadableLabel_);
  statusBar()->addPermanentWidget(unreadableButton_);
  unreadableLabel_->hide();
  unreadableButton_->hide();
}

void MainWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  const auto add = [this, file](const char* name, const QString& text, QList<QKeySequence> keys, auto slot) {
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    connect(action, &QAction::triggered, this, slot);
    file->addAction(action);
    return action;
  };
  openFolderAction_ = add("openFolderAction", QStringLiteral("Open &Folder…"), {QKeySequence::Open}, [this] {
    const QString path = chooseFile(FileRole::openFolder);
    if (!path.isEmpty()) scanFolder(path);
  });
  openSavedScanAction_ = add("openSavedScanAction", QStringLiteral("Open &Saved Scan…"),
                             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}, [this] {
                               const QString path = chooseFile(FileRole::openSavedScan);
                               if (!path.isEmpty()) openSavedScan(path);
                             });
  file->addSeparator();
  saveScanAction_ = add("saveScanAction", QStringLiteral("Sa&ve Scan…"), {QKeySequence::Save}, [this] {
    const QString path = chooseFile(FileRole::saveScan);
    if (!path.isEmpty()) saveScan(path);
  });
  exportCSVAction_ =
      add("exportCSVAction", QStringLiteral("&Export CSV…"), {QKeySequence(Qt::CTRL | Qt::Key_E)}, [this] {
        const QString path = chooseFile(FileRole::exportCSV);
        if (!path.isEmpty()) exportCSV(path);
      });
  file->addSeparator();
  quitAction_ = add("quitAction", QStringLiteral("&Quit"), {QKeySequence::Quit}, [this] { close(); });
  saveScanAction_->setEnabled(false);
  exportCSVAction_->setEnabled(false);

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  auto* charts = new QActionGroup(this);
  sunburstAction_ = view->addAction(QStringLiteral("&Sunburst"));
  treemapAction_ = view->addAction(QStringLiteral("&Treemap"));
  sunburstAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  treemapAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
  for (QAction* action : {sunburstAction_, treemapAction_}) {
    action->setCheckable(true);
    charts->addAction(action);
  }
  sunburstAction_->setChecked(true);
  connect(sunburstAction_, &QAction::triggered, this, [this] { tabs_->setCurrentIndex(0); });
  connect(treemapAction_, &QAction::triggered, this, [this] { tabs_->setCurrentIndex(1); });
  connect(tabs_, &QTabWidget::currentChanged, this,
          [this](int index) { (index == 0 ? sunburstAction_ : treemapAction_)->setChecked(true); });
  view->addSeparator();
  view->addAction(backAction_);
}

// --- the phase ---------------------------------------------------------------

void MainWindow::applyPhase(const ScanPhase& phase) {
  // Called while the view model assigns its phase: read `phase`, not
  // viewModel_->phase(), which still holds the old one here.
  const OstrelCore::ScanProgress* progress = phase.progress();
  const OstrelCore::ScanTree* tree = phase.tree();
  scanPanel_->setVisible(progress != nullptr);
  if (progress != nullptr) {
    progressLabel_->setText(
        QStringLiteral("Scanning: %1, %2").arg(filesText(progress->files), sizeText(progress->bytes)));
    const QString path = toQString(progress->currentPath);
    currentPathLabel_->setToolTip(path);
    currentPathLabel_->setText(currentPathLabel_->fontMetrics().elidedText(
        path, Qt::ElideMiddle, std::max(currentPathLabel_->width(), 200)));
    cancelButton_->setEnabled(true);
    if (scanningShown_) return;  // a further progress report: only the panel changes
    scanningShown_ = true;
  } else {
    scanningShown_ = false;
  }

  tree_.reset();
  if (tree != nullptr) tree_ = *tree;
  // The list of unreadable folders belongs to the tree it was made for.
  if (auto* dialog = findChild<QDialog*>(QStringLiteral("unreadableDialog"))) dialog->close();
  trail_.clear();
  if (tree_) trail_.push_back(tree_->root);
  saveScanAction_->setEnabled(tree_.has_value());
  exportCSVAction_->setEnabled(tree_.has_value());

  QString placeholder;
  QString summary;
  std::int64_t unreadable = 0;
  if (phase.isIdle()) {
    placeholder = QStringLiteral("Open a folder (Ctrl+O) or a saved scan (Ctrl+Shift+O).");
  } else if (progress != nullptr) {
    placeholder = QStringLiteral("Scanning…");
    summary = QStringLiteral("Scanning…");
  } else if (phase.isCancelled()) {
    placeholder = QStringLiteral("The scan was cancelled.");
    summary = QStringLiteral("Scan cancelled");
  } else if (const std::string* description = phase.failureDescription()) {
    placeholder = QStringLiteral("The scan failed.");
    summary = QStringLiteral("Scan failed");
    // Not from inside the view model's assignment: a modal dialog would run
    // the event loop, and with it the next phase change, in the middle of it.
    reportErrorLater(QStringLiteral("The scan failed: ") + toQString(*description));
  } else if (tree_) {
    const OstrelCore::ScanStats& stats = tree_->result.stats;
    summary = QStringLiteral("%1 — %2, %3, %4")
                  .arg(toQString(tree_->root.url().path()), sizeText(tree_->root.size()),
                       filesText(tree_->root.fileCount()), countText(stats.directories, "folder", "folders"));
    unreadable =
        std::max<std::int64_t>(stats.denied, static_cast<std::int64_t>(tree_->result.failures.size()));
  }
  summaryLabel_->setText(summary);
  unreadableLabel_->setText(countText(unreadable, "unreadable folder", "unreadable folders"));
  unreadableLabel_->setVisible(unreadable > 0);
  unreadableButton_->setVisible(unreadable > 0 && !tree_->result.failures.empty());
  sunburst_->setPlaceholder(placeholder);
  treemap_->setPlaceholder(placeholder);
  showCentre();
}

// --- navigation --------------------------------------------------------------

void MainWindow::showCentre() {
  std::optional<ScanNode> centre;
  if (!trail_.empty()) centre = trail_.back();
  sunburst_->setCentre(centre);
  treemap_->setCentre(centre);
  children_->setFolder(centre);
  hoverLabel_->clear();
  backAction_->setEnabled(trail_.size() > 1);
  rebuildBreadcrumb();
}

void MainWindow::rebuildBreadcrumb() {
  while (QLayoutItem* item = breadcrumbLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (std::size_t i = 0; i < trail_.size(); ++i) {
    if (i > 0) breadcrumbLayout_->addWidget(new QLabel(QStringLiteral("›"), breadcrumb_));
    // The root shows its path, the folders below it their names.
    const QString text = i == 0 ? toQString(trail_[i].url().path()) : toQString(trail_[i].name());
    auto* button = new QToolButton(breadcrumb_);
    button->setText(text);
    button->setAutoRaise(true);
    button->setEnabled(i + 1 < trail_.size());
    connect(button, &QToolButton::clicked, this, [this, i] { goTo(i); });
    breadcrumbLayout_->addWidget(button);
  }
  breadcrumbLayout_->addStretch(1);
}

void MainWindow::zoomInto(const std::vector<ScanNode>& chain) {
  if (chain.empty() || trail_.empty()) return;
  trail_.insert(trail_.end(), chain.begin(), chain.end());
  showCentre();
}

void MainWindow::goBack() {
  if (trail_.size() <= 1) return;
  trail_.pop_back();
  showCentre();
}

void MainWindow::goTo(std::size_t index) {
  if (index + 1 >= trail_.size()) return;
  trail_.resize(index + 1);
  showCentre();
}

// --- files -------------------------------------------------------------------

QString MainWindow::chooseFile(FileRole role) {
  if (chooseFile_) return chooseFile_(role);
  switch (role) {
    case FileRole::openFolder:
      return QFileDialog::getExistingDirectory(this, QStringLiteral("Open Folder"));
    case FileRole::openSavedScan:
      return QFileDialog::getOpenFileName(this, QStringLiteral("Open Saved Scan"), QString(),
                                          QStringLiteral("Saved scans (*.json);;All files (*)"));
    case FileRole::saveScan:
      return QFileDialog::getSaveFileName(this, QStringLiteral("Save Scan"), QStringLiteral("scan.json"),
                                          QStringLiteral("Saved scans (*.json)"));
    case FileRole::exportCSV:
      return QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QStringLiteral("scan.csv"),
                                          QStringLiteral("CSV files (*.csv)"));
  }
  return {};
}

void MainWindow::openPath(const QString& path) {
  if (OstrelCommon::isExistingDirectory(absolute(path))) {
    scanFolder(path);
  } else {
    openSavedScan(path);
  }
}

void MainWindow::scanFolder(const QString& path) {
  cancelOpening();
  const std::string root = absolute(path);
  if (!OstrelCommon::isExistingDirectory(root)) {
    reportError(QStringLiteral("not a directory: ") + toQString(root));
    return;
  }
  try {
    viewModel_->scan(OstrelCore::FileURL::directory(root), scannerFactory_(root));
  } catch (const std::exception& e) {
    reportError(QStringLiteral("cannot scan ") + toQString(root) + QStringLiteral(": ") +
                toQString(e.what()));
  }
}

void MainWindow::openSavedScan(const QString& path) {
  cancelOpening();
  const std::string file = absolute(path);
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  opening_ = cancelled;
  openLabel_->setText(QStringLiteral("Opening ") + toQString(file) + QStringLiteral("…"));
  openPanel_->show();
  // A large saved scan takes seconds to read and decode: not on this thread.
  // The result comes back through the executor, which drops it once the
  // window has gone.
  threads_.launcher()([this, file, cancelled, executor = executor_] {
    std::optional<OstrelCore::ScanTree> tree;
    std::string error;
    try {
      tree = OstrelCommon::loadSavedScan(file, {.regularFilesOnly = true, .cancelled = cancelled.get()});
    } catch (const std::exception& e) {
      error = e.what();
    }
    executor->post([this, cancelled, tree = std::move(tree), error]() mutable {
      finishOpening(cancelled, std::move(tree), error);
    });
  });
}

void MainWindow::cancelOpening() {
  if (!opening_) return;
  opening_->store(true);
  opening_.reset();
  openPanel_->hide();
}

void MainWindow::finishOpening(const std::shared_ptr<std::atomic<bool>>& cancelled,
                               std::optional<OstrelCore::ScanTree> tree, const std::string& error) {
  if (cancelled != opening_ || cancelled->load()) return;  // cancelled, or another one opened since
  opening_.reset();
  openPanel_->hide();
  if (!tree) {
    // Not from inside the executor's block: a modal dialog would run the
    // event loop, and with it the blocks after this one, in the middle of it.
    reportErrorLater(toQString(error));
    return;
  }
  const OstrelCore::FileURL source = tree->root.url();
  viewModel_->adopt(std::move(*tree), source);
}

void MainWindow::saveScan(const QString& path) {
  if (!tree_) return;
  try {
    OstrelCommon::writeTreeJSON(absolute(path), *tree_);
    statusBar()->showMessage(QStringLiteral("Saved ") + path, 5000);
  } catch (const std::exception& e) {
    reportError(toQString(e.what()));
  }
}

void MainWindow::exportCSV(const QString& path) {
  if (!tree_) return;
  try {
    OstrelCommon::writeTextFile(absolute(path), OstrelCore::CSVExporter::exportTree(*tree_));
    statusBar()->showMessage(QStringLiteral("Exported ") + path, 5000);
  } catch (const std::exception& e) {
    reportError(toQString(e.what()));
  }
}

// --- dialogs -----------------------------------------------------------------

void MainWindow::reportError(const QString& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Ostrel"), message, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("errorDialog"));
  box.exec();
}

void MainWindow::reportErrorLater(const QString& message) {
  QTimer::singleShot(0, this, [this, message] { reportError(message); });
}

void MainWindow::showUnreadableFolders() {
  if (!tree_) return;
  auto* dialog = findChild<QDialog*>(QStringLiteral("unreadableDialog"));
  if (dialog == nullptr) {
    dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("unreadableDialog"));
    dialog->setWindowTitle(QStringLiteral("Unreadable folders"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* list = new QPlainTextEdit(dialog);
    list->setObjectName(QStringLiteral("unreadableList"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->resize(640, 360);
  }
  QStringList lines;
  for (const OstrelCore::ScanFailure& failure : tree_->result.failures) {
    lines << toQString(failure.path) + QStringLiteral(" — ") + toQString(std::strerror(failure.errorNumber));
  }
  dialog->findChild<QPlainTextEdit*>(QStringLiteral("unreadableList"))
      ->setPlainText(lines.join(QLatin1Char('\n')));
  dialog->show();
  dialog->raise();
}

}  // namespace OstrelView
