#include "Session.h"

#include <curses.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Browser.h"
#include "Exit.h"
#include "Keys.h"
#include "Marks.h"
#include "OstrelCore/FileRemoval.h"
#include "OstrelCore/Trash.h"
#include "OstrelCore/TreeEditing.h"
#include "Removal.h"
#include "Scanning.h"
#include "Screen.h"
#include "Terminal.h"
#include "TypesView.h"
#include "UserPath.h"
#include "commands/RecordCommand.h"

namespace Ostrel {

using OstrelCommon::CommandFailure;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
namespace TreeEditing = OstrelCore::TreeEditing;

namespace {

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
        timing_(timing),
        recordedAs_(recordedAs) {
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
    drawBrowser(browser_, look_, message_.empty() && removal_ ? progressOf(*removal_, look_) : message_,
                marks_, freed_);
    const std::optional<Entry> entry = browser_.selected();
    switch (overlay_) {
      case Overlay::none:
        present();
        break;
      case Overlay::help:
        drawHelp(look_);
        break;
      case Overlay::information:
        if (entry) drawInformation(browser_, *entry, look_);
        break;
      case Overlay::types:
        drawTypes(*types_, browser_.folder().url().path(), look_);
        break;
      case Overlay::confirm:
        if (request_->kind == RemovalKind::remove && !request_->marked) {
          if (entry) drawDeleteConfirmation(browser_, *entry, look_);
        } else {
          drawMarksConfirmation(request_->paths, request_->kind == RemovalKind::trash,
                                request_->marked ? freed_ : std::nullopt, look_);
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
    if (overlay_ != Overlay::none) {
      const Overlay was = overlay_;
      overlay_ = Overlay::none;
      if (was == Overlay::confirm && (key == 'y' || key == 'Y')) startRemoval();
      return std::nullopt;
    }
    message_.clear();
    const std::optional<Action> action = actionFor(key);
    return action ? perform(*action) : std::nullopt;
  }

  std::optional<int> perform(Action action) {
    switch (action) {
      case Action::quit:
        return OstrelCommon::kExitSuccess;
      case Action::up:
      case Action::down:
      case Action::pageUp:
      case Action::pageDown:
      case Action::first:
      case Action::last:
        move(action);
        break;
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
        sort(action);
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
        break;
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
        if (removal_) removal_->stop();
        break;
      case Action::rescan:
        return rescanHere();
      case Action::record:
        recordInHistory();
        break;
    }
    return std::nullopt;
  }

  // A key in the types view. A type chosen there is named in the footer,
  // with its files' count and size, until a list of files can take it.
  void onTypesKey(int key) {
    const TypesView::KeyOutcome outcome =
        types_->onKey(key, static_cast<std::size_t>(std::max(1, LINES - 6)));  // the box's list height
    if (!outcome.close) return;
    if (outcome.choice) message_ = choiceSummary(*outcome.choice, types_->sizeKind(), look_);
    overlay_ = Overlay::none;
    types_.reset();
  }

  void move(Action action) {
    const auto page = static_cast<std::ptrdiff_t>(std::max(1, LINES - 2));
    switch (action) {
      case Action::up:
      case Action::down:
        browser_.moveCursor(action == Action::up ? -1 : 1);
        break;
      case Action::pageUp:
      case Action::pageDown:
        browser_.moveCursor(action == Action::pageUp ? -page : page);
        break;
      case Action::first:
        browser_.moveToFirst();
        break;
      case Action::last:
        browser_.moveToLast();
        break;
      default:
        break;
    }
  }

  void sort(Action action) {
    switch (action) {
      case Action::sortBySize:
        browser_.sortBy(SortKey::size);
        break;
      case Action::sortByName:
        browser_.sortBy(SortKey::name);
        break;
      case Action::sortByItems:
        browser_.sortBy(SortKey::items);
        break;
      case Action::sortByTime:
        if (browser_.hasModificationTimes()) {
          browser_.sortBy(SortKey::modified);
        } else {
          message_ = "This scan holds no modification times";
        }
        break;
      case Action::sortByChange:
        if (browser_.hasBaseline()) {
          browser_.sortBy(SortKey::change);
        } else {
          message_ = "No older scan to compare with (--diff OLD)";
        }
        break;
      default:
        break;
    }
  }

  void openSelected() {
    if (isRemovedSelected()) {
      message_ = "Gone since the older scan: there is nothing to open";
    } else if (!browser_.enterSelected() && browser_.selected().has_value()) {
      message_ = "Not a folder";
    }
  }

  // Space: marks or unmarks the entry and moves on.
  void toggleMark() {
    const std::optional<Entry> entry = browser_.selected();
    if (!mayRemove(RemovalKind::remove, /*duringRemoval=*/true) || !entry) return;
    if (entry->isRemoved()) {
      message_ = "Gone since the older scan: there is nothing to mark";
    } else if (marks_.toggle(browser_.pathOf(*entry)) == Marks::Toggle::insideMarked) {
      message_ = "Its folder is marked: it goes with it";
    } else {
      freed_.reset();
      browser_.moveCursor(1);
    }
  }

  // Whether deleting (or moving to the trash) may start now; if not, the
  // message says why.
  bool mayRemove(RemovalKind kind, bool duringRemoval = false) {
    if (engine_ == nullptr) {
      message_ = kind == RemovalKind::trash ? "This is a saved scan: nothing here is moved to the trash"
                                            : "This is a saved scan: nothing here is deleted";
    } else if (options_.readOnly) {
      message_ = "Deleting is off (--no-delete)";
    } else if (removal_ && !duringRemoval) {
      message_ = "Wait for the deletion under way, or stop it with Esc";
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
    } else if (isRemovedSelected()) {
      message_ = "Gone since the older scan: there is nothing to delete";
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
      message_ = "This is a saved scan: there is nothing to scan again";
      return std::nullopt;
    }
    if (removal_) {
      message_ = "Wait for the deletion under way, or stop it with Esc";
      return std::nullopt;
    }
    return rescan(browser_.folderPath(), "Scanned again");
  }

  [[nodiscard]] bool isRemovedSelected() const {
    const std::optional<Entry> entry = browser_.selected();
    return entry && entry->isRemoved();
  }

  // Records the scan shown, as --record does. Only a whole scan made now is
  // recorded, once: after a deletion or a rescan of a subfolder the tree is
  // no longer what one scan saw (times differ, and links may count twice),
  // so a rescan of the top folder has to come first.
  void recordInHistory() {
    if (engine_ == nullptr || !timing_) {
      message_ = "This is a saved scan: only a scan made here is recorded";
    } else if (edited_) {
      message_ = "Changed since the scan: r in the top folder scans it anew, then R records";
    } else if (recordedAs_) {
      message_ = "Already recorded as scan " + std::to_string(*recordedAs_);
    } else {
      drawNotice("Recording...");
      try {
        recordedAs_ =
            recordScan(options_, browser_.tree(), scanOptionsOf(options_), timing_->start, timing_->took);
        message_ = "Recorded as scan " + std::to_string(*recordedAs_);
      } catch (const std::exception& e) {
        message_ = "Not recorded: " + shown(e.what(), look_);
      }
    }
  }

  void toggleApparentSize() {
    if (!browser_.hasApparentSizes()) {
      message_ = "This scan holds no apparent sizes: showing disk usage";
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
      edited_ = true;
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
    message_ = failure ? failureSummary(kind, *failure->error, done, look_)
                       : removalSummary(kind, done, total, shown(lastDone_, look_));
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
    browser_.replaceTree(std::move(tree));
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
        message_ = "Scan cancelled; nothing changed";
        break;
      case ScanEnd::failed:
        message_ = "Scan failed: " + shown(outcome.failure, look_);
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
      timing_ = timing;
      edited_ = false;
      recordedAs_.reset();
    } else {
      setTree(TreeEditing::replaceNode(browser_.tree(), path, tree));
      edited_ = true;
    }
  }

  Terminal& terminal_;
  const Options& options_;
  const OstrelCore::ScanEngine* engine_;
  Browser browser_;
  Look look_;
  Overlay overlay_ = Overlay::none;
  std::optional<RemovalRequest> request_;  // with Overlay::confirm
  std::optional<TypesView> types_;         // with Overlay::types
  Marks marks_;
  std::optional<Marks::Freed> freed_;  // of the marks in the tree shown; none: to be worked out
  std::unique_ptr<Removal> removal_;   // the deletion under way
  std::size_t done_ = 0;               // its entries taken out of the tree so far
  std::string lastDone_;
  std::optional<Removal::Outcome> failure_;
  std::string message_;                     // replaces the footer until the next key; empty: none
  std::optional<ScanTiming> timing_;        // of the tree's scan; none for a saved scan
  bool edited_ = false;                     // deleted from or partly rescanned since the scan
  std::optional<std::int64_t> recordedAs_;  // the tree as scanned is in the history
};

// --record: the scan's number in the history, and the footer's message.
std::optional<std::int64_t> recordFirstScan(const Options& options, const ScanTree& tree,
                                            const ScanTiming& timing, const Look& look,
                                            std::string& message) {
  if (!options.record) return std::nullopt;
  drawNotice("Recording...");
  try {
    const std::int64_t id = recordScan(options, tree, scanOptionsOf(options), timing.start, timing.took);
    message = "Recorded as scan " + std::to_string(id);
    return id;
  } catch (const std::exception& e) {
    message = "Not recorded: " + shown(e.what(), look);
    return std::nullopt;
  }
}

}  // namespace

int browseFolder(const Options& options, const std::string& rootPath, const OstrelCore::ScanEngine& engine,
                 std::optional<ScanTree> older) {
  std::unique_ptr<Terminal> terminal = Terminal::open();
  const Look look = lookFor(*terminal);
  ScanTiming timing;
  ScanOutcome outcome = scanWithScreen(*terminal, engine, rootPath, look, /*rescan=*/false, timing);
  if (outcome.end == ScanEnd::terminated) return 128 + outcome.signal;
  ScanTree tree = firstScan(std::move(outcome), rootPath);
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
