/*
 * Runs one removal of chosen entries on a worker thread, and provides the helpers the main thread
 * uses around it. The constructor starts work(), which goes through paths_ in order. For each path
 * it finds the entry in its own copy of the tree, deletes it or moves it to the trash, and appends
 * an Outcome under mutex_. The main thread, woken by Terminal::wake(), polls current(), take() and
 * isOver(). Once the removal is over, changedFolders, folderOnTheWay and withoutEntry help it
 * bring its own tree in line. progressOf, removalSummary and failureSummary build the footer text.
 */
#include "Removal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include "OstrelCore/Trash.h"
#include "OstrelCore/TreeEditing.h"
#include "Terminal.h"

namespace Ostrel {

using OstrelCore::MutexLock;
using OstrelCore::FileRemoval::RemovalError;
namespace TreeEditing = OstrelCore::TreeEditing;

Removal::Removal(OstrelCore::ScanTree tree, std::vector<std::string> paths, RemovalKind kind,
                 std::string homeTrash)
    : tree_(std::move(tree)), paths_(std::move(paths)), kind_(kind), homeTrash_(std::move(homeTrash)) {
  // The thread starts in the constructor body, so every member that work() reads is already
  // initialised.
  thread_ = std::thread([this] { work(); });
}

Removal::~Removal() {
  // Stopping first makes work() leave at its next check instead of running through the remaining
  // paths, so the join does not wait for the whole list.
  stop();
  if (thread_.joinable()) thread_.join();
}

std::string Removal::current() const {
  MutexLock lock(mutex_);
  return current_;
}

std::vector<Removal::Outcome> Removal::take() {
  MutexLock lock(mutex_);
  // Moving out and then clearing leaves outcomes_ surely empty, since a moved-from vector is only
  // valid, not known to be empty.
  std::vector<Outcome> outcomes = std::move(outcomes_);
  outcomes_.clear();
  // taken_ adds up across calls. Calls that hand out 2 and then 3 outcomes leave taken() at 5,
  // which progressOf shows as "6 of N".
  taken_ += outcomes.size();
  return outcomes;
}

bool Removal::isOver() const {
  MutexLock lock(mutex_);
  // Both are needed: ended_ alone would report the end while the last outcomes still wait in
  // outcomes_.
  return ended_ && outcomes_.empty();
}

void Removal::work() noexcept {
  for (const std::string& path : paths_) {
    // Checked before each entry. A stop ends the loop without an Outcome for the entries not
    // reached, which the summary shows as done below total.
    if (stopping_) break;
    {
      MutexLock lock(mutex_);
      // Set under the lock before the wake, so the redraw it causes can name this path.
      current_ = path;
    }
    Terminal::wake();  // the footer names it
    Outcome outcome{path, std::nullopt};
    try {
      const std::optional<TreeEditing::Place> place = TreeEditing::find(tree_, path);
      // The path is looked up afresh in tree_. When it is not there, nothing is touched and the
      // outcome is changedSinceScan with ESTALE.
      if (!place) {
        outcome.error = RemovalError{path, ESTALE, RemovalError::Kind::changedSinceScan};
      } else if (kind_ == RemovalKind::trash) {
        std::string trash;
        outcome.error = OstrelCore::Trash::moveToTrash(tree_, *place, homeTrash_, &trash);
        // The lock is taken only after the move, so mutex_ is not held while the file system
        // works. The find keeps each trash folder once: ten entries moved into the same trash
        // leave one element.
        MutexLock lock(mutex_);
        if (!trash.empty() && std::find(trashes_.begin(), trashes_.end(), trash) == trashes_.end())
          trashes_.push_back(std::move(trash));
      } else {
        // The callback lets removeScannedEntry poll stopping_ while it works, so stop() can cut it
        // short.
        outcome.error =
            OstrelCore::FileRemoval::removeScannedEntry(tree_, *place, [this] { return stopping_.load(); });
      }
    } catch (const std::exception&) {
      // Any std::exception becomes a system error with ENOMEM for this path, so none leaves this
      // noexcept function, which would terminate the program.
      outcome.error = RemovalError{path, ENOMEM, RemovalError::Kind::system};
    }
    const bool failed = outcome.error.has_value();
    {
      MutexLock lock(mutex_);
      outcomes_.push_back(std::move(outcome));
      // The path is cleared in the same lock that queues its outcome, so the footer never shows a
      // finished entry as under way.
      current_.clear();
    }
    Terminal::wake();
    // The failing entry's outcome is queued before the loop ends, so it is always the last Outcome
    // handed out.
    if (failed) break;
  }
  {
    MutexLock lock(mutex_);
    // ended_ is set only after the last outcome is queued, which is what isOver() relies on.
    ended_ = true;
  }
  Terminal::wake();
}

}  // namespace Ostrel

namespace Ostrel {

OstrelCore::ScanTree withoutEntry(const OstrelCore::ScanTree& tree, const std::string& path) {
  const std::optional<TreeEditing::Place> place = TreeEditing::find(tree, path);
  // When the path is not found, the tree comes back as it was.
  return place ? TreeEditing::removeEntry(tree, *place) : tree;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // For example "/a/b/c" gives "/a/b", "/x" gives "/" (slash at 0), and a path with no slash also
  // gives "/".
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> Removal::trashesUsed() const {
  MutexLock lock(mutex_);
  return trashes_;
}

std::vector<std::string> changedFolders(const Removal& removal,
                                        const std::optional<Removal::Outcome>& failure) {
  // For the trash, the trash folders used are returned whatever the outcome. For a deletion, only
  // a system failure adds the failed entry's parent. failure->error is dereferenced unchecked, so
  // a given failure must hold an error.
  if (removal.kind() == RemovalKind::trash) return removal.trashesUsed();
  std::vector<std::string> folders;
  if (failure && failure->error->kind == RemovalError::Kind::system)
    folders.push_back(parentOf(failure->path));
  return folders;
}

std::optional<TreeEditing::NodePath> folderOnTheWay(const OstrelCore::ScanTree& tree, std::string path) {
  const std::string root = tree.root.url().path();
  for (;;) {
    // This tests whether path lies within root by whole components. With root "/home/u", the path
    // "/home/user" starts with it but has 'e' after it, so it is outside. With root "/", any
    // longer path is inside.
    const bool inside = path == root || (path.size() > root.size() && path.starts_with(root) &&
                                         (root.back() == '/' || path[root.size()] == '/'));
    if (!inside) return std::nullopt;
    // A leaf is a file, so the walk moves on to its parent. The first non-leaf found, going
    // upward, is returned.
    if (const std::optional<TreeEditing::Place> place = TreeEditing::find(tree, path);
        place && !place->leaf) {
      return place->folder;
    }
    // Reaching root without a folder gives none. Every other step shortens path, so the loop ends.
    if (path == root) return std::nullopt;
    path = parentOf(path);
  }
}

namespace {

std::string number(std::size_t count) { return std::to_string(count); }

}  // namespace

std::string progressOf(const Removal& removal, const Look& look) {
  const Language language = look.language;
  const std::string current = removal.current();
  // taken()+1 counts the entry under way: with 2 outcomes taken of 10 it reads "3 of 10".
  std::string text =
      filled(say(language, removal.kind() == RemovalKind::trash
                               ? Words{"Moving to the trash {1} of {2}", "В корзину: {1} из {2}"}
                               : Words{"Deleting {1} of {2}", "Удаление: {1} из {2}"}),
             {number(removal.taken() + 1), number(removal.total())});
  // The path is added only while an entry is under way, not between entries.
  if (!current.empty()) text += ": " + shown(current, look);
  return text + say(language, removal.isStopping() ? Words{"  (stopping)", "  (останавливается)"}
                                                   : Words{"  (Esc stops)", "  (Esc — остановить)"});
}

std::string removalSummary(RemovalKind kind, std::size_t done, std::size_t total, const std::string& lastDone,
                           Language language) {
  const bool trash = kind == RemovalKind::trash;
  // Fewer done than total, with no failure, means the removal was stopped.
  if (done < total) {
    return filled(
        say(language, trash ? Words{"Stopped: moved {1} of {2} to the trash",
                                    "Остановлено: в корзину перемещено {1} из {2}"}
                            : Words{"Stopped: deleted {1} of {2}", "Остановлено: удалено {1} из {2}"}),
        {number(done), number(total)});
  }
  // A single entry is named; otherwise the count is given with its noun, so done 4 gives "4"
  // followed by nounFor's word.
  if (total == 1) {
    return filled(say(language, trash ? Words{"Moved {1} to the trash", "{1} перемещено в корзину"}
                                      : Words{"Deleted {1}", "Удалено: {1}"}),
                  {lastDone});
  }
  const std::string entries =
      number(done) + " " + nounFor(language, static_cast<std::int64_t>(done), kEntries);
  return filled(say(language, trash ? Words{"Moved {1} to the trash", "В корзину перемещено: {1}"}
                                    : Words{"Deleted {1}", "Удалено: {1}"}),
                {entries});
}

std::string failureSummary(RemovalKind kind, const RemovalError& error, std::size_t done, const Look& look) {
  const Language language = look.language;
  const bool trash = kind == RemovalKind::trash;
  const std::string path = shown(error.path, look);
  std::string text;
  switch (error.kind) {
    case RemovalError::Kind::changedSinceScan:
      text = filled(say(language, trash ? Words{"{1} changed since the scan; nothing moved",
                                                "{1} изменилось после скана; ничего не перемещено"}
                                        : Words{"{1} changed since the scan; nothing deleted",
                                                "{1} изменилось после скана; ничего не удалено"}),
                    {path});
      break;
    // Only a move to the trash can end this way, so there is no deletion wording.
    case RemovalError::Kind::noTrash:
      text = filled(
          say(language, {"No trash on the file system of {1} for this user; nothing moved",
                         "Нет корзины этого пользователя на файловой системе {1}; ничего не перемещено"}),
          {path});
      break;
    case RemovalError::Kind::system:
      text = filled(say(language, trash ? Words{"Could not move to the trash {1}: {2}",
                                                "Не удалось переместить в корзину {1}: {2}"}
                                        : Words{"Could not delete {1}: {2}", "Не удалось удалить {1}: {2}"}),
                    {path, std::strerror(error.errorNumber)});
      break;
  }
  // The entries done before the failure are appended only when there are some.
  if (done > 0) {
    text += filled(say(language, {" ({1} {2} done before)", " (до этого готово: {1} {2})"}),
                   {number(done), nounFor(language, static_cast<std::int64_t>(done), kEntries)});
  }
  return text;
}

}  // namespace Ostrel
