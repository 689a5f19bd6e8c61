/*
 * Builds the viewer's window, hands scanning, reading, comparing and item actions to the parts
 * made in buildParts, and redraws from ShownTree's three signals. treeChanged refreshes the title,
 * the File actions and the status bar; centreChanged refreshes the charts, the list, the
 * breadcrumb and Back; baselineChanged refreshes the comparison bar and the change column. Each
 * menu that needs a path asks through chooseFile, which a test can replace. Settings are read once
 * at the end of construction and written on close, on destruction, and at once whenever the recent
 * list changes.
 */
#include "MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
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
#include <exception>

#include "ChildrenModel.h"
#include "OstrelCore/CSVExporter.h"
#include "OutputFile.h"
#include "QtMainExecutor.h"
#include "UserPath.h"
#include "ViewerCommandLine.h"
#include "ViewerText.h"
#include "actions/ContextActions.h"
#include "charts/LegendView.h"
#include "charts/SunburstView.h"
#include "charts/TreemapView.h"
#include "compare/ComparisonController.h"
#include "panels/Breadcrumb.h"
#include "panels/ComparisonBar.h"
#include "panels/FolderPanel.h"
#include "panels/OpenPanel.h"
#include "panels/ScanPanel.h"

namespace OstrelView {
namespace {

// Upper bound of the depth box, whose lower bound is 1; a stored depth outside 1..12 is clamped by
// the spin box when loadSettings sets it.
constexpr int kMaxDepth = 12;

// Each call makes a fresh QSettings on the same organisation and application names, so
// loadSettings, saveSettings, addRecent and Clear List all read and write one store.
QSettings settings() { return QSettings(QStringLiteral("Ostrel"), QStringLiteral("ostrel-view")); }

}  // namespace

// executor_ and shown_ are made in the initialiser list, before buildParts hands them to the
// loader and the comparer.
MainWindow::MainWindow(ScannerFactory scannerFactory, QWidget* parent)
    : QMainWindow(parent),
      executor_(std::make_shared<QtMainExecutor>(this)),
      shown_(std::make_unique<ShownTree>()) {
  setWindowTitle(QStringLiteral("Ostrel"));
  setAcceptDrops(true);
  // The steps depend on each other. buildParts needs the panels and the status bar from
  // buildWidgets, buildMenus adds backAction_ from buildNavigation and uses the folder panel's
  // tabs, and connectParts needs the parts. loadSettings comes last so the stored values go
  // through the connections just made: the depth box's change reaches FolderPanel::setDepth, and
  // the tab change checks the matching View action.
  buildWidgets();
  buildParts(std::move(scannerFactory));
  buildMenus();
  connectParts();
  // A default size; loadSettings replaces it when a geometry was stored.
  resize(1100, 720);
  loadSettings();
}

// Settings are saved here as well as in closeEvent, so a window destroyed without being closed
// still keeps them.
MainWindow::~MainWindow() {
  saveSettings();
  // No more callbacks into a window being destroyed; then stop the scan and
  // the reads and wait for their threads, which end at their next look at
  // their tokens.
  loader_->stop();
  comparer_->dropReading();
  threads_.joinAll();
}

// --- building ----------------------------------------------------------------

void MainWindow::buildWidgets() {
  // The column, top to bottom: navigation row, comparison bar, scan panel, open panel, then the
  // folder panel.
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(8, 6, 8, 4);
  layout->setSpacing(6);
  layout->addLayout(buildNavigation(central));
  comparisonBar_ = new ComparisonBar(central);  // while compared with an older scan
  layout->addWidget(comparisonBar_);
  scanPanel_ = new ScanPanel(central);  // while a scan runs
  layout->addWidget(scanPanel_);
  openPanel_ = new OpenPanel(central);  // while a saved scan is read
  layout->addWidget(openPanel_);
  folder_ = new FolderPanel(central);  // the charts with their legend, and the list
  // Stretch 1: the folder panel takes all the height the other rows do not need.
  layout->addWidget(folder_, 1);
  setCentralWidget(central);
  // The sunburst is the first tab and starts with the keyboard focus.
  sunburstView()->setFocus();
  buildStatusBar();
}

// Back, breadcrumb and depth.
QHBoxLayout* MainWindow::buildNavigation(QWidget* central) {
  // Returned without a parent; addLayout in buildWidgets adopts it.
  auto* navigation = new QHBoxLayout;
  backAction_ = new QAction(localized("&Back", "&Назад"), this);
  backAction_->setObjectName(QStringLiteral("backAction"));
  // The platform's Back sequence (Alt+Left, as the tooltip says) and Backspace both trigger it.
  // The tool button below shares the action, so it is enabled and disabled with it.
  backAction_->setShortcuts({QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Backspace)});
  backAction_->setToolTip(
      localized("Back to the parent folder (Alt+Left)", "Назад к родительской папке (Alt+Left)"));
  // Off until showCentre sees a trail longer than the root alone.
  backAction_->setEnabled(false);
  auto* backButton = new QToolButton(central);
  backButton->setDefaultAction(backAction_);
  backButton->setArrowType(Qt::LeftArrow);
  backButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  navigation->addWidget(backButton);

  breadcrumb_ = new Breadcrumb(central);
  navigation->addWidget(breadcrumb_, 1);

  navigation->addWidget(new QLabel(localized("Depth:", "Глубина:"), central));
  depthBox_ = new QSpinBox(central);
  depthBox_->setObjectName(QStringLiteral("depthBox"));
  // Range 1..kMaxDepth. loadSettings overwrites this default, and falls back to the same default
  // when nothing is stored.
  depthBox_->setRange(1, kMaxDepth);
  depthBox_->setValue(FolderPanel::kDefaultDepth);
  depthBox_->setToolTip(localized("Levels drawn below the centre", "Сколько уровней рисовать под центром"));
  navigation->addWidget(depthBox_);
  return navigation;
}

// The tree's summary, and its unreadable folders with a button that lists them.
void MainWindow::buildStatusBar() {
  summaryLabel_ = new QLabel(this);
  summaryLabel_->setObjectName(QStringLiteral("summaryLabel"));
  unreadableLabel_ = new QLabel(this);
  unreadableLabel_->setObjectName(QStringLiteral("unreadableLabel"));
  unreadableButton_ = new QPushButton(localized("Show…", "Показать…"), this);
  unreadableButton_->setObjectName(QStringLiteral("unreadableButton"));
  unreadableButton_->setFlat(true);
  // A normal status bar widget such as the summary is hidden while a temporary message shows (the
  // 5-second saved or exported notes). Permanent widgets such as the unreadable count stay
  // visible.
  statusBar()->addWidget(summaryLabel_, 1);
  statusBar()->addPermanentWidget(unreadableLabel_);
  statusBar()->addPermanentWidget(unreadableButton_);
  // Hidden until showSummary finds an unreadable folder.
  unreadableLabel_->hide();
  unreadableButton_->hide();
}

void MainWindow::buildParts(ScannerFactory scannerFactory) {
  // The loader and the comparer get the same ShownTree, ScanThreads and executor. The tree they
  // change is therefore the one whose signals connectParts wires to the window.
  loader_ = std::make_unique<TreeLoader>(*shown_, std::move(scannerFactory), threads_, executor_,
                                         TreeLoader::Widgets{.scanPanel = scanPanel_,
                                                             .openPanel = openPanel_,
                                                             .folder = folder_,
                                                             .statusBar = statusBar(),
                                                             .window = this});
  comparer_ = std::make_unique<ComparisonController>(*shown_, threads_, executor_, *this,
                                                     [this] { return chooseFile(FileRole::compareWith); });
  contextActions_ = std::make_unique<ContextActions>(*shown_, *loader_, *folder_, *this);
}

QAction* MainWindow::menuAction(QMenu* menu, const char* name, const QString& text,
                                const QList<QKeySequence>& keys, std::function<void()> slot) {
  // Owned by the window; the objectName lets tests find it with findChild.
  auto* action = new QAction(text, this);
  action->setObjectName(QLatin1String(name));
  action->setShortcuts(keys);
  // With the window as context object, the connection is dropped when the window is destroyed.
  connect(action, &QAction::triggered, this, std::move(slot));
  menu->addAction(action);
  return action;
}

void MainWindow::buildMenus() {
  buildFileMenu();
  buildViewMenu();
  QMenu* help = menuBar()->addMenu(localized("&Help", "&Справка"));
  menuAction(help, "keysAction", localized("&Keyboard Shortcuts", "&Клавиши"), {QKeySequence::HelpContents},
             [this] { Dialogs::showKeys(this); });
  menuAction(help, "aboutAction", localized("&About Ostrel", "&О программе"), {},
             [this] { Dialogs::showAbout(this); });
}

void MainWindow::buildFileMenu() {
  QMenu* file = menuBar()->addMenu(localized("&File", "&Файл"));
  // An action that asks for a path for `role`, then hands it to `use`.
  const auto withPath = [this](FileRole role, void (MainWindow::*use)(const QString&)) {
    return [this, role, use] {
      const QString path = chooseFile(role);
      if (!path.isEmpty()) (this->*use)(path);
    };
  };
  menuAction(file, "openFolderAction", localized("Open &Folder…", "Открыть &папку…"), {QKeySequence::Open},
             withPath(FileRole::openFolder, &MainWindow::scanFolder));
  menuAction(file, "openSavedScanAction", localized("Open &Saved Scan…", "Открыть &сохранённый скан…"),
             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
             withPath(FileRole::openSavedScan, &MainWindow::openSavedScan));
  // Filled by rebuildRecentMenu, first from loadSettings.
  recentMenu_ = file->addMenu(localized("Open &Recent", "&Недавние"));
  recentMenu_->setObjectName(QStringLiteral("recentMenu"));
  file->addSeparator();
  saveScanAction_ = menuAction(file, "saveScanAction", localized("Sa&ve Scan…", "Со&хранить скан…"),
                               {QKeySequence::Save}, withPath(FileRole::saveScan, &MainWindow::saveScan));
  exportCSVAction_ =
      menuAction(file, "exportCSVAction", localized("&Export CSV…", "&Экспорт в CSV…"),
                 {QKeySequence(Qt::CTRL | Qt::Key_E)}, withPath(FileRole::exportCSV, &MainWindow::exportCSV));
  file->addSeparator();
  compareAction_ = menuAction(file, "compareAction", localized("&Compare With…", "С&равнить с…"),
                              {QKeySequence(Qt::CTRL | Qt::Key_D)}, [this] { comparer_->choose(); });
  stopComparingAction_ =
      menuAction(file, "stopComparingAction", localized("S&top Comparing", "&Прекратить сравнение"), {},
                 [this] { comparer_->stop(); });
  // Comparing, saving and exporting need a tree, so they stay off until showTree. Stop Comparing
  // follows whether a baseline is set (showComparison).
  compareAction_->setEnabled(false);
  stopComparingAction_->setEnabled(false);
  file->addSeparator();
  menuAction(file, "quitAction", localized("&Quit", "В&ыход"), {QKeySequence::Quit}, [this] { close(); });
  saveScanAction_->setEnabled(false);
  exportCSVAction_->setEnabled(false);
}

void MainWindow::buildViewMenu() {
  QMenu* view = menuBar()->addMenu(localized("&View", "&Вид"));
  // A QActionGroup is exclusive by default, so checking one chart unchecks the other.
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
  // The tabs and the actions keep each other in step. setChecked does not emit triggered, so the
  // currentChanged handler never sets the index again. Example: loadSettings choosing tab 1 checks
  // the Treemap action.
  connect(sunburstAction_, &QAction::triggered, this, [this] { chartTabs()->setCurrentIndex(0); });
  connect(treemapAction_, &QAction::triggered, this, [this] { chartTabs()->setCurrentIndex(1); });
  connect(chartTabs(), &QTabWidget::currentChanged, this,
          [this](int index) { (index == 0 ? sunburstAction_ : treemapAction_)->setChecked(true); });
  view->addSeparator();
  view->addAction(backAction_);
  rescanAction_ =
      menuAction(view, "rescanAction", localized("&Rescan This Folder", "&Пересканировать эту папку"),
                 {QKeySequence(Qt::Key_F5)}, [this] {
                   // The trail's last node is the centre, so F5 rescans the folder in the middle
                   // of the chart. showCentre enables the action only for a live tree.
                   if (!trail().empty()) loader_->rescanFolder(trail().back().url().path());
                 });
  rescanAction_->setEnabled(false);
}

void MainWindow::connectParts() {
  // ShownTree's signals drive every redraw; the other connections pass user requests to it or to
  // the panels.
  connect(shown_.get(), &ShownTree::treeChanged, this, &MainWindow::showTree);
  connect(shown_.get(), &ShownTree::centreChanged, this, &MainWindow::showCentre);
  connect(shown_.get(), &ShownTree::baselineChanged, this, &MainWindow::showBaseline);
  connect(loader_.get(), &TreeLoader::opened, this, &MainWindow::addRecent);
  connect(backAction_, &QAction::triggered, this, &MainWindow::goBack);
  // The breadcrumb reports a position in the trail, 0 being the root, and goTo cuts the trail back
  // to it.
  connect(breadcrumb_, &Breadcrumb::folderChosen, this, [this](std::size_t index) { shown_->goTo(index); });
  connect(depthBox_, &QSpinBox::valueChanged, folder_, &FolderPanel::setDepth);
  connect(folder_, &FolderPanel::zoomRequested, this, &MainWindow::zoomInto);
  // The panel's own request to go up ends in the same goBack as the Back action.
  connect(folder_, &FolderPanel::upRequested, this, &MainWindow::goBack);
  connect(comparisonBar_, &ComparisonBar::stopRequested, this, [this] { comparer_->stop(); });
  connect(unreadableButton_, &QPushButton::clicked, this, &MainWindow::showUnreadableFolders);
}

// --- settings and recent files -------------------------------------------------

void MainWindow::loadSettings() {
  const QSettings stored = settings();
  // Missing keys give the defaults here and below.
  depthBox_->setValue(stored.value(QStringLiteral("view/depth"), FolderPanel::kDefaultDepth).toInt());
  chartTabs()->setCurrentIndex(
      stored.value(QStringLiteral("view/chart")).toString() == QLatin1String("treemap") ? 1 : 0);
  if (const QByteArray geometry = stored.value(QStringLiteral("window/geometry")).toByteArray();
      !geometry.isEmpty()) {
    restoreGeometry(geometry);
  }
  if (const QByteArray sizes = stored.value(QStringLiteral("window/splitter")).toByteArray();
      !sizes.isEmpty()) {
    folder_->splitter()->restoreState(sizes);
  }
  int column = stored.value(QStringLiteral("list/sortColumn"), ChildrenModel::kSize).toInt();
  // The change column is there only while comparing.
  if (column == ChildrenModel::kChange) column = ChildrenModel::kSize;
  const bool ascending = stored.value(QStringLiteral("list/ascending"), false).toBool();
  // Sets the header's indicator; saveSettings reads the order back from the model instead.
  childrenTable()->horizontalHeader()->setSortIndicator(column,
                                                        ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  // More stored entries than kRecentLimit are cut to the first 10.
  recent_ = stored.value(QStringLiteral("recent")).toStringList().mid(0, kRecentLimit);
  rebuildRecentMenu();
}

// Called from both closeEvent and the destructor; the second call writes the same values again.
void MainWindow::saveSettings() const {
  QSettings stored = settings();
  stored.setValue(QStringLiteral("view/depth"), depthBox_->value());
  // Tab 1 is stored as "treemap", any other index as "sunburst".
  stored.setValue(QStringLiteral("view/chart"),
                  chartTabs()->currentIndex() == 1 ? QStringLiteral("treemap") : QStringLiteral("sunburst"));
  stored.setValue(QStringLiteral("window/geometry"), saveGeometry());
  stored.setValue(QStringLiteral("window/splitter"), folder_->splitter()->saveState());
  stored.setValue(QStringLiteral("list/sortColumn"), childrenModel()->sortColumn());
  stored.setValue(QStringLiteral("list/ascending"), childrenModel()->sortOrder() == Qt::AscendingOrder);
  stored.setValue(QStringLiteral("recent"), recent_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  saveSettings();
  QMainWindow::closeEvent(event);
}

// Example: with [a, b], opening b again gives [b, a], and an eleventh distinct path pushes the
// oldest out. The list is written at once, not only on close.
void MainWindow::addRecent(const QString& path) {
  recent_.removeAll(path);
  recent_.prepend(path);
  while (recent_.size() > kRecentLimit) recent_.removeLast();
  rebuildRecentMenu();
  settings().setValue(QStringLiteral("recent"), recent_);
}

void MainWindow::rebuildRecentMenu() {
  // Old entries go and are made again in one fixed order: paths newest first, a separator, then
  // Clear List.
  recentMenu_->clear();
  for (const QString& path : recent_) {
    QAction* action = recentMenu_->addAction(path);
    // The path is captured by value, so each entry opens its own path even after recent_ changes.
    connect(action, &QAction::triggered, this, [this, path] { openPath(path); });
  }
  recentMenu_->addSeparator();
  QAction* clear = recentMenu_->addAction(localized("&Clear List", "&Очистить список"));
  clear->setObjectName(QStringLiteral("clearRecentAction"));
  // With no paths, both Clear List and the whole submenu are disabled.
  clear->setEnabled(!recent_.isEmpty());
  connect(clear, &QAction::triggered, this, [this] {
    recent_.clear();
    rebuildRecentMenu();
    // Written at once, so a new window starts with the empty list.
    settings().setValue(QStringLiteral("recent"), recent_);
  });
  recentMenu_->setEnabled(!recent_.isEmpty());
}

// --- the tree on screen --------------------------------------------------------

void MainWindow::showTree() {
  // The list of unreadable folders belongs to the tree it was made for.
  Dialogs::closeUnreadableFolders(this);
  setWindowTitle(QStringLiteral("Ostrel — ") + toQString(shownTree()->root.url().path()));
  // Saving, exporting and comparing become possible with the first shown tree; nothing here turns
  // them off again.
  saveScanAction_->setEnabled(true);
  exportCSVAction_->setEnabled(true);
  compareAction_->setEnabled(true);
  showSummary();
}

void MainWindow::showCentre() {
  // The folder panel gets the centre, the marks and the comparison together, so charts and list
  // draw the same state.
  folder_->showCentre(shown_->centre(), shown_->marks(), shown_->comparison());
  showComparison();
  backAction_->setEnabled(trail().size() > 1);
  // Only a live tree, one scanned here rather than read from a file, can be rescanned.
  rescanAction_->setEnabled(shown_->isLive());
  breadcrumb_->setTrail(trail());
}

void MainWindow::showBaseline() {
  if (!shown_->baseline()) folder_->leaveChangeOrder();  // stopped comparing
  // Runs whether a baseline was set or cleared, so both update the bar, Stop Comparing and the
  // change column.
  showComparison();
}

void MainWindow::showSummary() {
  // Dereferenced unchecked: showSummary is reached from showTree, after treeChanged.
  const OstrelCore::ScanTree& tree = *shownTree();
  const OstrelCore::ScanStats& stats = tree.result.stats;
  const std::string root = tree.root.url().path();
  QString where = toQString(root);
  // A scan made here of a root given as a link went through it: say where.
  if (shown_->isLive()) {
    if (const std::optional<std::string> target = OstrelCommon::linkedFolder(root)) {
      where = localized("%1 (a link to %2)", "%1 (ссылка на %2)").arg(where, toQString(*target));
    }
  }
  summaryLabel_->setText(QStringLiteral("%1 — %2, %3, %4")
                             .arg(where, sizeText(tree.root.size()), filesText(tree.root.fileCount()),
                                  countText(stats.directories, kFolders)));
  // The count takes the larger of the denied count and the recorded failures. Example: denied 1
  // with no failures listed shows "1 unreadable folder" but no Show… button, since there is
  // nothing to list.
  const std::int64_t unreadable =
      std::max<std::int64_t>(stats.denied, static_cast<std::int64_t>(tree.result.failures.size()));
  unreadableLabel_->setText(countText(unreadable, kUnreadableFolders));
  unreadableLabel_->setVisible(unreadable > 0);
  unreadableButton_->setVisible(unreadable > 0 && !tree.result.failures.empty());
}

void MainWindow::showComparison() {
  // showFor reports whether the bar is comparing, and the change column follows that. Stop
  // Comparing follows only whether a baseline exists.
  const bool comparing = comparisonBar_->showFor(comparison().get(), trail());
  stopComparingAction_->setEnabled(shown_->baseline() != nullptr);
  folder_->setChangeColumnShown(comparing);
}

void MainWindow::showUnreadableFolders() {
  // Without a tree there is nothing to list.
  if (shownTree()) Dialogs::showUnreadableFolders(this, *shownTree());
}

// --- files -----------------------------------------------------------------------

QString MainWindow::chooseFile(FileRole role) {
  // A chooser set through setFileChooser takes the place of the file dialogs.
  return chooseFile_ ? chooseFile_(role) : Dialogs::chooseFile(this, role);
}

// TreeLoader decides between a folder scan and a saved scan.
void MainWindow::openPath(const QString& path) { loader_->openPath(path); }

void MainWindow::scanFolder(const QString& path) { loader_->scanFolder(path); }

void MainWindow::openSavedScan(const QString& path) { loader_->openSavedScan(path); }

void MainWindow::saveScan(const QString& path) {
  // Without a tree there is nothing to write; the action is disabled then, but this method is also
  // public.
  if (!shownTree()) return;
  try {
    OstrelCommon::writeTreeJSON(userPath(path), *shownTree());
    // Shown for 5000 ms, covering the summary meanwhile.
    statusBar()->showMessage(localized("Saved %1", "Сохранено: %1").arg(path), 5000);
  } catch (const std::exception& e) {
    // Any std::exception from the write ends in a modal error box, and nothing on screen changes.
    Dialogs::reportError(this, failureText(e));
  }
}

void MainWindow::exportCSV(const QString& path) {
  if (!shownTree()) return;
  try {
    // The file receives exactly CSVExporter's text for the shown tree.
    OstrelCommon::writeTextFile(userPath(path), OstrelCore::CSVExporter::exportTree(*shownTree()));
    statusBar()->showMessage(localized("Exported %1", "Экспортировано: %1").arg(path), 5000);
  } catch (const std::exception& e) {
    Dialogs::reportError(this, failureText(e));
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only the first URL counts, and only if it is local; an enter event left unaccepted means Qt
  // sends no drop.
  if (!urls.isEmpty() && urls.first().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // The same check again before acting on the drop.
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  const QString path = urls.first().toLocalFile();
  // After the drop has finished: opening may show a dialog.
  QTimer::singleShot(0, this, [this, path] { openPath(path); });
}

// --- comparing and acting on items ----------------------------------------------

void MainWindow::setHistoryFile(std::optional<std::string> file) {
  comparer_->setHistoryFile(std::move(file));
}

void MainWindow::compareWith(const QString& older) { comparer_->compareWith(older); }

QMenu* MainWindow::contextMenuFor(const ChartItem& item) { return contextActions_->menuFor(item); }

// --- the parts, for tests and the benchmark ----------------------------------------

SunburstView* MainWindow::sunburstView() const noexcept { return folder_->sunburst(); }
TreemapView* MainWindow::treemapView() const noexcept { return folder_->treemap(); }
QTabWidget* MainWindow::chartTabs() const noexcept { return folder_->tabs(); }
ChildrenModel* MainWindow::childrenModel() const noexcept { return folder_->childrenModel(); }
QTableView* MainWindow::childrenTable() const noexcept { return folder_->childrenTable(); }
LegendView* MainWindow::legendView() const noexcept { return folder_->legend(); }

}  // namespace OstrelView
