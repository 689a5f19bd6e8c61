#include "OstrelCore/ScanTreeEditing.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "LeafRecords.h"
#include "ScanNodeAccess.h"

namespace OstrelCore::ScanTreeEditing {
namespace {

using detail::ScanNodeAccess;
using Change = ScanNodeAccess::Change;

// One folder on the way from the root to the edited entry, with the position
// of the next folder on the way among its children.
struct Step {
  ScanNode node;
  std::size_t next = 0;
};

// The folders from the root down to the one at `path`; none when the tree has
// no such folder. Costs one URL per child of each folder on the way.
std::optional<std::vector<Step>> wayTo(const ScanNode& root, std::string_view path) {
  std::vector<Step> way{{root}};
  std::string current = root.url().path();
  while (current != path) {
    const std::string prefix = current == "/" ? current : current + "/";
    if (!path.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = path.substr(prefix.size());
    const std::string_view name = rest.substr(0, rest.find('/'));
    if (name.empty()) return std::nullopt;
    const std::string childPath = prefix + std::string(name);
    const std::span<const ScanNode> children = way.back().node.children();
    const auto found = std::find_if(children.begin(), children.end(),
                                    [&](const ScanNode& child) { return child.url().path() == childPath; });
    if (found == children.end()) return std::nullopt;
    way.back().next = static_cast<std::size_t>(found - children.begin());
    way.push_back({*found});
    current = childPath;
  }
  return way;
}

std::int64_t folderCount(const ScanNode& root) {
  std::int64_t count = 0;
  std::vector<const ScanNode*> pending{&root};
  while (!pending.empty()) {
    const ScanNode* node = pending.back();
    pending.pop_back();
    if (node->isDirectory()) ++count;
    for (const ScanNode& child : node->children()) pending.push_back(&child);
  }
  return count;
}

bool isAtOrBelow(std::string_view candidate, std::string_view path) {
  if (path == "/") return true;
  return candidate.starts_with(path) && (candidate.size() == path.size() || candidate[path.size()] == '/');
}

std::vector<ScanNode> childrenOf(const ScanNode& node) {
  const std::span<const ScanNode> children = node.children();
  return std::vector<ScanNode>(children.begin(), children.end());
}

// The folders of `way` but its last made again from the bottom up, the next
// one on the way replaced by `replacement` (or left out when there is none),
// and each of them moved by `change`.
ScanNode rebuild(const std::vector<Step>& way, std::size_t last, std::optional<ScanNode> replacement,
                 const Change& change) {
  for (std::size_t i = last; i-- > 0;) {
    const ScanNode& parent = way[i].node;
    std::vector<ScanNode> children = childrenOf(parent);
    const auto at = children.begin() + static_cast<std::ptrdiff_t>(way[i].next);
    if (replacement) {
      *at = std::move(*replacement);
    } else {
      children.erase(at);
    }
    if (i == 0) {
      std::stable_sort(children.begin(), children.end(),
                       [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
    }
    replacement = ScanNodeAccess::edited(parent, std::move(children), change);
  }
  return std::move(*replacement);
}

// The result with the subtree at `path` (`old`) replaced by one of `size`
// bytes, `files` files and `folders` folders whose failures are `added`.
ScanResult adjusted(const ScanResult& result, std::string_view path, const ScanNode& old, std::int64_t size,
                    std::int64_t files, std::int64_t folders, const std::vector<ScanFailure>& added,
                    std::int64_t addedDenied) {
  ScanResult out = result;
  out.failures.clear();
  std::int64_t dropped = 0;
  for (const ScanFailure& failure : result.failures) {
    if (isAtOrBelow(failure.path, path)) {
      ++dropped;
    } else {
      out.failures.push_back(failure);
    }
  }
  out.failures.insert(out.failures.end(), added.begin(), added.end());
  const std::int64_t sizeDelta = size - old.size();
  out.totalBytes += sizeDelta;
  out.stats.bytes += sizeDelta;
  out.stats.files += files - old.fileCount();
  out.stats.directories += folders - folderCount(old);
  out.stats.denied = std::max<std::int64_t>(out.stats.denied - dropped, 0) + addedDenied;
  return out;
}

// `tree` without the file `rawName` of the folder at `folderPath`.
std::optional<ScanTree> removingFile(const ScanTree& tree, std::string_view folderPath,
                                     std::string_view rawName) {
  std::optional<std::vector<Step>> way = wayTo(tree.root, folderPath);
  if (!way) return std::nullopt;
  const ScanNode& folder = way->back().node;
  const LeafRange leaves = folder.files();
  detail::LeafBlockWriter writer;
  std::optional<ScanLeaf> gone;
  for (const ScanLeaf& leaf : leaves) {
    if (!gone && leaf.rawName == rawName) {
      gone = leaf;
    } else {
      writer.add(leaf);
    }
  }
  if (!gone) return std::nullopt;
  const detail::OwnSizes own = detail::ownSizes(ScanNodeAccess::leafBlock(folder));
  writer.setOwnSizes(own.allocated, own.apparent);
  // Only the place that counted a shared file holds its size and file.
  const Change change{.size = gone->counted ? -gone->allocatedSize : 0,
                      .fileCount = gone->counted ? -gone->fileCount() : 0,
                      .apparentSize = gone->counted ? -gone->apparentSize : 0,
                      .itemCount = -1};
  way->back().node = ScanNodeAccess::edited(folder, childrenOf(folder), change, writer.finish());
  ScanTree edited;
  edited.result = tree.result;
  edited.result.totalBytes += change.size;
  edited.result.stats.bytes += change.size;
  edited.result.stats.files += change.fileCount;
  edited.root =
      way->size() == 1 ? way->back().node : rebuild(*way, way->size() - 1, way->back().node, change);
  return edited;
}

}  // namespace

std::optional<ScanTree> removing(const ScanTree& tree, std::string_view path) {
  const std::optional<std::vector<Step>> way = wayTo(tree.root, path);
  if (!way) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == path.size()) return std::nullopt;
    return removingFile(tree, slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1));
  }
  if (way->size() < 2) return std::nullopt;
  const ScanNode& gone = way->back().node;
  ScanTree edited;
  edited.result = adjusted(tree.result, path, gone, 0, 0, 0, {}, 0);
  edited.root = rebuild(*way, way->size() - 1, std::nullopt,
                        Change{.size = -gone.size(),
                               .fileCount = -gone.fileCount(),
                               .apparentSize = -gone.apparentSize(),
                               .itemCount = -(gone.itemCount() + 1)});
  return edited;
}

std::optional<ScanTree> replacing(const ScanTree& tree, const ScanTree& rescanned) {
  const std::string path = rescanned.root.url().path();
  const std::optional<std::vector<Step>> way = wayTo(tree.root, path);
  if (!way) return std::nullopt;
  if (way->size() == 1) return rescanned;
  const ScanNode& old = way->back().node;
  const ScanNode& now = rescanned.root;
  ScanTree edited;
  edited.result = adjusted(tree.result, path, old, now.size(), now.fileCount(), folderCount(now),
                           rescanned.result.failures, rescanned.result.stats.denied);
  edited.root = rebuild(*way, way->size() - 1, now,
                        Change{.size = now.size() - old.size(),
                               .fileCount = now.fileCount() - old.fileCount(),
                               .apparentSize = now.apparentSize() - old.apparentSize(),
                               .itemCount = now.itemCount() - old.itemCount()});
  return edited;
}

}  // namespace OstrelCore::ScanTreeEditing
