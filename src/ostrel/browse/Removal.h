#pragma once

// Removal deletes entries of a scanned tree, or moves them to the trash, one
// after the other on a thread of its own, so that the browser stays usable
// meanwhile. It works on a copy of the tree as it was when it started (the
// tree the entries were chosen in), through FileRemoval::removeScannedEntry
// or Trash::moveToTrash, which act on the scanned entry or on nothing. It
// ends after the last entry, at the first failure, or when stopped (a folder
// being emptied stops part-way, as a failure with ECANCELED; an entry moving
// to the trash goes first). Each outcome is handed to
// the main thread (take()), which edits its own tree to match, and wakes the
// terminal's event loop. The thread is joined by the destructor.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OstrelCore/FileRemoval.h"
#include "OstrelCore/Mutex.h"
#include "OstrelCore/ScanTree.h"
#include "OstrelCore/TreeEditing.h"
#include "Screen.h"

namespace Ostrel {

enum class RemovalKind { remove, trash };

/// What the user is asked to confirm.
struct RemovalRequest {
  RemovalKind kind = RemovalKind::remove;
  std::vector<std::string> paths;
  bool marked = false;  ///< the marks, not the entry under the cursor
};

class Removal {
 public:
  struct Outcome {
    std::string path;  ///< the entry, as given
    std::optional<OstrelCore::FileRemoval::RemovalError> error;
  };

  /// Starts on the entries at `paths` (absolute, raw bytes) of `tree`. For
  /// the trash, `homeTrash` is the home trash (Trash::homeTrash()).
  Removal(OstrelCore::ScanTree tree, std::vector<std::string> paths, RemovalKind kind, std::string homeTrash);
  ~Removal();
  Removal(const Removal&) = delete;
  Removal& operator=(const Removal&) = delete;

  [[nodiscard]] RemovalKind kind() const noexcept { return kind_; }
  [[nodiscard]] std::size_t total() const noexcept { return paths_.size(); }
  /// The entries handed out by take() so far.
  [[nodiscard]] std::size_t taken() const noexcept { return taken_; }
  /// The entry being worked on; empty when none.
  [[nodiscard]] std::string current() const OSTREL_EXCLUDES(mutex_);
  /// Asks the thread to stop: a deletion stops between two entries of the
  /// folder it is emptying, a move to the trash once the entry under way has gone.
  void stop() noexcept { stopping_ = true; }
  [[nodiscard]] bool isStopping() const noexcept { return stopping_; }
  /// The outcomes since the last call, in order.
  [[nodiscard]] std::vector<Outcome> take() OSTREL_EXCLUDES(mutex_);
  /// Whether the thread has ended and take() has given every outcome.
  [[nodiscard]] bool isOver() const OSTREL_EXCLUDES(mutex_);
  /// The trash folders that entries went to so far, each once.
  [[nodiscard]] std::vector<std::string> trashesUsed() const OSTREL_EXCLUDES(mutex_);

 private:
  void work() noexcept;

  const OstrelCore::ScanTree tree_;
  const std::vector<std::string> paths_;
  const RemovalKind kind_;
  const std::string homeTrash_;
  std::atomic<bool> stopping_{false};
  std::size_t taken_ = 0;  // main thread only
  mutable OstrelCore::Mutex mutex_;
  std::vector<Outcome> outcomes_ OSTREL_GUARDED_BY(mutex_);
  std::string current_ OSTREL_GUARDED_BY(mutex_);
  std::vector<std::string> trashes_ OSTREL_GUARDED_BY(mutex_);
  bool ended_ OSTREL_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

/// The tree without the entry at `path`, as the disk is once it is deleted
/// or moved to the trash (unchanged when the tree holds no such entry).
[[nodiscard]] OstrelCore::ScanTree withoutEntry(const OstrelCore::ScanTree& tree, const std::string& path);

/// The folder that holds `path`: what is before its last "/" ("/" for "/x").
[[nodiscard]] std::string parentOf(const std::string& path);

/// The folders whose content a removal that is over has changed beyond the
/// entries it took out (the tree drops those): after a failed or stopped
/// deletion the folder that held the entry (part of it may be gone), after
/// moving entries to the trash the trashes they went to, which the tree may
/// hold. `failure` is the outcome it ended at, if any.
[[nodiscard]] std::vector<std::string> changedFolders(const Removal& removal,
                                                      const std::optional<Removal::Outcome>& failure);

/// The deepest folder of `tree` on the way to `path` (absolute): the node of
/// `path` itself when the tree holds it; none when `path` is outside it.
[[nodiscard]] std::optional<OstrelCore::TreeEditing::NodePath> folderOnTheWay(
    const OstrelCore::ScanTree& tree, std::string path);

/// The footer while `removal` runs: "Deleting 3 of 10: /path  (Esc stops)".
[[nodiscard]] std::string progressOf(const Removal& removal, const Look& look);

/// The footer once it is over without a failure: `done` of `total` entries
/// done, the last one `lastDone` (shown).
[[nodiscard]] std::string removalSummary(RemovalKind kind, std::size_t done, std::size_t total,
                                         const std::string& lastDone, Language language);

/// The footer once it has ended at `error`, after `done` entries.
[[nodiscard]] std::string failureSummary(RemovalKind kind, const OstrelCore::FileRemoval::RemovalError& error,
                                         std::size_t done, const Look& look);

}  // namespace Ostrel
