#include "Session.h"

#include <curses.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Browser.h"
#include "Exit.h"
#include "Keys.h"
#include "Lists.h"
#include "Marks.h"
#include "Navigation.h"
#include "OstrelCore/FileRemoval.h"
#include "OstrelCore/Trash.h"
#include "OstrelCore/TreeEditing.h"
#include "Recording.h"
#include "Removal.h"
#include "Scanning.h"
#include "Screen.h"
#include "Shell.h"
#include "Terminal.h"
#include "TypesView.h"
#include "UserPath.h"

namespace Ostrel {

using OstrelCommon::CommandFailure;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
namespace TreeEditing = OstrelCore::TreeEditing;

namespace {

constexpr Words kWaitForRemoval{"Wait for the deletion under way, or stop it with Esc",
                                "Дождитесь конца удаления или остановите его клавишей Esc"};

enum class Overlay { none, help, information, confirm, types };

// The browser's event loop and actions.
class Session {
 public:
  /// `engine` is null for a saved scan: then nothing is deleted, rescanned
  /// or recorded. `timing` is the scan's, for a scan made now; `recordedAs`
  /// the history's number for it when --record kept it already.
  Session(Terminal& terminal, const Options& options, const OstrelCore::ScanEngine* engine, ScanTree tree,
          Look look, std::string message = {}, std::optional<ScanTree> older = std::nullopt,
          std::optional<ScanTiming> timing = std::nullopt,
          std::optional<std::int64_t> recordedAs = std::nullopt)
      : terminal_(terminal),
        options_(options),
        engine_(engine),
        browser_(std::move(tree)),
        look_(look),
        lists_(options.largest),
        recording_(timing, recordedAs) {
    if (older) browser_.setBaseline(std::move(*older));
    // A scan made now of a root given as a link: the header says where it leads.
    if (engine_ != nullptr) {
      browser_.setRootTarget(OstrelCommon::linkedFolder(browser_.tree().root.url().path()).value_or(""));
    }
    if (options_.apparentSize) toggleApparentSize();
    if (message_.empty()) message_ = std::move(message);
  }

  // Runs until the user quits; returns the exit status.
  int run() {
    bool dirty = true;
    for (;;) {
      if (dirty) draw();
      dirty = true;
      const Event event = terminal_.next(std::chrono::minutes(1));
      switch (event.kind) {
        case EventKind::key:
          if (const std::optional<int> status = onKey(event.key)) return *status;
          break;
        case EventKind::resize:
        case EventKind::redraw:
          clearok(curscr, TRUE);
          break;
        case EventKind::interrupt:
          return OstrelCommon::kExitSuccess;  // Ctrl-C leaves the browser like q
        case EventKind::terminate:
          return 128 + event.key;
        case EventKind::wake:
          if (const std::optional<int> status = takeOutcomes()) return *status;
          break;
        case EventKind::timeout:
          dirty = false;
          break;
      }
    }
  }

 private:
  void draw() {
    if (!marks_.empty() && !freed_) freed_ = marks_.freed(browser_.tree());
    lists_.draw(browser_, look_, message_.empty() && removal_ ? progressOf(*removal_, look_) : message_,
                marks_, freed_);
    const std::optional<Entry> entry = browser_.selected();
    switch (overlay_) {
      case Overlay::none:
        present();
        break;
      case Overlay::help:
        helpScrolls_ = drawHelp(look_, helpTop_);
        break;
      case Overlay::information:
        if (entry) drawInformation(browser_, *entry, look_);
        break;
      case Overlay::types:
        drawTypes(*types_, browser_.folder().url().path(), look_);
        break;
      case Overlay::confirm:
        if (request_->kind == RemovalKind::remove && !request_->marked && !lists_.inLargest()) {
          if (entry) drawDeleteConfirmation(browser_, *entry, look_);
        } else {
          // A file of the list of largest files is confirmed as one mark.
          const std::optional<Marks::Freed> freed =
              request_->marked ? freed_ : std::optional(Lists::freedBy(request_->paths, browser_.tree()));
          drawMarksConfirmation(request_->paths, request_->kind == RemovalKind::trash, freed, look_);
        }
        break;
    }
  }

  // A key closes a box over the list (y in the delete confirmation deletes),
  // or does what the key table says. Returns the exit status to leave with.
  std::optional<int> onKey(int key) {
    if (overlay_ == Overlay::types) {
      onTypesKey(key);
      return std::nullopt;
    }
    // A help box taller than the screen scrolls with the cursor keys.
    if (overlay_ == Overlay::help && helpScrolls_) {
      const std::optional<Action> action = actionFor(key);
      if (action && scrollHelp(helpTop_, *action, LINES - 6)) return std::nullopt;
    }
    if (overlay_ != Overlay::none) {
      const Overlay was = overlay_;
      overlay_ = Overlay::none;
      if (was == Overlay::confirm && (key == 'y' || key == 'Y')) startRemoval();
      return std::nullopt;
    }
    message_.clear();
    if (lists_.isTyping()) {
      message_ = lists_.type(key, browser_, look_);
      return std::nullopt;
    }
    const std::optional<Action> action = actionFor(key);
    return action ? perform(*action) : std::nullopt;
  }

  std::optional<int> perform(Action action) {
    if (lists_.takes(action, browser_, message_, look_)) return std::nullopt;
    switch (action) {
      case Action::quit:
        return OstrelCommon::kExitSuccess;
      case Action::open:
        openSelected();
        break;
      case Action::leave:
        browser_.leave();
        break;
      case Action::sortBySize:
      case Action::sortByName:
      case Action::sortByItems:
      case Action::sortByTime:
      case Action::sortByChange:
        message_ = sortBrowser(browser_, action, look_.language);
        break;
      case Action::apparentSize:
        toggleApparentSize();
        break;
      case Action::plainBytes:
        look_.plainBytes = !look_.plainBytes;
        break;
      case Action::hidden:
        browser_.setShowHidden(!browser_.showsHidden());
        break;
      case Action::information:
        if (browser_.selected().has_value()) overlay_ = Overlay::information;
        break;
      case Action::types:
        types_ = typesBelow(browser_, look_.language, message_);
        if (types_) overlay_ = Overlay::types;
        break;
      case Action::help:
        overlay_ = Overlay::help;
        helpTop_ = 0;
        break;
      case Action::modificationTimes:
        message_ = toggleTimeColumn(browser_, look_);
        break;
      case Action::shell:
        message_ = runShell(terminal_, browser_.folder().url().path(), look_);
        break;
      case Action::up:
      case Action::down:
      case Action::pageUp:
      case Action::pageDown:
      case Action::first:
      case Action::last:
      case Action::largest:
      case Action::filter:
        break;  // the lists' own (Lists::takes)
      case Action::mark:
        toggleMark();
        break;
      case Action::remove:
        askToRemove(RemovalKind::remove);
        break;
      case Action::trash:
        askToRemove(RemovalKind::trash);
        break;
      case Action::stop:
        if (removal_) {
          removal_->stop();
        } else {
          message_ = lists_.escape(browser_, look_);
        }
        break;
      case Action::rescan:
        return rescanHere();
      case Action::record:
        recording_.record(options_, browser_.tree(), look_, message_);
        break;
    }
    return std::nullopt;
  }

  // A key in the types view. A type chosen there opens the list of the
  // largest files of that type below the folder.
  void onTypesKey(int key) {
    const TypesView::KeyOutcome outcome =
        types_->onKey(key, static_cast<std::size_t>(std::max(1, LINES - 6)));  // the box's list height
    if (!outcome.close) return;
    if (outcome.choice) lists_.showType(browser_, outcome.choice->extensions, choiceName(*outcome.choice, look_.language));
    overlay_ = Overlay::none;
    types_.reset();
  }

  void openSelected() {
    if (isRemovedSelected()) {
      message_ = say(look_.language, {"Gone since the older scan: there is nothing to open",
                                      "Удалено с прошлого скана: открывать нечего"});
    } else if (!browser_.enterSelected() && browser_.selected().has_value()) {
      message_ = say(look_.language, {"Not a folder", "Это не папка"});
    }
  }

  // Space: marks or unmarks the entry and moves on.
  void toggleMark() {
    const std::optional<Entry> entry = browser_.selected();
    if (!mayRemove(RemovalKind::remove, /*duringRemoval=*/true)) return;
    const std::optional<std::string> path = lists_.inLargest() ? lists_.selectedPath()
                                            : entry            ? std::optional(browser_.pathOf(*entry))
                                                               : std::nullopt;
    if (!path) return;
    if (!lists_.inLargest() && entry->isRemoved()) {
      message_ = say(look_.language, {"Gone since the older scan: there is nothing to mark",
                                      "Удалено с прошлого скана: отмечать нечего"});
    } else if (marks_.toggle(*path) == Marks::Toggle::insideMarked) {
      message_ = say(look_.language, {"Its folder is marked: it goes with it",
                                      "Её папка отмечена: запись уйдёт вместе с ней"});
    } else {
      freed_.reset();
      lists_.moveDown(browser_);
    }
  }

  // Whether deleting (or moving to the trash) may start now; if not, the
  // message says why.
  bool mayRemove(RemovalKind kind, bool duringRemoval = false) {
    if (engine_ == nullptr) {
      message_ =
          say(look_.language, kind == RemovalKind::trash
                                  ? Words{"This is a saved scan: nothing here is moved to the trash",
                                          "Это сохранённый скан: здесь ничего не перемещается в корзину"}
                                  : Words{"This is a saved scan: nothing here is deleted",
                                          "Это сохранённый скан: здесь ничего не удаляется"});
    } else if (options_.readOnly) {
      message_ = say(look_.language, {"Deleting is off (--no-delete)", "Удаление выключено (--no-delete)"});
    } else if (removal_ && !duringRemoval) {
      message_ = say(look_.language, kWaitForRemoval);
    } else {
      return true;
    }
    return false;
  }

  // d or t: asks about the marks, or without marks about the entry.
  void askToRemove(RemovalKind kind) {
    if (!mayRemove(kind)) return;
    const std::optional<Entry> entry = browser_.selected();
    if (!marks_.empty()) {
      request_ = RemovalRequest{kind, marks_.paths(), true};
    } else if (lists_.inLargest()) {
      const std::optional<std::string> path = lists_.selectedPath();
      if (!path) return;
      request_ = RemovalRequest{kind, {*path}, false};
    } else if (isRemovedSelected()) {
      message_ = say(look_.language, {"Gone since the older scan: there is nothing to delete",
                                      "Удалено с прошлого скана: удалять нечего"});
      return;
    } else if (entry) {
      request_ = RemovalRequest{kind, {browser_.pathOf(*entry)}, false};
    } else {
      return;
    }
    overlay_ = Overlay::confirm;
  }

  std::optional<int> rescanHere() {
    if (engine_ == nullptr) {
      message_ = say(look_.language, {"This is a saved scan: there is nothing to scan again",
                                      "Это сохранённый скан: сканировать заново нечего"});
      return std::nullopt;
    }
    if (removal_) {
      message_ = say(look_.language, kWaitForRemoval);
      return std::nullopt;
    }
    return rescan(browser_.folderPath(), say(look_.language, {"Scanned again", "Просканировано заново"}));
  }

  [[nodiscard]] bool isRemovedSelected() const {
    const std::optional<Entry> entry = browser_.selected();
    return entry && entry->isRemoved();
  }

  void toggleApparentSize() {
    if (!browser_.hasApparentSizes()) {
      message_ = say(look_.language, {"This scan holds no apparent sizes: showing disk usage",
                                      "В этом скане нет видимых размеров: показано место на диске"});
      return;
    }
    browser_.setSizeKind(browser_.sizeKind() == SizeKind::disk ? SizeKind::apparent : SizeKind::disk);
  }

  void startRemoval() {
    if (!request_) return;
    std::string homeTrash = request_->kind == RemovalKind::trash ? OstrelCore::Trash::homeTrash() : "";
    removal_ = std::make_unique<Removal>(browser_.tree(), std::move(request_->paths), request_->kind,
                                         std::move(homeTrash));
    request_.reset();
  }

  // Takes into the tree what the deletion under way has done; once it is
  // over, says how it ended.
  std::optional<int> takeOutcomes() {
    if (!removal_) return std::nullopt;
    for (Removal::Outcome& outcome : removal_->take()) {
      if (outcome.error) {
        failure_ = std::move(outcome);
        continue;
      }
      setTree(withoutEntry(browser_.tree(), outcome.path));
      marks_.forget(outcome.path);
      lastDone_ = outcome.path;
      ++done_;
      recording_.edited();
    }
    if (!removal_->isOver()) return std::nullopt;
    const std::vector<std::string> changed = changedFolders(*removal_, failure_);
    const RemovalKind kind = removal_->kind();
    const std::size_t total = removal_->total();
    removal_.reset();
    marks_.keepFoundIn(browser_.tree());
    freed_.reset();
    const std::size_t done = std::exchange(done_, 0);
    std::optional<Removal::Outcome> failure = std::exchange(failure_, std::nullopt);
    // Stopped inside a folder: what is left of it is scanned again below.
    const bool stopped = failure && failure->error->errorNumber == ECANCELED;
    message_ = failure && !stopped
                   ? failureSummary(kind, *failure->error, done, look_)
                   : removalSummary(kind, done, total, shown(lastDone_, look_), look_.language);
    // What the tree cannot know without looking: what is left of a folder
    // that failed, what a trash inside the tree now holds.
    for (const std::string& path : changed) {
      const std::optional<TreeEditing::NodePath> folder = folderOnTheWay(browser_.tree(), path);
      if (!folder) continue;
      if (const std::optional<int> status = rescan(*folder, message_)) return status;
    }
    return std::nullopt;
  }

  void setTree(ScanTree tree) {
    lists_.replaceTree(browser_, std::move(tree));
    freed_.reset();
  }

  // Scans the folder at `path` again and splices it in; `done` is the
  // message after success.
  std::optional<int> rescan(const TreeEditing::NodePath& path, const std::string& done) {
    const ScanNode* folder = TreeEditing::nodeAt(browser_.tree(), path);
    if (folder == nullptr) return std::nullopt;
    ScanTiming timing;
    ScanOutcome outcome =
        scanWithScreen(terminal_, *engine_, folder->url().path(), look_, /*rescan=*/true, timing);
    clearok(curscr, TRUE);
    switch (outcome.end) {
      case ScanEnd::done:
        takeRescan(path, std::move(*outcome.tree), timing);
        marks_.keepFoundIn(browser_.tree());
        message_ = done;
        break;
      case ScanEnd::cancelled:
      case ScanEnd::interrupted:
        message_ = say(look_.language,
                       {"Scan cancelled; nothing changed", "Сканирование отменено; ничего не изменилось"});
        break;
      case ScanEnd::failed:
        message_ = filled(say(look_.language, {"Scan failed: {1}", "Сканирование не удалось: {1}"}),
                          {shown(outcome.failure, look_)});
        break;
      case ScanEnd::terminated:
        return 128 + outcome.signal;
    }
    return std::nullopt;
  }

  void takeRescan(const TreeEditing::NodePath& path, ScanTree tree, const ScanTiming& timing) {
    if (path.empty()) {
      // The top folder scanned again is a new scan of its own.
      setTree(std::move(tree));
      recording_.rescanned(timing);
    } else {
      setTree(TreeEditing::replaceNode(browser_.tree(), path, tree));
      recording_.edited();
    }
  }

  Terminal& terminal_;
  const Options& options_;
  const OstrelCore::ScanEngine* engine_;
  Browser browser_;
  Look look_;
  Lists lists_;  // the list shown, and its filter
  Overlay overlay_ = Overlay::none;
  int helpTop_ = 0;                        // the help's first line on screen
  bool helpScrolls_ = false;               // it is taller than the screen
  std::optional<RemovalRequest> request_;  // with Overlay::confirm
  std::optional<TypesView> types_;         // with Overlay::types
  Marks marks_;
  std::optional<Marks::Freed> freed_;  // of the marks in the tree shown; none: to be worked out
  std::unique_ptr<Removal> removal_;   // the deletion under way
  std::size_t done_ = 0;               // its entries taken out of the tree so far
  std::string lastDone_;
  std::optional<Removal::Outcome> failure_;
  std::string message_;                     // replaces the footer until the next key; empty: none
  ScanRecording recording_;                 // what the history holds of the tree shown
};

}  // namespace

int browseFolder(const Options& options, const std::string& rootPath, const OstrelCore::ScanEngine& engine,
                 std::optional<ScanTree> older) {
  std::unique_ptr<Terminal> terminal = Terminal::open();
  const Look look = lookFor(*terminal);
  ScanTiming timing;
  ScanOutcome outcome = scanWithScreen(*terminal, engine, rootPath, look, /*rescan=*/false, timing);
  if (outcome.end == ScanEnd::terminated) return 128 + outcome.signal;
  ScanTree tree = firstScan(std::move(outcome), rootPath, look.language);
  std::string message;
  const std::optional<std::int64_t> recordedAs = recordFirstScan(options, tree, timing, look, message);
  Session session(*terminal, options, &engine, std::move(tree), look, message, std::move(older), timing,
                  recordedAs);
  return session.run();
}

int browseSavedScan(const Options& options, ScanTree tree, std::optional<ScanTree> older) {
  std::unique_ptr<Terminal> terminal = Terminal::open();
  Session session(*terminal, options, nullptr, std::move(tree), lookFor(*terminal), {}, std::move(older));
  return session.run();
}

}  // namespace Ostrel
