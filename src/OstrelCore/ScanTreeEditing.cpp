#include "OstrelCore/ScanTreeEditing.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace OstrelCore::ScanTreeEditing {
namespace {

// One folder on the way from the root to the edited one, with the position of
// the next folder on the way among its children.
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

// The folders on `way` made again from the bottom up, with the last one
// replaced by `replacement` (or left out when there is none) and every other
// one grown by the deltas.
ScanNode rebuild(const std::vector<Step>& way, std::optional<ScanNode> replacement, std::int64_t sizeDelta,
                 std::int64_t filesDelta) {
  for (std::size_t i = way.size() - 1; i-- > 0;) {
    const ScanNode& parent = way[i].node;
    const std::span<const ScanNode> old = parent.children();
    std::vector<ScanNode> children(old.begin(), old.end());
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
    replacement = ScanNode(parent.url(), parent.name(), parent.isDirectory(), parent.size() + sizeDelta,
                           parent.fileCount() + filesDelta, std::move(children));
  }
  return std::move(*replacement);
}

// The result of `tree` with the subtree at `path` (`old`) replaced by one of
// `size` bytes, `files` files and `folders` folders whose failures are `added`.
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

}  // namespace

std::optional<ScanTree> removing(const ScanTree& tree, std::string_view path) {
  const std::optional<std::vector<Step>> way = wayTo(tree.root, path);
  if (!way || way->size() < 2) return std::nullopt;
  const ScanNode& gone = way->back().node;
  ScanTree edited;
  edited.result = adjusted(tree.result, path, gone, 0, 0, 0, {}, 0);
  edited.root = rebuild(*way, std::nullopt, -gone.size(), -gone.fileCount());
  return edited;
}

std::optional<ScanTree> replacing(const ScanTree& tree, const ScanTree& rescanned) {
  const std::string path = rescanned.root.url().path();
  const std::optional<std::vector<Step>> way = wayTo(tree.root, path);
  if (!way) return std::nullopt;
  if (way->size() == 1) return rescanned;
  const ScanNode& old = way->back().node;
  ScanTree edited;
  edited.result =
      adjusted(tree.result, path, old, rescanned.root.size(), rescanned.root.fileCount(),
               folderCount(rescanned.root), rescanned.result.failures, rescanned.result.stats.denied);
  edited.root = rebuild(*way, rescanned.root, rescanned.root.size() - old.size(),
                        rescanned.root.fileCount() - old.fileCount());
  return edited;
}

}  // namespace OstrelCore::ScanTreeEditing
