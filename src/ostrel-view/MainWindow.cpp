#include "MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>

#include "ChildrenModel.h"
#include "Exit.h"
#include "FailureReason.h"
#include "HistoryPlace.h"
#include "InputFile.h"
#include "OstrelCore/CSVExporter.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/TreeEditing.h"
#include "OstrelCore/Version.h"
#include "OutputFile.h"
#include "QtMainExecutor.h"
#include "UserPath.h"
#include "ViewerText.h"
#include "actions/FileActions.h"
#include "charts/LegendView.h"
#include "charts/SunburstView.h"
#include "charts/TreemapView.h"
#include "compare/HistoryChooser.h"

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

std::shared_ptr<const OstrelCore::ScanEngine> defaultScanner(const std::string& root) {
  // The viewer shows files: its scans keep them.
  OstrelCore::ScanOptions options = OstrelCommon::scanOptionsFor(root);
  options.keepFiles = true;
  return std::make_shared<const OstrelCore::DirectoryScanner>(options);
}

QSettings settings() { return QSettings(QStringLiteral("Ostrel"), QStringLiteral("ostrel-view")); }

// "not a directory: <path>", in the viewer's language.
QString notAFolderText(const OstrelCommon::NotAFolder& failure) {
  return localized("not a directory: %1", "не папка: %1").arg(toQString(failure.path()));
}

// "“photos” (1.5 MiB, 3 files)", "“a.jpg” (300 KiB)": what a confirmation names.
QString itemWithSize(const ChartItem& item) {
  const QString quoted =
      (speaksRussian() ? QStringLiteral("«%1»") : QStringLiteral("“%1”")).arg(item.displayName());
  if (item.isFile()) return QStringLiteral("%1 (%2)").arg(quoted, sizeText(item.allocatedSize));
  return QStringLiteral("%1 (%2, %3)").arg(quoted, sizeText(item.size), filesText(item.fileCount));
}

}  // namespace

MainWindow::MainWindow(ScannerFactory scannerFactory, QWidget* parent)
    : QMainWindow(parent),
      executor_(std::make_shared<QtMainExecutor>(this)),
      opening_(threads_.launcher(), executor_),
      scannerFactory_(scannerFactory ? std::move(scannerFactory) : defaultScanner),
      readingBaseline_(threads_.launcher(), executor_) {
  setWindowTitle(QStringLiteral("Ostrel"));
  setAcceptDrops(true);
  buildWidgets();
  buildMenus();
  resize(1100, 720);
  loadSettings();

  viewModel_ = OstrelCore::ScanViewModel::create(executor_, threads_.launcher());
  // Calls back at once with the current phase (idle).
  phaseSubscription_ =
      viewModel_->phaseStream().subscribe([this](const ScanPhase& phase) { applyPhase(phase); });
}

MainWindow::~MainWindow() {
  saveSettings();
  // No more callbacks into a window being destroyed; then stop the scan and
  // wait for its thread, which ends at its next look at the token.
  phaseSubscription_.cancel();
  viewModel_->cancel();
  opening_.cancel();
  readingBaseline_.cancel();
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
  backAction_ = new QAction(localized("&Back", "&Назад"), this);
  backAction_->setObjectName(QStringLiteral("backAction"));
  backAction_->setShortcuts({QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Backspace)});
  backAction_->setToolTip(
      localized("Back to the parent folder (Alt+Left)", "Назад к родительской папке (Alt+Left)"));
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

  navigation->addWidget(new QLabel(localized("Depth:", "Глубина:"), central));
  depthBox_ = new QSpinBox(central);
  depthBox_->setObjectName(QStringLiteral("depthBox"));
  depthBox_->setRange(1, kMaxDepth);
  depthBox_->setValue(kDefaultDepth);
  depthBox_->setToolTip(localized("Levels drawn below the centre", "Сколько уровней рисовать под центром"));
  navigation->addWidget(depthBox_);
  layout->addLayout(navigation);

  // Shown while the tree is compared with an older scan.
  comparisonBar_ = new QFrame(central);
  comparisonBar_->setObjectName(QStringLiteral("comparisonBar"));
  comparisonBar_->setFrameShape(QFrame::StyledPanel);
  auto* comparisonLayout = new QHBoxLayout(comparisonBar_);
  comparisonLayout->setContentsMargins(6, 2, 2, 2);
  comparisonLabel_ = new QLabel(comparisonBar_);
  comparisonLabel_->setObjectName(QStringLiteral("comparisonLabel"));
  comparisonLabel_->setWordWrap(true);
  comparisonLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* stopComparing = new QPushButton(localized("Stop Comparing", "Прекратить сравнение"), comparisonBar_);
  stopComparing->setObjectName(QStringLiteral("stopComparingButton"));
  connect(stopComparing, &QPushButton::clicked, this, &MainWindow::stopComparing);
  comparisonLayout->addWidget(comparisonLabel_, 1);
  comparisonLayout->addWidget(stopComparing);
  comparisonBar_->hide();
  layout->addWidget(comparisonBar_);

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
  cancelButton_ = new QPushButton(localized("Cancel", "Отмена"), scanPanel_);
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
  auto* openCancel = new QPushButton(localized("Cancel", "Отмена"), openPanel_);
  openCancel->setObjectName(QStringLiteral("openCancelButton"));
  connect(openCancel, &QPushButton::clicked, this, &MainWindow::cancelOpening);
  openLayout->addWidget(openLabel_, 1);
  openLayout->addWidget(openCancel);
  openPanel_->hide();
  layout->addWidget(openPanel_);

  // The charts with their legend, and the list.
  splitter_ = new QSplitter(Qt::Horizontal, central);
  splitter_->setObjectName(QStringLiteral("splitter"));
  auto* chartSide = new QWidget(splitter_);
  auto* chartLayout = new QVBoxLayout(chartSide);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  chartLayout->setSpacing(4);
  tabs_ = new QTabWidget(chartSide);
  tabs_->setObjectName(QStringLiteral("chartTabs"));
  tabs_->setDocumentMode(true);
  sunburst_ = new SunburstView(tabs_);
  sunburst_->setObjectName(QStringLiteral("sunburst"));
  treemap_ = new TreemapView(tabs_);
  treemap_->setObjectName(QStringLiteral("treemap"));
  tabs_->addTab(sunburst_, localized("Sunburst", "Солнце"));
  tabs_->addTab(treemap_, localized("Treemap", "Карта"));
  legend_ = new LegendView(chartSide);
  legend_->setObjectName(QStringLiteral("legend"));
  chartLayout->addWidget(tabs_, 1);
  chartLayout->addWidget(legend_);

  children_ = new ChildrenModel(this);
  childrenTable_ = new QTableView(splitter_);
  childrenTable_->setObjectName(QStringLiteral("childrenTable"));
  childrenTable_->setModel(children_);
  childrenTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  childrenTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  childrenTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  childrenTable_->setShowGrid(false);
  childrenTable_->setWordWrap(false);
  childrenTable_->setContextMenuPolicy(Qt::CustomContextMenu);
  childrenTable_->verticalHeader()->hide();
  childrenTable_->verticalHeader()->setDefaultSectionSize(childrenTable_->fontMetrics().height() + 6);
  QHeaderView* header = childrenTable_->horizontalHeader();
  header->setSectionResizeMode(ChildrenModel::kName, QHeaderView::Stretch);
  header->setMinimumSectionSize(40);
  for (int column : {ChildrenModel::kSize, ChildrenModel::kShare, ChildrenModel::kItems,
                     ChildrenModel::kModified, ChildrenModel::kChange}) {
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  childrenTable_->setColumnHidden(ChildrenModel::kChange, true);
  childrenTable_->setSortingEnabled(true);
  header->setSortIndicator(ChildrenModel::kSize, Qt::DescendingOrder);
  connect(childrenTable_, &QTableView::activated, this, [this](const QModelIndex& index) {
    const ChartItem& item = children_->item(index.row());
    if (item.isFolder()) zoomInto({item.node});
  });
  connect(childrenTable_, &QWidget::customContextMenuRequested, this, [this](QPoint position) {
    const QModelIndex index = childrenTable_->indexAt(position);
    if (!index.isValid()) return;
    showContextMenu(children_->item(index.row()), childrenTable_->viewport()->mapToGlobal(position));
  });
  splitter_->addWidget(chartSide);
  splitter_->addWidget(childrenTable_);
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 2);
  splitter_->setSizes({700, 400});
  layout->addWidget(splitter_, 1);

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
    connect(view, &ChartView::contextMenuRequested, this, &MainWindow::showContextMenu);
    connect(view, &ChartView::legendChanged, this, &MainWindow::showLegend);
  }
  connect(depthBox_, &QSpinBox::valueChanged, this, [this](int depth) {
    sunburst_->setDepth(depth);
    treemap_->setDepth(depth);
  });
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    hoverLabel_->clear();
    showLegend();
  });

  summaryLabel_ = new QLabel(this);
  summaryLabel_->setObjectName(QStringLiteral("summaryLabel"));
  unreadableLabel_ = new QLabel(this);
  unreadableLabel_->setObjectName(QStringLiteral("unreadableLabel"));
  unreadableButton_ = new QPushButton(localized("Show…", "Показать…"), this);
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
  QMenu* file = menuBar()->addMenu(localized("&File", "&Файл"));
  const auto add = [this](QMenu* menu, const char* name, const QString& text, QList<QKeySequence> keys,
                          auto slot) {
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    connect(action, &QAction::triggered, this, slot);
    menu->addAction(action);
    return action;
  };
  openFolderAction_ = add(file, "openFolderAction", localized("Open &Folder…", "Открыть &папку…"),
                          {QKeySequence::Open}, [this] {
                            const QString path = chooseFile(FileRole::openFolder);
                            if (!path.isEmpty()) scanFolder(path);
                          });
  openSavedScanAction_ =
      add(file, "openSavedScanAction", localized("Open &Saved Scan…", "Открыть &сохранённый скан…"),
          {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}, [this] {
            const QString path = chooseFile(FileRole::openSavedScan);
            if (!path.isEmpty()) openSavedScan(path);
          });
  recentMenu_ = file->addMenu(localized("Open &Recent", "&Недавние"));
  recentMenu_->setObjectName(QStringLiteral("recentMenu"));
  file->addSeparator();
  saveScanAction_ =
      add(file, "saveScanAction", localized("Sa&ve Scan…", "Со&хранить скан…"), {QKeySequence::Save}, [this] {
        const QString path = chooseFile(FileRole::saveScan);
        if (!path.isEmpty()) saveScan(path);
      });
  exportCSVAction_ = add(file, "exportCSVAction", localized("&Export CSV…", "&Экспорт в CSV…"),
                         {QKeySequence(Qt::CTRL | Qt::Key_E)}, [this] {
                           const QString path = chooseFile(FileRole::exportCSV);
                           if (!path.isEmpty()) exportCSV(path);
                         });
  file->addSeparator();
  compareAction_ = add(file, "compareAction", localized("&Compare With…", "С&равнить с…"),
                       {QKeySequence(Qt::CTRL | Qt::Key_D)}, [this] { chooseComparison(); });
  stopComparingAction_ =
      add(file, "stopComparingAction", localized("S&top Comparing", "&Прекратить сравнение"), {},
          [this] { stopComparing(); });
  compareAction_->setEnabled(false);
  stopComparingAction_->setEnabled(false);
  file->addSeparator();
  quitAction_ =
      add(file, "quitAction", localized("&Quit", "В&ыход"), {QKeySequence::Quit}, [this] { close(); });
  saveScanAction_->setEnabled(false);
  exportCSVAction_->setEnabled(false);

  QMenu* view = menuBar()->addMenu(localized("&View", "&Вид"));
  auto* charts = new QActionGroup(this);
  sunburstAction_ = view->addAction(localized("&Sunburst", "&Солнце"));
  treemapAction_ = view->addAction(localized("&Treemap", "&Карта"));
  sunburstAction_->setObjectName(QStringLiteral("sunburstAction"));
  treemapAction_->setObjectName(QStringLiteral("treemapAction"));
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
  rescanAction_ = add(view, "rescanAction", localized("&Rescan This Folder", "&Пересканировать эту папку"),
                      {QKeySequence(Qt::Key_F5)}, [this] {
                        if (!trail_.empty()) rescanFolder(trail_.back().url().path());
                      });
  rescanAction_->setEnabled(false);

  // The list's selection: Delete and Shift+Delete, as in a file manager.
  trashSelectedAction_ = new QAction(this);
  trashSelectedAction_->setObjectName(QStringLiteral("trashSelectedAction"));
  trashSelectedAction_->setShortcut(QKeySequence::Delete);
  trashSelectedAction_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(trashSelectedAction_, &QAction::triggered, this, [this] {
    if (const std::optional<ChartItem> item = selectedItem()) moveToTrash(*item);
  });
  deleteSelectedAction_ = new QAction(this);
  deleteSelectedAction_->setObjectName(QStringLiteral("deleteSelectedAction"));
  deleteSelectedAction_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  deleteSelectedAction_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(deleteSelectedAction_, &QAction::triggered, this, [this] {
    if (const std::optional<ChartItem> item = selectedItem()) deletePermanently(*item);
  });
  childrenTable_->addAction(trashSelectedAction_);
  childrenTable_->addAction(deleteSelectedAction_);

  QMenu* help = menuBar()->addMenu(localized("&Help", "&Справка"));
  add(help, "keysAction", localized("&Keyboard Shortcuts", "&Клавиши"), {QKeySequence::HelpContents},
      [this] { showKeys(); });
  add(help, "aboutAction", localized("&About Ostrel", "&О программе"), {}, [this] { showAbout(); });
}

// --- settings ----------------------------------------------------------------

void MainWindow::loadSettings() {
  const QSettings stored = settings();
  depthBox_->setValue(stored.value(QStringLiteral("view/depth"), kDefaultDepth).toInt());
  tabs_->setCurrentIndex(
      stored.value(QStringLiteral("view/chart")).toString() == QLatin1String("treemap") ? 1 : 0);
  if (const QByteArray geometry = stored.value(QStringLiteral("window/geometry")).toByteArray();
      !geometry.isEmpty()) {
    restoreGeometry(geometry);
  }
  if (const QByteArray sizes = stored.value(QStringLiteral("window/splitter")).toByteArray();
      !sizes.isEmpty()) {
    splitter_->restoreState(sizes);
  }
  int column = stored.value(QStringLiteral("list/sortColumn"), ChildrenModel::kSize).toInt();
  // The change column is there only while comparing.
  if (column == ChildrenModel::kChange) column = ChildrenModel::kSize;
  const bool ascending = stored.value(QStringLiteral("list/ascending"), false).toBool();
  childrenTable_->horizontalHeader()->setSortIndicator(column,
                                                       ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  recent_ = stored.value(QStringLiteral("recent")).toStringList().mid(0, kRecentLimit);
  rebuildRecentMenu();
}

void MainWindow::saveSettings() const {
  QSettings stored = settings();
  stored.setValue(QStringLiteral("view/depth"), depthBox_->value());
  stored.setValue(QStringLiteral("view/chart"),
                  tabs_->currentIndex() == 1 ? QStringLiteral("treemap") : QStringLiteral("sunburst"));
  stored.setValue(QStringLiteral("window/geometry"), saveGeometry());
  stored.setValue(QStringLiteral("window/splitter"), splitter_->saveState());
  stored.setValue(QStringLiteral("list/sortColumn"), children_->sortColumn());
  stored.setValue(QStringLiteral("list/ascending"), children_->sortOrder() == Qt::AscendingOrder);
  stored.setValue(QStringLiteral("recent"), recent_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  saveSettings();
  QMainWindow::closeEvent(event);
}

void MainWindow::addRecent(const QString& path) {
  recent_.removeAll(path);
  recent_.prepend(path);
  while (recent_.size() > kRecentLimit) recent_.removeLast();
  rebuildRecentMenu();
  settings().setValue(QStringLiteral("recent"), recent_);
}

void MainWindow::rebuildRecentMenu() {
  recentMenu_->clear();
  for (const QString& path : recent_) {
    QAction* action = recentMenu_->addAction(path);
    connect(action, &QAction::triggered, this, [this, path] { openPath(path); });
  }
  recentMenu_->addSeparator();
  QAction* clear = recentMenu_->addAction(localized("&Clear List", "&Очистить список"));
  clear->setObjectName(QStringLiteral("clearRecentAction"));
  clear->setEnabled(!recent_.isEmpty());
  connect(clear, &QAction::triggered, this, [this] {
    recent_.clear();
    rebuildRecentMenu();
    settings().setValue(QStringLiteral("recent"), recent_);
  });
  recentMenu_->setEnabled(!recent_.isEmpty());
}

// --- the phase ---------------------------------------------------------------

void MainWindow::applyPhase(const ScanPhase& phase) {
  // Called while the view model assigns its phase: read `phase`, not
  // viewModel_->phase(), which still holds the old one here.
  const OstrelCore::ScanProgress* progress = phase.progress();
  scanPanel_->setVisible(progress != nullptr);
  if (progress != nullptr) {
    progressLabel_->setText(localized("Scanning: %1, %2", "Сканирование: %1, %2")
                                .arg(filesText(progress->files), sizeText(progress->bytes)));
    const QString path = toQString(progress->currentPath);
    currentPathLabel_->setToolTip(path);
    currentPathLabel_->setText(currentPathLabel_->fontMetrics().elidedText(
        path, Qt::ElideMiddle, std::max(currentPathLabel_->width(), 200)));
    cancelButton_->setEnabled(true);
    if (scanningShown_) return;  // a further progress report: only the panel changes
    scanningShown_ = true;
    if (!tree_) {
      sunburst_->setPlaceholder(localized("Scanning…", "Сканирование…"));
      treemap_->setPlaceholder(localized("Scanning…", "Сканирование…"));
    }
    return;
  }
  scanningShown_ = false;

  if (const OstrelCore::ScanTree* tree = phase.tree()) {
    if (pendingRescan_ && tree_) {
      // A folder of the tree on screen, scanned again. Should it have left
      // the tree meanwhile, the tree stays as it is.
      pendingRescan_.reset();
      const auto place = OstrelCore::TreeEditing::find(*tree_, tree->root.url().path());
      if (place && !place->leaf) {
        showTree(OstrelCore::TreeEditing::replaceNode(*tree_, place->folder, *tree), origin_, true);
      }
      return;
    }
    // A scan of the same folder again keeps the place in it.
    showTree(*tree, pendingOrigin_, tree_ && tree_->root.url() == tree->root.url());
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
    statusBar()->showMessage(localized("Scan cancelled", "Сканирование отменено"), 5000);
  } else if (const std::string* description = phase.failureDescription()) {
    placeholder = localized("The scan failed.", "Сканирование не удалось.");
    statusBar()->showMessage(localized("Scan failed", "Сканирование не удалось"), 5000);
    // Not from inside the view model's assignment: a modal dialog would run
    // the event loop, and with it the next phase change, in the middle of it.
    reportErrorLater(
        localized("The scan failed: %1", "Сканирование не удалось: %1").arg(toQString(*description)));
  }
  sunburst_->setPlaceholder(placeholder);
  treemap_->setPlaceholder(placeholder);
}

void MainWindow::showTree(OstrelCore::ScanTree tree, Origin origin, bool keepPlace) {
  // The place to come back to: the folders from the root to the centre, by path.
  std::vector<std::string> place;
  if (keepPlace) {
    for (const ScanNode& node : trail_) place.push_back(node.url().path());
  }
  tree_ = std::move(tree);
  origin_ = origin;
  marks_ = std::make_shared<const FolderMarks>(tree_->result);
  // The list of unreadable folders belongs to the tree it was made for.
  if (auto* dialog = findChild<QDialog*>(QStringLiteral("unreadableDialog"))) dialog->close();

  trail_.assign(1, tree_->root);
  for (std::size_t i = 1; i < place.size(); ++i) {
    const std::span<const ScanNode> children = trail_.back().children();
    const auto found = std::find_if(children.begin(), children.end(),
                                    [&](const ScanNode& child) { return child.url().path() == place[i]; });
    if (found == children.end()) break;
    trail_.push_back(*found);
  }
  comparison_ = baseline_ ? std::make_shared<const Comparison>(baseline_, tree_->root.url().path()) : nullptr;
  setWindowTitle(QStringLiteral("Ostrel — ") + toQString(tree_->root.url().path()));
  saveScanAction_->setEnabled(true);
  exportCSVAction_->setEnabled(true);
  compareAction_->setEnabled(true);
  showSummary();
  showCentre();
}

void MainWindow::showSummary() {
  const OstrelCore::ScanStats& stats = tree_->result.stats;
  summaryLabel_->setText(QStringLiteral("%1 — %2, %3, %4")
                             .arg(toQString(tree_->root.url().path()), sizeText(tree_->root.size()),
                                  filesText(tree_->root.fileCount()),
                                  countText(stats.directories, kFolders)));
  const std::int64_t unreadable =
      std::max<std::int64_t>(stats.denied, static_cast<std::int64_t>(tree_->result.failures.size()));
  unreadableLabel_->setText(countText(unreadable, kUnreadableFolders));
  unreadableLabel_->setVisible(unreadable > 0);
  unreadableButton_->setVisible(unreadable > 0 && !tree_->result.failures.empty());
}

// --- navigation --------------------------------------------------------------

void MainWindow::showCentre() {
  std::optional<ScanNode> centre;
  if (!trail_.empty()) centre = trail_.back();
  // One source for both charts: the items below the centre are gathered once.
  const auto source = centre ? std::make_shared<const ChartSource>(*centre, marks_, comparison_) : nullptr;
  sunburst_->setSource(source);
  treemap_->setSource(source);
  children_->setFolder(centre, marks_, comparison_);
  showComparison();
  hoverLabel_->clear();
  backAction_->setEnabled(trail_.size() > 1);
  rescanAction_->setEnabled(tree_ && origin_ == Origin::scan);
  rebuildBreadcrumb();
}

void MainWindow::showLegend() {
  const ChartView* view = tabs_->currentIndex() == 1 ? static_cast<ChartView*>(treemap_) : sunburst_;
  legend_->setEntries(view->legend());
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

// --- acting on the disk ------------------------------------------------------

QMenu* MainWindow::contextMenuFor(const ChartItem& item) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("contextMenu"));
  const std::string path = item.path();
  // A file is shown, opened in a terminal and rescanned by its folder.
  const std::string folder = item.isFile() ? item.node.url().path() : path;
  const bool live = tree_ && origin_ == Origin::scan;
  const bool isRoot = tree_ && path == tree_->root.url().path();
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
  add("copyPathAction", localized("&Copy Path", "&Копировать путь"), tree_.has_value(),
      [path] { QApplication::clipboard()->setText(FileActions::qtPath(path).value_or(toQString(path))); });
  menu->addSeparator();
  add("rescanFolderAction", localized("&Rescan This Folder", "&Пересканировать эту папку"), live,
      [this, folder] { rescanFolder(folder); });
  menu->addSeparator();
  // Files taken together are no one thing to remove, and the root stays.
  const bool removable = live && (item.isFolder() || item.isFile()) && !isRoot;
  add("moveToTrashAction", localized("Move to T&rash…", "В &корзину…"), removable,
      [this, item] { moveToTrash(item); });
  add("deleteAction", localized("&Delete…", "&Удалить…"), removable,
      [this, item] { deletePermanently(item); });
  return menu;
}

void MainWindow::showContextMenu(const ChartItem& item, QPoint globalPosition) {
  QMenu* menu = contextMenuFor(item);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPosition);
}

std::optional<ChartItem> MainWindow::selectedItem() const {
  const QModelIndex index = childrenTable_->currentIndex();
  if (!index.isValid()) return std::nullopt;
  return children_->item(index.row());
}

void MainWindow::rescanFolder(const std::string& path) {
  if (!tree_ || origin_ != Origin::scan) return;
  cancelOpening();
  std::string folder;
  try {
    folder = OstrelCommon::resolveFolder(path);  // the same path, if it is still a folder
  } catch (const OstrelCommon::NotAFolder& e) {
    reportError(notAFolderText(e));
    return;
  }
  try {
    const std::shared_ptr<const OstrelCore::ScanEngine> engine = scannerFactory_(tree_->root.url().path());
    pendingOrigin_ = Origin::scan;
    pendingRescan_ = folder;
    viewModel_->scan(OstrelCore::FileURL::directory(folder), engine);
  } catch (const std::exception& e) {
    pendingRescan_.reset();
    reportError(localized("cannot scan %1: %2", "не удалось сканировать %1: %2")
                    .arg(toQString(folder), toQString(OstrelCommon::failureReason(e))));
  }
}

bool MainWindow::confirm(const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Ostrel"), question,
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName(QStringLiteral("confirmDialog"));
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void MainWindow::moveToTrash(const ChartItem& item) {
  if (!tree_ || origin_ != Origin::scan || !(item.isFolder() || item.isFile())) return;
  const std::string path = item.path();
  if (!confirm(localized("Move %1 to the Trash?\n\n%2", "Переместить %1 в корзину?\n\n%2")
                   .arg(itemWithSize(item), toQString(path)))) {
    return;
  }
  if (const QString error = FileActions::moveToTrash(path); !error.isEmpty()) {
    reportError(error);
    return;
  }
  removeFromTree(path);
  statusBar()->showMessage(localized("Moved %1 to the Trash", "%1 перемещено в корзину").arg(toQString(path)),
                           5000);
}

void MainWindow::deletePermanently(const ChartItem& item) {
  if (!tree_ || origin_ != Origin::scan || !(item.isFolder() || item.isFile())) return;
  const std::string path = item.path();
  if (!confirm(localized("Delete %1 for good? This cannot be undone.\n\n%2",
                         "Удалить %1 навсегда? Это нельзя отменить.\n\n%2")
                   .arg(itemWithSize(item), toQString(path)))) {
    return;
  }
  if (const QString error = FileActions::deletePermanently(tree_->root.url().path(), path);
      !error.isEmpty()) {
    reportError(error + QStringLiteral("\n\n") +
                localized("Part of it may be gone already: rescan the folder to see what is left.",
                          "Часть могла уже удалиться: пересканируйте папку, чтобы увидеть, что осталось."));
    return;
  }
  removeFromTree(path);
  statusBar()->showMessage(localized("Deleted %1", "%1 удалено").arg(toQString(path)), 5000);
}

void MainWindow::removeFromTree(const std::string& path) {
  namespace TreeEditing = OstrelCore::TreeEditing;
  const std::optional<TreeEditing::Place> place = TreeEditing::find(*tree_, path);
  if (!place) return;
  if (place->leaf) {
    showTree(TreeEditing::removeLeaf(*tree_, place->folder, *place->leaf), origin_, true);
  } else if (!place->folder.empty()) {
    showTree(TreeEditing::removeNode(*tree_, place->folder), origin_, true);
  }
}

// --- files -------------------------------------------------------------------

QString MainWindow::chooseFile(FileRole role) {
  if (chooseFile_) return chooseFile_(role);
  switch (role) {
    case FileRole::openFolder:
      return QFileDialog::getExistingDirectory(this, localized("Open Folder", "Открыть папку"));
    case FileRole::openSavedScan:
      return QFileDialog::getOpenFileName(
          this, localized("Open Saved Scan", "Открыть сохранённый скан"), QString(),
          localized("Saved scans (*.json);;All files (*)", "Сохранённые сканы (*.json);;Все файлы (*)"));
    case FileRole::saveScan:
      return QFileDialog::getSaveFileName(this, localized("Save Scan", "Сохранить скан"),
                                          QStringLiteral("scan.json"),
                                          localized("Saved scans (*.json)", "Сохранённые сканы (*.json)"));
    case FileRole::exportCSV:
      return QFileDialog::getSaveFileName(this, localized("Export CSV", "Экспорт в CSV"),
                                          QStringLiteral("scan.csv"),
                                          localized("CSV files (*.csv)", "Файлы CSV (*.csv)"));
    case FileRole::compareWith:
      return QFileDialog::getOpenFileName(
          this, localized("Compare With a Saved Scan", "Сравнить с сохранённым сканом"), QString(),
          localized("Saved scans (*.json);;All files (*)", "Сохранённые сканы (*.json);;Все файлы (*)"));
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
    addRecent(toQString(root));
  } catch (const std::exception& e) {
    reportError(localized("cannot scan %1: %2", "не удалось сканировать %1: %2")
                    .arg(toQString(root), toQString(OstrelCommon::failureReason(e))));
  }
}

void MainWindow::openSavedScan(const QString& path) {
  cancelOpening();
  const std::string file = absolute(path);
  openLabel_->setText(localized("Opening %1…", "Открывается %1…").arg(toQString(file)));
  openPanel_->show();
  // A large saved scan takes seconds to read and decode: not on this thread.
  opening_.start(
      [file](const std::atomic<bool>* cancelled) {
        return OstrelCommon::loadSavedScan(file, {.regularFilesOnly = true, .cancelled = cancelled});
      },
      [this, file](std::optional<OstrelCore::ScanTree> tree, const std::string& failure) {
        finishOpening(file, std::move(tree), failure);
      });
}

void MainWindow::cancelOpening() {
  if (opening_.cancel()) openPanel_->hide();
}

void MainWindow::finishOpening(const std::string& file, std::optional<OstrelCore::ScanTree> tree,
                               const std::string& failure) {
  openPanel_->hide();
  if (!tree) {
    // Not from inside the executor's block: a modal dialog would run the
    // event loop, and with it the blocks after this one, in the middle of it.
    reportErrorLater(failureText(failure));
    return;
  }
  const OstrelCore::FileURL source = tree->root.url();
  pendingOrigin_ = Origin::savedFile;
  pendingRescan_.reset();
  viewModel_->adopt(std::move(*tree), source);
  addRecent(toQString(file));
}

void MainWindow::saveScan(const QString& path) {
  if (!tree_) return;
  try {
    OstrelCommon::writeTreeJSON(absolute(path), *tree_);
    statusBar()->showMessage(localized("Saved %1", "Сохранено: %1").arg(path), 5000);
  } catch (const std::exception& e) {
    reportError(failureText(e));
  }
}

void MainWindow::exportCSV(const QString& path) {
  if (!tree_) return;
  try {
    OstrelCommon::writeTextFile(absolute(path), OstrelCore::CSVExporter::exportTree(*tree_));
    statusBar()->showMessage(localized("Exported %1", "Экспортировано: %1").arg(path), 5000);
  } catch (const std::exception& e) {
    reportError(failureText(e));
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && urls.first().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  const QString path = urls.first().toLocalFile();
  // After the drop has finished: opening may show a dialog.
  QTimer::singleShot(0, this, [this, path] { openPath(path); });
}

// --- comparing ---------------------------------------------------------------

void MainWindow::compareWith(const QString& older) {
  const std::string given = older.toStdString();
  const bool number =
      !given.empty() && given.size() < 19 && given.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    compareWithRecorded(std::stoll(given));
  } else {
    compareWithFile(older);
  }
}

void MainWindow::compareWithRecorded(std::int64_t id) {
  std::string file;
  try {
    file = OstrelCommon::historyPath(historyFile_);
  } catch (const std::exception& e) {
    reportErrorLater(localized("Cannot compare: %1", "Сравнить не удалось: %1").arg(failureText(e)));
    return;
  }
  readBaseline(
      [file, id](const std::atomic<bool>* /*cancelled*/) {
        // Opening a store that is not there would make one: say there is no such scan instead.
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
          throw OstrelCore::HistoryError("history " + file + " holds no scan " + std::to_string(id));
        }
        const OstrelCore::ScanHistory history(file);
        std::optional<OstrelCore::HistoryEntry> entry = history.entry(id);
        if (!entry)
          throw OstrelCore::HistoryError("history " + file + " holds no scan " + std::to_string(id));
        return ReadBaseline{history.load(id), std::move(entry)};
      },
      toQString(file));
}

void MainWindow::compareWithFile(const QString& path) {
  const std::string file = absolute(path);
  readBaseline(
      [file](const std::atomic<bool>* cancelled) {
        return ReadBaseline{
            OstrelCommon::loadSavedScan(file, {.regularFilesOnly = true, .cancelled = cancelled}),
            std::nullopt};
      },
      toQString(file));
}

void MainWindow::readBaseline(BackgroundRead<ReadBaseline>::Read read, const QString& file) {
  cancelBaseline();
  statusBar()->showMessage(localized("Reading the older scan %1…", "Читается прежний скан %1…").arg(file));
  // As a saved scan is opened: off this thread, the result posted back.
  readingBaseline_.start(std::move(read),
                         [this, file](std::optional<ReadBaseline> baseline, const std::string& failure) {
                           finishBaseline(std::move(baseline), file, failure);
                         });
}

void MainWindow::cancelBaseline() {
  if (readingBaseline_.cancel()) statusBar()->clearMessage();
}

void MainWindow::finishBaseline(std::optional<ReadBaseline> read, const QString& file,
                                const std::string& failure) {
  statusBar()->clearMessage();
  if (!read) {
    // Not from inside the executor's block (see finishOpening).
    reportErrorLater(localized("Cannot compare: %1", "Сравнить не удалось: %1").arg(failureText(failure)));
    return;
  }
  QString description = file;
  if (read->entry) {
    description = localized("scan %1 of %2", "скан %1 от %2")
                      .arg(QString::number(read->entry->id), dateText(read->entry->circumstances.startTime));
  }
  baseline_ = std::make_shared<const Baseline>(Baseline{std::move(read->tree), description});
  if (tree_) {
    comparison_ = std::make_shared<const Comparison>(baseline_, tree_->root.url().path());
    showCentre();
  }
  showComparison();
}

void MainWindow::chooseComparison() {
  if (!tree_) return;
  const std::string root = tree_->root.url().path();
  std::vector<OstrelCore::HistoryEntry> entries;
  QString note;
  try {
    const std::string file = OstrelCommon::historyPath(historyFile_);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
      note = localized("No scans are recorded in %1 (ostrel --record records them).",
                       "В %1 нет записанных сканов (их записывает ostrel --record).")
                 .arg(toQString(file));
    } else {
      entries = OstrelCore::ScanHistory(file).entries(root);
      if (entries.empty()) {
        note = localized("No scan of %1 is recorded in %2.", "В %2 нет записанных сканов %1.")
                   .arg(toQString(root), toQString(file));
      }
    }
  } catch (const std::exception& e) {
    note = failureText(e);
  }
  HistoryChooser chooser(std::move(entries), note, this);
  if (chooser.exec() != QDialog::Accepted) return;
  if (chooser.chosenScan()) {
    compareWithRecorded(*chooser.chosenScan());
  } else if (chooser.wantsFile()) {
    const QString path = chooseFile(FileRole::compareWith);
    if (!path.isEmpty()) compareWithFile(path);
  }
}

void MainWindow::stopComparing() {
  cancelBaseline();
  if (!baseline_) return;
  baseline_.reset();
  comparison_.reset();
  if (children_->sortColumn() == ChildrenModel::kChange) {
    childrenTable_->horizontalHeader()->setSortIndicator(ChildrenModel::kSize, Qt::DescendingOrder);
  }
  if (tree_) showCentre();
  showComparison();
}

void MainWindow::showComparison() {
  const bool comparing = comparison_ != nullptr && !trail_.empty();
  comparisonBar_->setVisible(comparing);
  stopComparingAction_->setEnabled(baseline_ != nullptr);
  childrenTable_->setColumnHidden(ChildrenModel::kChange, !comparing);
  if (!comparing) return;
  const ScanNode& centre = trail_.back();
  const ItemChange change = comparison_->changeOf(centre);
  const QString name = trail_.size() == 1 ? toQString(centre.url().path()) : toQString(centre.name());
  QString text;
  if (change.isNew()) {
    text = localized("Compared with %1: %2 is new", "Сравнение с %1: %2 — новая папка")
               .arg(comparison_->baseline().description, name);
  } else if (change.change == 0) {
    text = localized("Compared with %1: %2 is unchanged (%3)", "Сравнение с %1: %2 не изменилась (%3)")
               .arg(comparison_->baseline().description, name, sizeText(centre.size()));
  } else {
    text = localized("Compared with %1: %2 %3 (was %4, now %5)", "Сравнение с %1: %2 %3 (было %4, стало %5)")
               .arg(comparison_->baseline().description, name, changeText(change), sizeText(*change.before),
                    sizeText(centre.size()));
  }
  if (!change.isNew()) {
    const OstrelCore::FolderBaseline::Removed removed = comparison_->removedFrom(centre);
    text += QStringLiteral("; ") +
            (removed.count == 0 ? localized("nothing removed", "ничего не удалено")
                                : localized("removed: %1 (%2)", "удалено: %1 (%2)")
                                      .arg(countText(static_cast<std::int64_t>(removed.count), kItems),
                                           sizeText(removed.size)));
  }
  if (comparison_->rootsDiffer()) {
    text += QStringLiteral(". ") +
            localized(
                "Beware: the older scan is of another folder, %1; entries are matched by their places "
                "below the two.",
                "Внимание: прежний скан — другой папки, %1; элементы сопоставлены по местам под ними.")
                .arg(toQString(comparison_->baseline().tree.root.url().path()));
  }
  comparisonLabel_->setText(text);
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
    dialog->setWindowTitle(localized("Unreadable folders", "Нечитаемые папки"));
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

void MainWindow::showKeys() {
  struct Key {
    const char* keys;
    const char* english;
    const char* russian;
  };
  static const Key kKeys[] = {
      {"Ctrl+O", "Open a folder and scan it", "Открыть папку и сканировать её"},
      {"Ctrl+Shift+O", "Open a saved scan", "Открыть сохранённый скан"},
      {"Ctrl+S", "Save the scan", "Сохранить скан"},
      {"Ctrl+E", "Export CSV", "Экспорт в CSV"},
      {"Ctrl+D", "Compare with an older scan", "Сравнить с прежним сканом"},
      {"Esc", "Cancel the scan", "Отменить сканирование"},
      {"Ctrl+1, Ctrl+2", "Sunburst, treemap", "Солнце, карта"},
      {"Alt+Left, Backspace", "Back to the parent folder", "Назад к родительской папке"},
      {"F5", "Rescan the folder shown", "Пересканировать показанную папку"},
      {"Delete", "Move the item selected in the list to the Trash",
       "Переместить выбранное в списке в корзину"},
      {"Shift+Delete", "Delete the item selected in the list", "Удалить выбранное в списке"},
      {"Menu, right click", "What can be done with an item", "Что можно сделать с элементом"},
      {"F1", "These keys", "Эти клавиши"},
      {"Ctrl+Q", "Quit", "Выход"},
  };
  QString rows;
  for (const Key& key : kKeys) {
    rows += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                .arg(QString::fromUtf8(key.keys), localized(key.english, key.russian));
  }
  QMessageBox box(QMessageBox::NoIcon, localized("Keyboard Shortcuts", "Клавиши"),
                  QStringLiteral("<table>%1</table>").arg(rows), QMessageBox::Close, this);
  box.setObjectName(QStringLiteral("keysDialog"));
  box.setTextFormat(Qt::RichText);
  box.exec();
}

void MainWindow::showAbout() {
  const QString version = toQString(OstrelCore::version);
  QMessageBox box(QMessageBox::NoIcon, localized("About Ostrel", "О программе"),
                  localized("<b>Ostrel %1</b><p>Shows where the space of a folder goes.</p>",
                            "<b>Ostrel %1</b><p>Показывает, на что уходит место в папке.</p>")
                      .arg(version),
                  QMessageBox::Close, this);
  box.setObjectName(QStringLiteral("aboutDialog"));
  box.setTextFormat(Qt::RichText);
  box.exec();
}

}  // namespace OstrelView
