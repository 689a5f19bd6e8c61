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
  thread_ = std::thread([this] { work(); });
}

Removal::~Removal() {
  stop();
  if (thread_.joinable()) thread_.join();
}

std::string Removal::current() const {
  MutexLock lock(mutex_);
  return current_;
}

std::vector<Removal::Outcome> Removal::take() {
  MutexLock lock(mutex_);
  std::vector<Outcome> outcomes = std::move(outcomes_);
  outcomes_.clear();
  taken_ += outcomes.size();
  return outcomes;
}

bool Removal::isOver() const {
  MutexLock lock(mutex_);
  return ended_ && outcomes_.empty();
}

void Removal::work() noexcept {
  for (const std::string& path : paths_) {
    if (stopping_) break;
    {
      MutexLock lock(mutex_);
      current_ = path;
    }
    Terminal::wake();  // the footer names it
    Outcome outcome{path, std::nullopt};
    try {
      const std::optional<TreeEditing::Place> place = TreeEditing::find(tree_, path);
      if (!place) {
        outcome.error = RemovalError{path, ESTALE, RemovalError::Kind::changedSinceScan};
      } else if (kind_ == RemovalKind::trash) {
        std::string trash;
        outcome.error = OstrelCore::Trash::moveToTrash(tree_, *place, homeTrash_, &trash);
        MutexLock lock(mutex_);
        if (!trash.empty() && std::find(trashes_.begin(), trashes_.end(), trash) == trashes_.end())
          trashes_.push_back(std::move(trash));
      } else {
        outcome.error =
            OstrelCore::FileRemoval::removeScannedEntry(tree_, *place, [this] { return stopping_.load(); });
      }
    } catch (const std::exception&) {
      outcome.error = RemovalError{path, ENOMEM, RemovalError::Kind::system};
    }
    const bool failed = outcome.error.has_value();
    {
      MutexLock lock(mutex_);
      outcomes_.push_back(std::move(outcome));
      current_.clear();
    }
    Terminal::wake();
    if (failed) break;
  }
  {
    MutexLock lock(mutex_);
    ended_ = true;
  }
  Terminal::wake();
}

}  // namespace Ostrel

namespace Ostrel {

OstrelCore::ScanTree withoutEntry(const OstrelCore::ScanTree& tree, const std::string& path) {
  const std::optional<TreeEditing::Place> place = TreeEditing::find(tree, path);
  return place ? TreeEditing::removeEntry(tree, *place) : tree;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> Removal::trashesUsed() const {
  MutexLock lock(mutex_);
  return trashes_;
}

std::vector<std::string> changedFolders(const Removal& removal,
                                        const std::optional<Removal::Outcome>& failure) {
  if (removal.kind() == RemovalKind::trash) return removal.trashesUsed();
  std::vector<std::string> folders;
  if (failure && failure->error->kind == RemovalError::Kind::system)
    folders.push_back(parentOf(failure->path));
  return folders;
}

std::optional<TreeEditing::NodePath> folderOnTheWay(const OstrelCore::ScanTree& tree, std::string path) {
  const std::string root = tree.root.url().path();
  for (;;) {
    const bool inside = path == root || (path.size() > root.size() && path.starts_with(root) &&
                                         (root.back() == '/' || path[root.size()] == '/'));
    if (!inside) return std::nullopt;
    if (const std::optional<TreeEditing::Place> place = TreeEditing::find(tree, path);
        place && !place->leaf) {
      return place->folder;
    }
    if (path == root) return std::nullopt;
    path = parentOf(path);
  }
}

std::string progressOf(const Removal& removal, const Look& look) {
  const std::string current = removal.current();
  std::string text =
      std::string(removal.kind() == RemovalKind::trash ? "Moving to the trash " : "Deleting ") +
      std::to_string(removal.taken() + 1) + " of " + std::to_string(removal.total());
  if (!current.empty()) text += ": " + shown(current, look);
  return text + (removal.isStopping() ? "  (stopping)" : "  (Esc stops)");
}

std::string removalSummary(RemovalKind kind, std::size_t done, std::size_t total,
                           const std::string& lastDone) {
  const bool trash = kind == RemovalKind::trash;
  if (done < total) {
    return std::string("Stopped: ") + (trash ? "moved " : "deleted ") + std::to_string(done) + " of " +
           std::to_string(total) + (trash ? " to the trash" : "");
  }
  if (total == 1) return trash ? "Moved " + lastDone + " to the trash" : "Deleted " + lastDone;
  return std::string(trash ? "Moved " : "Deleted ") + std::to_string(done) + " entries" +
         (trash ? " to the trash" : "");
}

std::string failureSummary(RemovalKind kind, const RemovalError& error, std::size_t done, const Look& look) {
  const bool trash = kind == RemovalKind::trash;
  std::string text;
  switch (error.kind) {
    case RemovalError::Kind::changedSinceScan:
      text = shown(error.path, look) + " changed since the scan; nothing " + (trash ? "moved" : "deleted");
      break;
    case RemovalError::Kind::noTrash:
      text = "No trash on the file system of " + shown(error.path, look) + " for this user; nothing moved";
      break;
    case RemovalError::Kind::system:
      text = std::string(trash ? "Could not move to the trash " : "Could not delete ") +
             shown(error.path, look) + ": " + std::strerror(error.errorNumber);
      break;
  }
  if (done > 0) text += " (" + std::to_string(done) + (done == 1 ? " entry" : " entries") + " done before)";
  return text;
}

}  // namespace Ostrel
