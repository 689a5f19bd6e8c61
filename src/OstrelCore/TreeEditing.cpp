#include "OstrelCore/TreeEditing.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace OstrelCore::TreeEditing {
namespace {

// The same folder with other children and totals.
ScanNode rebuilt(const ScanNode& old, std::vector<ScanNode> children, std::int64_t size,
                 std::int64_t fileCount) {
  return ScanNode(old.url(), old.name(), old.isDirectory(), size, fileCount, std::move(children));
}

// The nodes from the root to the one at `path`, both included; empty when an
// index is out of range.
std::vector<const ScanNode*> spineOf(const ScanTree& tree, const NodePath& path) {
  std::vector<const ScanNode*> spine{&tree.root};
  for (std::size_t index : path) {
    const auto children = spine.back()->children();
    if (index >= children.size()) return {};
    spine.push_back(&children[index]);
  }
  return spine;
}

// A new root in which the node at `path` is `replacement` (or gone, when
// there is none), each folder above it changed by the two deltas.
ScanNode rebuildSpine(const std::vector<const ScanNode*>& spine, const NodePath& path,
                      std::optional<ScanNode> replacement, std::int64_t sizeDelta, std::int64_t filesDelta) {
  for (std::size_t level = path.size(); level-- > 0;) {
    const ScanNode& parent = *spine[level];
    const auto siblings = parent.children();
    std::vector<ScanNode> children;
    children.reserve(siblings.size());
    for (std::size_t i = 0; i < siblings.size(); ++i) {
      if (i != path[level]) {
        children.push_back(siblings[i]);
      } else if (replacement) {
        children.push_back(std::move(*replacement));
      }
    }
    replacement =
        rebuilt(parent, std::move(children), parent.size() + sizeDelta, parent.fileCount() + filesDelta);
  }
  return std::move(*replacement);
}

std::int64_t foldersIn(const ScanNode& top) {
  std::int64_t folders = 0;
  std::vector<const ScanNode*> stack{&top};
  while (!stack.empty()) {
    const ScanNode* node = stack.back();
    stack.pop_back();
    if (node->isDirectory()) ++folders;
    for (const ScanNode& child : node->children()) stack.push_back(&child);
  }
  return folders;
}

bool isAtOrBelow(std::string_view path, std::string_view folder) {
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// Takes the failures at or below `folder` out of `failures`; returns where the
// first of them stood (the end when there was none) and how many there were.
std::pair<std::size_t, std::int64_t> dropFailuresBelow(std::vector<ScanFailure>& failures,
                                                       std::string_view folder) {
  const auto first = std::find_if(failures.begin(), failures.end(),
                                  [&](const ScanFailure& f) { return isAtOrBelow(f.path, folder); });
  const auto position = static_cast<std::size_t>(first - failures.begin());
  const auto kept = std::remove_if(failures.begin(), failures.end(),
                                   [&](const ScanFailure& f) { return isAtOrBelow(f.path, folder); });
  const auto dropped = static_cast<std::int64_t>(failures.end() - kept);
  failures.erase(kept, failures.end());
  return {position, dropped};
}

}  // namespace

const ScanNode* nodeAt(const ScanTree& tree, const NodePath& path) {
  const std::vector<const ScanNode*> spine = spineOf(tree, path);
  return spine.empty() ? nullptr : spine.back();
}

ScanTree removeNode(const ScanTree& tree, const NodePath& path) {
  const std::vector<const ScanNode*> spine = spineOf(tree, path);
  if (path.empty() || spine.empty()) return tree;
  const ScanNode& gone = *spine.back();

  ScanTree edited{rebuildSpine(spine, path, std::nullopt, -gone.size(), -gone.fileCount()), tree.result};
  ScanResult& result = edited.result;
  result.stats.bytes -= gone.size();
  result.totalBytes = result.stats.bytes;
  result.stats.files -= gone.fileCount();
  result.stats.directories -= foldersIn(gone);
  if (gone.isDirectory()) result.stats.denied -= dropFailuresBelow(result.failures, gone.url().path()).second;
  return edited;
}

ScanTree replaceNode(const ScanTree& tree, const NodePath& path, const ScanTree& rescan) {
  const std::vector<const ScanNode*> spine = spineOf(tree, path);
  if (spine.empty()) return tree;
  const ScanNode& old = *spine.back();
  const std::int64_t sizeDelta = rescan.root.size() - old.size();
  const std::int64_t filesDelta = rescan.root.fileCount() - old.fileCount();
  const auto children = rescan.root.children();
  ScanNode replacement = rebuilt(old, std::vector<ScanNode>(children.begin(), children.end()),
                                 rescan.root.size(), rescan.root.fileCount());

  ScanTree edited{path.empty() ? std::move(replacement)
                               : rebuildSpine(spine, path, std::move(replacement), sizeDelta, filesDelta),
                  tree.result};
  ScanResult& result = edited.result;
  result.stats.bytes += sizeDelta;
  result.totalBytes = result.stats.bytes;
  result.stats.files += filesDelta;
  result.stats.directories += rescan.result.stats.directories - foldersIn(old);
  const auto [position, dropped] = dropFailuresBelow(result.failures, old.url().path());
  result.failures.insert(result.failures.begin() + static_cast<std::ptrdiff_t>(position),
                         rescan.result.failures.begin(), rescan.result.failures.end());
  result.stats.denied += rescan.result.stats.denied - dropped;
  return edited;
}

}  // namespace OstrelCore::TreeEditing
