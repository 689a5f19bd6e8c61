#include "Session.h"

#include <curses.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include "Exit.h"
#include "Browser.h"
#include "commands/Commands.h"
#include "FailureReason.h"
#include "OstrelCore/FileRemoval.h"
#include "OstrelCore/Mutex.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/TreeEditing.h"
#include "Screen.h"
#include "Terminal.h"
#include "UserPath.h"

namespace Ostrel {

using OstrelCommon::kExitSuccess;
using OstrelCommon::kExitBadInput;
using OstrelCommon::kExitCancelled;
using OstrelCommon::kExitScanFailed;

using OstrelCore::FileURL;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
namespace TreeEditing = OstrelCore::TreeEditing;

namespace {

constexpr int kEscape = 27;
constexpr int kControlC = 3;

enum class ScanEnd { done, cancelled, interrupted, terminated, failed };

// The latest progress report, written by the scan's threads and read by the
// screen.
class LatestProgress {
 public:
  void set(const OstrelCore::ScanProgress& progress) OSTREL_EXCLUDES(mutex_) {
    OstrelCore::MutexLock lock(mutex_);
    latest_ = progress;
  }
  [[nodiscard]] OstrelCore::ScanProgress get() OSTREL_EXCLUDES(mutex_) {
    OstrelCore::MutexLock lock(mutex_);
    return latest_;
  }

 private:
  OstrelCore::Mutex mutex_;
  OstrelCore::ScanProgress latest_ OSTREL_GUARDED_BY(mutex_){0, 0, {}};
};

struct ScanOutcome {
  ScanEnd end = ScanEnd::done;
  std::optional<ScanTree> tree;
  int signal = 0;       // for terminated
  std::string failure;  // for failed
};

// Scans `path` on a thread of its own while the scanning screen shows its
// progress a few times a second; a cancel key or signal stops it.
ScanOutcome scanWithScreen(Terminal& terminal, const OstrelCore::ScanEngine& engine, const std::string& path,
                           const Look& look, bool rescan) {
  OstrelCore::ScanCancellationToken token;
  LatestProgress latest;
  std::atomic<bool> finished{false};
  std::optional<ScanTree> tree;
  std::exception_ptr error;
  const auto start = std::chrono::steady_clock::now();

  std::thread worker([&] {
    try {
      tree = engine.scanTree(FileURL::directory(path), token,
                             [&](const OstrelCore::ScanProgress& progress) { latest.set(progress); });
    } catch (...) {
      error = std::current_exception();
    }
    finished.store(true, std::memory_order_release);
    Terminal::wake();
  });

  ScanOutcome outcome;
  auto draw = [&] {
    const OstrelCore::ScanProgress progress = latest.get();
    ScanningView view{.rootPath = path,
                      .files = progress.files,
                      .bytes = progress.bytes,
                      .folders = progress.directories,
                      .currentPath = progress.currentPath,
                      .rescan = rescan};
    view.elapsed = std::chrono::steady_clock::now() - start;
    drawScanning(view, look);
  };
  draw();
  while (!finished.load(std::memory_order_acquire) && !token.isCancelled()) {
    const Event event = terminal.next(std::chrono::milliseconds(100));
    switch (event.kind) {
      case EventKind::key:
        if (event.key == 'q' || event.key == kEscape || event.key == kControlC) {
          outcome.end = ScanEnd::cancelled;
          token.cancel();
        }
        break;
      case EventKind::interrupt:
        outcome.end = ScanEnd::interrupted;
        token.cancel();
        break;
      case EventKind::terminate:
        outcome.end = ScanEnd::terminated;
        outcome.signal = event.key;
        token.cancel();
        break;
      case EventKind::resize:
      case EventKind::redraw:
        clearok(curscr, TRUE);
        break;
      case EventKind::wake:
      case EventKind::timeout:
        break;
    }
    draw();
  }
  worker.join();
  if (outcome.end != ScanEnd::done) return outcome;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const OstrelCore::ScanError&) {
      outcome.end = ScanEnd::cancelled;
    } catch (const std::exception& e) {
      outcome.end = ScanEnd::failed;
      outcome.failure = OstrelCommon::failureReason(e);
    }
    return outcome;
  }
  outcome.tree = std::move(tree);
  return outcome;
}

bool isUnreadableRoot(const ScanTree& tree, const std::string& rootPath) {
  return !tree.result.failures.empty() && tree.result.failures.front().path == rootPath &&
         tree.root.children().empty();
}

enum class Overlay { none, help, information, confirmDelete };

// When the tree shown was scanned and how long it took, for recording it.
struct ScanTiming {
  std::chrono::system_clock::time_point start{};
  std::chrono::steady_clock::duration took{};
};

// Scans like scanWithScreen, timing the scan.
ScanOutcome timedScan(Terminal& terminal, const OstrelCore::ScanEngine& engine, const std::string& path,
                      const Look& look, bool rescan, ScanTiming& timing) {
  timing.start = std::chrono::system_clock::now();
  const auto began = std::chrono::steady_clock::now();
  ScanOutcome outcome = scanWithScreen(terminal, engine, path, look, rescan);
  timing.took = std::chrono::steady_clock::now() - began;
  return outcome;
}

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
        case EventKind::key: {
          const std::optional<int> status = onKey(event.key);
          if (status) return *status;
          break;
        }
        case EventKind::resize:
        case EventKind::redraw:
          clearok(curscr, TRUE);
          break;
        case EventKind::interrupt:
          return kExitSuccess;  // Ctrl-C leaves the browser like q
        case EventKind::terminate:
          return 128 + event.key;
        case EventKind::wake:
        case EventKind::timeout:
          dirty = false;
          break;
      }
    }
  }

 private:
  void draw() {
    drawBrowser(browser_, look_, message_);
    switch (overlay_) {
      case Overlay::none:
        present();
        break;
      case Overlay::help:
        drawHelp(look_);
        break;
      case Overlay::information:
        if (const std::optional<Entry> entry = browser_.selected()) drawInformation(browser_, *entry, look_);
        break;
      case Overlay::confirmDelete:
        if (const std::optional<Entry> entry = browser_.selected()) {
          drawDeleteConfirmation(browser_, *entry, look_);
        }
        break;
    }
  }

  std::optional<int> onKey(int key) {
    if (overlay_ != Overlay::none) {
      const Overlay was = overlay_;
      overlay_ = Overlay::none;
      if (was == Overlay::confirmDelete && (key == 'y' || key == 'Y')) deleteSelected();
      return std::nullopt;
    }
    message_.clear();
    const std::size_t page = static_cast<std::size_t>(std::max(1, LINES - 2));
    switch (key) {
      case 'q':
        return kExitSuccess;
      case KEY_UP:
      case 'k':
        browser_.moveCursor(-1);
        break;
      case KEY_DOWN:
      case 'j':
        browser_.moveCursor(1);
        break;
      case KEY_PPAGE:
        browser_.moveCursor(-static_cast<std::ptrdiff_t>(page));
        break;
      case KEY_NPAGE:
        browser_.moveCursor(static_cast<std::ptrdiff_t>(page));
        break;
      case KEY_HOME:
        browser_.moveToFirst();
        break;
      case KEY_END:
        browser_.moveToLast();
        break;
      case KEY_ENTER:
      case '\r':
      case '\n':
      case KEY_RIGHT:
      case 'l':
        if (isRemovedSelected()) {
          message_ = "Gone since the older scan: there is nothing to open";
        } else if (!browser_.enterSelected() && browser_.selected().has_value()) {
          message_ = "Not a folder";
        }
        break;
      case KEY_LEFT:
      case KEY_BACKSPACE:
      case 127:
      case 8:
      case 'h':
      case '<':
        browser_.leave();
        break;
      case 's':
        browser_.sortBy(SortKey::size);
        break;
      case 'n':
        browser_.sortBy(SortKey::name);
        break;
      case 'C':
        browser_.sortBy(SortKey::items);
        break;
      case 'M':
        if (browser_.hasModificationTimes()) {
          browser_.sortBy(SortKey::modified);
        } else {
          message_ = "This scan holds no modification times";
        }
        break;
      case 'g':
        if (browser_.hasBaseline()) {
          browser_.sortBy(SortKey::change);
        } else {
          message_ = "No older scan to compare with (--diff OLD)";
        }
        break;
      case 'a':
        toggleApparentSize();
        break;
      case 'B':
        look_.plainBytes = !look_.plainBytes;
        break;
      case 'e':
        browser_.setShowHidden(!browser_.showsHidden());
        break;
      case 'i':
        if (browser_.selected().has_value()) overlay_ = Overlay::information;
        break;
      case '?':
        overlay_ = Overlay::help;
        break;
      case 'd':
        if (engine_ == nullptr) {
          message_ = "This is a saved scan: nothing here is deleted";
        } else if (options_.readOnly) {
          message_ = "Deleting is off (--no-delete)";
        } else if (isRemovedSelected()) {
          message_ = "Gone since the older scan: there is nothing to delete";
        } else if (browser_.selected().has_value()) {
          overlay_ = Overlay::confirmDelete;
        }
        break;
      case 'r':
        if (engine_ == nullptr) {
          message_ = "This is a saved scan: there is nothing to scan again";
          break;
        }
        return rescan(browser_.folderPath(), "Scanned again");
      case 'R':
        recordInHistory();
        break;
      default:
        break;
    }
    return std::nullopt;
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

  void deleteSelected() {
    const std::optional<Entry> entry = browser_.selected();
    if (!entry) return;
    // Taken now: the entry points into the tree, which changes below.
    const std::string path = browser_.pathOf(*entry);
    const std::string relative = browser_.relativePathOf(*entry);
    const bool isFolder = entry->isFolder();
    TreeEditing::NodePath where = browser_.folderPath();
    const std::size_t index = entry->index;
    drawNotice("Deleting...");
    const auto error = OstrelCore::FileRemoval::removeEntry(browser_.tree().root.url().path(), relative);
    if (!error) {
      if (isFolder) {
        where.push_back(index);
        browser_.replaceTree(TreeEditing::removeNode(browser_.tree(), where));
      } else {
        browser_.replaceTree(TreeEditing::removeLeaf(browser_.tree(), where, index));
      }
      edited_ = true;
      message_ = "Deleted " + shown(path, look_);
      return;
    }
    // Part of a folder may be gone: what is left comes from a new scan of
    // the folder being looked at.
    const std::string reason =
        "Could not delete " + shown(error->path, look_) + ": " + std::strerror(error->errorNumber);
    (void)rescan(browser_.folderPath(), reason);
  }

  // Scans the folder at `path` again and splices it in; `done` is the
  // message after success.
  std::optional<int> rescan(const TreeEditing::NodePath& path, const std::string& done) {
    const ScanNode* folder = TreeEditing::nodeAt(browser_.tree(), path);
    if (folder == nullptr) return std::nullopt;
    ScanTiming timing;
    ScanOutcome outcome =
        timedScan(terminal_, *engine_, folder->url().path(), look_, /*rescan=*/true, timing);
    clearok(curscr, TRUE);
    switch (outcome.end) {
      case ScanEnd::done:
        if (path.empty()) {
          // The top folder scanned again is a new scan of its own.
          browser_.replaceTree(std::move(*outcome.tree));
          timing_ = timing;
          edited_ = false;
          recordedAs_.reset();
        } else {
          browser_.replaceTree(TreeEditing::replaceNode(browser_.tree(), path, *outcome.tree));
          edited_ = true;
        }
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

  Terminal& terminal_;
  const Options& options_;
  const OstrelCore::ScanEngine* engine_;
  Browser browser_;
  Look look_;
  Overlay overlay_ = Overlay::none;
  std::string message_;  // replaces the footer until the next key; empty: none
  std::optional<ScanTiming> timing_;        // of the tree's scan; none for a saved scan
  bool edited_ = false;                     // deleted from or partly rescanned since the scan
  std::optional<std::int64_t> recordedAs_;  // the tree as scanned is in the history
};

Look lookFor(const Terminal& terminal) {
  return Look{.colour = terminal.hasColour(),
              .charset = terminal.charset(),
              .sizeStyle = OstrelCore::SizeText::sizeStyleFor(
                  std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")),
              .plainBytes = false};
}

}  // namespace

void printError(const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

int runBrowser(const Options& options, const std::string& rootPath, const OstrelCore::ScanEngine& engine,
               std::optional<ScanTree> older) {
  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::open(error);
  if (!terminal) {
    printError("ostrel: " + error);
    return kExitBadInput;
  }
  const Look look = lookFor(*terminal);

  ScanTiming timing;
  ScanOutcome outcome = timedScan(*terminal, engine, rootPath, look, /*rescan=*/false, timing);
  switch (outcome.end) {
    case ScanEnd::cancelled:
    case ScanEnd::interrupted:
      terminal->close();
      printError("cancelled");
      return kExitCancelled;
    case ScanEnd::terminated:
      terminal->close();
      return 128 + outcome.signal;
    case ScanEnd::failed:
      terminal->close();
      printError("scan failed: " + outcome.failure);
      return kExitScanFailed;
    case ScanEnd::done:
      break;
  }
  if (isUnreadableRoot(*outcome.tree, rootPath)) {
    terminal->close();
    printError("cannot read " + shown(rootPath, look) + ": " +
               shown(OstrelCommon::unreadableFolderReason(rootPath,
                                                          outcome.tree->result.failures.front().errorNumber),
                     look));
    return kExitBadInput;
  }

  std::string message;
  std::optional<std::int64_t> recordedAs;
  if (options.record) {
    drawNotice("Recording...");
    try {
      recordedAs = recordScan(options, *outcome.tree, scanOptionsOf(options), timing.start, timing.took);
      message = "Recorded as scan " + std::to_string(*recordedAs);
    } catch (const std::exception& e) {
      message = "Not recorded: " + shown(e.what(), look);
    }
  }
  Session session(*terminal, options, &engine, std::move(*outcome.tree), look, message, std::move(older),
                  timing, recordedAs);
  const int status = session.run();
  terminal->close();
  return status;
}

int browseSavedScan(const Options& options, ScanTree tree, std::optional<ScanTree> older) {
  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::open(error);
  if (!terminal) {
    printError("ostrel: " + error);
    return kExitBadInput;
  }
  Session session(*terminal, options, nullptr, std::move(tree), lookFor(*terminal), {}, std::move(older));
  const int status = session.run();
  terminal->close();
  return status;
}

}  // namespace Ostrel
