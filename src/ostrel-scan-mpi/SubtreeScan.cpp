#include "SubtreeScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanLeaf.h"
#include "OstrelCore/ScanRules.h"
#include "Wire.h"

namespace OstrelScanMPI {

using OstrelCore::DirectoryScanner;
using OstrelCore::FileURL;
using OstrelCore::ScanNode;
using OstrelCore::ScanOptions;
using OstrelCore::ScanTree;

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

std::string escapeGlob(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string childPath(std::string_view parent, std::string_view name) {
  std::string path(parent);
  if (path != "/") path.push_back('/');
  path.append(name);
  return path;
}

// The device of the entry at `path`; of what it leads to when `followed` (a
// root given as a symbolic link, which a scan follows).
std::optional<std::uint64_t> deviceOf(const std::string& path, bool followed = false) {
  struct stat st {};
  if ((followed ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_dev);
}

// The raw names of a directory's entries in the order the system lists them
// (the order a scan walks them in); empty when it cannot be read.
std::vector<std::string> listingOrder(const std::string& path) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  return names;
}

std::string rawNameOf(const ScanNode& node) { return node.url().lastPathComponent(); }

// `children` put in the order of `listing` (raw names); names not listed keep
// their order after the others.
std::vector<ScanNode> inListingOrder(std::span<const ScanNode> children,
                                     const std::vector<std::string>& listing) {
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < listing.size(); ++i) position.emplace(listing[i], i);
  std::vector<std::pair<std::size_t, ScanNode>> keyed;
  keyed.reserve(children.size());
  for (const ScanNode& child : children) {
    const auto found = position.find(rawNameOf(child));
    keyed.emplace_back(found == position.end() ? kNone : found->second, child);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ScanNode> ordered;
  ordered.reserve(keyed.size());
  for (auto& [key, node] : keyed) ordered.push_back(std::move(node));
  return ordered;
}

// A folder's nodes in preorder, with each one's parent index; no recursion,
// so any depth will do.
struct Flat {
  std::vector<ScanNode> nodes;
  std::vector<std::size_t> parents;
  std::vector<std::vector<std::size_t>> children;
};

Flat flatten(const ScanNode& root) {
  Flat flat;
  std::vector<std::pair<ScanNode, std::size_t>> stack{{root, kNone}};
  while (!stack.empty()) {
    auto [node, parent] = std::move(stack.back());
    stack.pop_back();
    const std::size_t index = flat.nodes.size();
    flat.nodes.push_back(node);
    flat.parents.push_back(parent);
    flat.children.emplace_back();
    if (parent != kNone) flat.children[parent].push_back(index);
    const std::span<const ScanNode> kids = flat.nodes.back().children();
    for (std::size_t i = kids.size(); i-- > 0;) stack.emplace_back(kids[i], index);
  }
  return flat;
}

// The tree of `flat` again, with the sizes and file counts given, built from
// the leaves up. Only the JSON form's fields survive.
ScanNode rebuild(const Flat& flat, const std::vector<std::int64_t>& sizes,
                 const std::vector<std::int64_t>& files) {
  std::vector<ScanNode> built(flat.nodes.size());
  for (std::size_t i = flat.nodes.size(); i-- > 0;) {
    std::vector<ScanNode> kids;
    kids.reserve(flat.children[i].size());
    for (std::size_t child : flat.children[i]) kids.push_back(std::move(built[child]));
    const ScanNode& node = flat.nodes[i];
    built[i] = ScanNode(node.url(), node.name(), node.isDirectory(), sizes[i], files[i], std::move(kids));
  }
  return std::move(built.front());
}

// The shared files that the folders of `tree` count, the root's children
// visited in the order given (each node's leaves come from the scan's nodes).
std::vector<SharedFile> sharedFilesOf(const ScanNode& root, const std::vector<ScanNode>& orderedChildren) {
  std::vector<SharedFile> shared;
  std::uint64_t index = 0;
  const auto collect = [&](const ScanNode& node) {
    for (const OstrelCore::ScanLeaf& leaf : node.files()) {
      if (leaf.shared && leaf.counted) {
        shared.push_back(SharedFile{leaf.deviceID, leaf.fileID, leaf.allocatedSize, index});
      }
    }
    ++index;
  };
  collect(root);
  for (const ScanNode& child : orderedChildren) {
    std::vector<ScanNode> stack{child};
    while (!stack.empty()) {
      const ScanNode node = std::move(stack.back());
      stack.pop_back();
      collect(node);
      const std::span<const ScanNode> kids = node.children();
      for (std::size_t i = kids.size(); i-- > 0;) stack.push_back(kids[i]);
    }
  }
  return shared;
}

// A subtree's result without the shared file `file`, which a place met
// earlier counts: it leaves the folders that counted it and the totals.
void uncount(SubtreeResult& result, const SharedFile& file, Flat& flat, std::vector<std::int64_t>& sizes,
             std::vector<std::int64_t>& files) {
  if (flat.nodes.empty()) {
    flat = flatten(result.tree.root);
    for (const ScanNode& node : flat.nodes) {
      sizes.push_back(node.size());
      files.push_back(node.fileCount());
    }
  }
  if (file.folder >= flat.nodes.size()) throw std::runtime_error("a subtree's result names no folder");
  for (std::size_t i = file.folder; i != kNone; i = flat.parents[i]) {
    sizes[i] -= file.size;
    files[i] -= 1;
  }
  OstrelCore::ScanResult& counts = result.tree.result;
  counts.stats.files -= 1;
  counts.stats.bytes -= file.size;
  counts.totalBytes -= file.size;
}

// What the top's folders gain or lose when its files with several links
// count where the whole walk meets them first: per folder of the top (by
// preorder index), for it and everything below it.
struct TopChanges {
  std::vector<std::int64_t> bytes;
  std::vector<std::int64_t> files;
};

// Files with several links count in the first place that a walk of the whole
// tree meets them, as a scan of the whole tree counts them: each folder's
// files before its subfolders, these in listing order (the root's in
// `rootOrder`), a folder at the cut followed by its subtrees. The top and each
// subtree chose among their own places only; here the top's choice moves
// where the walk says, and a subtree's place that the walk met later leaves
// the subtree's sums. Each subtree's root is then named as the whole scan
// names a folder, not as a scan names its root.
TopChanges settleSharedFiles(const TreeTop& top, const Flat& flat, const std::vector<std::size_t>& rootOrder,
                             std::vector<SubtreeResult>& results) {
  const std::size_t count = flat.nodes.size();
  TopChanges changes{std::vector<std::int64_t>(count, 0), std::vector<std::int64_t>(count, 0)};
  std::vector<std::vector<std::size_t>> graftedAt(count);
  for (std::size_t s = 0; s < top.subtrees.size(); ++s) graftedAt.at(top.subtrees[s].parent).push_back(s);
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  std::vector<std::size_t> stack{0};
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    for (const OstrelCore::ScanLeaf& leaf : flat.nodes[i].files()) {
      if (!leaf.shared || leaf.kind != OstrelCore::LeafKind::file) continue;
      const bool first = seen.emplace(leaf.deviceID, leaf.fileID).second;
      if (first == leaf.counted) continue;
      changes.bytes[i] += first ? leaf.allocatedSize : -leaf.allocatedSize;
      changes.files[i] += first ? 1 : -1;
    }
    for (std::size_t s : graftedAt[i]) {
      SubtreeResult& result = results[s];
      Flat subtree;
      std::vector<std::int64_t> sizes, files;
      for (const SharedFile& file : result.sharedFiles) {
        if (!seen.emplace(file.deviceID, file.fileID).second) uncount(result, file, subtree, sizes, files);
      }
      const ScanNode root = subtree.nodes.empty() ? result.tree.root : rebuild(subtree, sizes, files);
      std::vector<ScanNode> kids(root.children().begin(), root.children().end());
      result.tree.root =
          ScanNode(root.url(), top.subtrees[s].name, true, root.size(), root.fileCount(), std::move(kids));
    }
    const std::vector<std::size_t>& kids = i == 0 ? rootOrder : flat.children[i];
    for (std::size_t k = kids.size(); k-- > 0;) stack.push_back(kids[k]);
  }
  for (std::size_t i = count; i-- > 1;) {
    changes.bytes[flat.parents[i]] += changes.bytes[i];
    changes.files[flat.parents[i]] += changes.files[i];
  }
  return changes;
}

// Where the subtrees go in the top, by the preorder index of the folder that
// takes them, and what they add to each folder of the top: what those grafted
// on it add and what is added below it.
struct Grafts {
  std::vector<std::vector<std::size_t>> at;
  std::vector<std::int64_t> bytes;
  std::vector<std::int64_t> files;
};

Grafts graftsOf(const Flat& top, const TreeTop& tree, const std::vector<SubtreeResult>& results) {
  const std::size_t count = top.nodes.size();
  Grafts grafts{std::vector<std::vector<std::size_t>>(count), std::vector<std::int64_t>(count, 0),
                std::vector<std::int64_t>(count, 0)};
  for (std::size_t s = 0; s < tree.subtrees.size(); ++s) grafts.at.at(tree.subtrees[s].parent).push_back(s);
  for (std::size_t i = count; i-- > 0;) {
    for (std::size_t s : grafts.at[i]) {
      grafts.bytes[i] += results[s].tree.root.size();
      grafts.files[i] += results[s].tree.root.fileCount();
    }
    if (top.parents[i] != kNone) {
      grafts.bytes[top.parents[i]] += grafts.bytes[i];
      grafts.files[top.parents[i]] += grafts.files[i];
    }
  }
  return grafts;
}

// The root's children of the top in listing order (`rootListing`, raw names),
// where the top walked below them; as stored (largest first) otherwise.
std::vector<std::size_t> rootOrderOf(const Flat& top, const std::vector<std::string>& rootListing) {
  std::vector<std::size_t> rootOrder = top.children.front();
  if (rootListing.empty()) return rootOrder;
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < rootListing.size(); ++i) position.emplace(rootListing[i], i);
  const auto key = [&](std::size_t node) {
    const auto found = position.find(rawNameOf(top.nodes[node]));
    return found == position.end() ? kNone : found->second;
  };
  std::stable_sort(rootOrder.begin(), rootOrder.end(),
                   [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return rootOrder;
}

// Failures depth first in listing order, as a walk of the whole tree meets
// them: a folder's own, then its children's. Only the root's children need
// putting back in listing order (`rootOrder`).
std::vector<OstrelCore::ScanFailure> failuresInWalkOrder(
    const Flat& top, const std::vector<std::size_t>& rootOrder, const Grafts& grafts,
    const std::vector<OstrelCore::ScanFailure>& topFailures, const std::vector<SubtreeResult>& results) {
  std::vector<OstrelCore::ScanFailure> failures;
  std::vector<bool> used(topFailures.size(), false);
  std::vector<std::size_t> stack{0};
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    if (top.nodes[i].isUnreadable()) {
      const std::string path = top.nodes[i].url().path();
      for (std::size_t f = 0; f < used.size(); ++f) {
        if (!used[f] && topFailures[f].path == path) {
          used[f] = true;
          failures.push_back(topFailures[f]);
          break;
        }
      }
    }
    for (std::size_t s : grafts.at[i]) {
      const auto& more = results[s].tree.result.failures;
      failures.insert(failures.end(), more.begin(), more.end());
    }
    const std::vector<std::size_t>& kids = i == 0 ? rootOrder : top.children[i];
    for (std::size_t k = kids.size(); k-- > 0;) stack.push_back(kids[k]);
  }
  for (std::size_t f = 0; f < used.size(); ++f) {
    if (!used[f]) failures.push_back(topFailures[f]);
  }
  return failures;
}

// The top's nodes again from the leaves up, each folder at the cut holding its
// subtrees and the sums added: walked children as they were, then the grafts;
// the root's children largest first, as a scan stores them.
ScanNode buildGrafted(const Flat& top, const std::vector<std::size_t>& rootOrder, const Grafts& grafts,
                      const TopChanges& changes, const std::vector<SubtreeResult>& results) {
  std::vector<ScanNode> built(top.nodes.size());
  for (std::size_t i = top.nodes.size(); i-- > 0;) {
    std::vector<ScanNode> kids;
    const std::vector<std::size_t>& order = i == 0 ? rootOrder : top.children[i];
    for (std::size_t child : order) kids.push_back(std::move(built[child]));
    for (std::size_t s : grafts.at[i]) kids.push_back(results[s].tree.root);
    if (i == 0) {
      std::stable_sort(kids.begin(), kids.end(),
                       [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
    }
    const ScanNode& node = top.nodes[i];
    built[i] = ScanNode(node.url(), node.name(), true, node.size() + changes.bytes[i] + grafts.bytes[i],
                        node.fileCount() + changes.files[i] + grafts.files[i], std::move(kids));
  }
  return std::move(built.front());
}

}  // namespace

std::string depthPattern(std::string_view rootPath, int depth) {
  std::string pattern = rootPath == "/" ? std::string() : escapeGlob(rootPath);
  for (int i = 0; i < depth; ++i) pattern += "/*";
  return pattern + "/";
}

TreeTop scanTop(const std::string& rootPath, const ScanOptions& options, std::size_t wanted, int maxDepth,
                unsigned threads, const OstrelCore::ScanCancellationToken& token) {
  const std::optional<std::uint64_t> rootDevice = deviceOf(rootPath, /*followed=*/true);
  TreeTop top;
  OstrelCore::ScanRules::FileSystemMemo fileSystems;
  for (int depth = 1;; ++depth) {
    ScanOptions topOptions = options;
    topOptions.keepFiles = true;
    topOptions.excludePatterns.push_back(depthPattern(rootPath, depth));
    DirectoryScanner scanner(topOptions);
    scanner.setThreadCount(threads);
    top = TreeTop{scanner.scanTree(FileURL::directory(rootPath), token, {}), {}, depth, {}};

    // The folders at `depth`, as a preorder walk of the top meets them. The
    // top's other pattern exclusions are the whole scan's own rules.
    std::vector<std::pair<ScanNode, int>> stack{{top.tree.root, 0}};
    std::size_t index = 0;
    while (!stack.empty()) {
      auto [node, level] = std::move(stack.back());
      stack.pop_back();
      const std::size_t parent = index++;
      if (level == depth - 1) {
        const std::string path = node.url().path();
        for (const OstrelCore::ScanLeaf& leaf : node.files()) {
          if (leaf.kind != OstrelCore::LeafKind::excluded || leaf.exclusion != OstrelCore::Exclusion::pattern)
            continue;
          std::string folder = childPath(path, leaf.rawName);
          const std::optional<std::uint64_t> device = deviceOf(folder);
          // A folder gone meanwhile is still handed out: its scan records
          // the failure, as a walk of the whole tree would.
          if (device && !options.crossMountPoints && rootDevice && *device != *rootDevice) continue;
          if (device && depth >= 2 &&
              OstrelCore::ScanRules::skipsDirectory(folder, rootPath, *device, options, fileSystems)) {
            continue;
          }
          top.subtrees.push_back(Subtree{std::move(folder), std::string(leaf.name), parent});
        }
      }
      // In the order stored (the root's children largest first), as graft()
      // numbers the folders.
      const std::span<const ScanNode> kids = node.children();
      for (std::size_t i = kids.size(); i-- > 0;) stack.emplace_back(kids[i], level + 1);
    }
    // Deeper only while the cut found folders, which may hold more.
    if (top.subtrees.size() >= wanted || depth >= maxDepth || top.subtrees.empty()) break;
  }
  if (top.depth >= 2) top.rootListing = listingOrder(rootPath);
  return top;
}

SubtreeResult scanSubtree(const std::string& path, const std::string& rootPath, const ScanOptions& options,
                          unsigned threads, const OstrelCore::ScanCancellationToken& token,
                          const OstrelCore::ProgressCallback& progress) {
  ScanOptions subtreeOptions = options;
  subtreeOptions.keepFiles = true;
  const auto scan = [&] {
    DirectoryScanner scanner(subtreeOptions);
    scanner.setThreadCount(threads);
    return scanner.scanTree(FileURL::directory(path), token, progress);
  };
  ScanTree tree = scan();

  // A scan tests no rule but the device's on the folders directly inside its
  // root; a scan of the whole tree tests them all there. Scan again without
  // those it would have left out (rare: a mount of another kind, say).
  std::vector<std::string> leftOut;
  OstrelCore::ScanRules::FileSystemMemo fileSystems;
  for (const ScanNode& child : tree.root.children()) {
    const std::string childPathText = child.url().path();
    const std::optional<std::uint64_t> device = deviceOf(childPathText);
    if (device &&
        OstrelCore::ScanRules::skipsDirectory(childPathText, rootPath, *device, options, fileSystems)) {
      leftOut.push_back(escapeGlob(childPathText) + "/");
    }
  }
  if (!leftOut.empty()) {
    subtreeOptions.excludePatterns.insert(subtreeOptions.excludePatterns.end(), leftOut.begin(),
                                          leftOut.end());
    tree = scan();
  }

  // The scan sorts its root's children by size; a folder below the top of a
  // whole scan keeps them as listed.
  const ScanNode& root = tree.root;
  std::vector<ScanNode> ordered = root.children().size() < 2
                                      ? std::vector<ScanNode>(root.children().begin(), root.children().end())
                                      : inListingOrder(root.children(), listingOrder(path));
  std::vector<SharedFile> shared = sharedFilesOf(root, ordered);
  ScanNode reordered(root.url(), root.name(), true, root.size(), root.fileCount(), std::move(ordered));
  return SubtreeResult{ScanTree{std::move(reordered), std::move(tree.result)}, std::move(shared)};
}

ScanTree graft(const TreeTop& top, std::vector<SubtreeResult> results) {
  if (results.size() != top.subtrees.size()) throw std::logic_error("one result per subtree");
  const ScanTree& topTree = top.tree;
  // A root that could not be listed has nothing below it.
  if (top.subtrees.empty() && topTree.root.children().empty()) return topTree;

  const Flat flat = flatten(topTree.root);
  const std::vector<std::size_t> rootOrder = rootOrderOf(flat, top.rootListing);
  const TopChanges changes = settleSharedFiles(top, flat, rootOrder, results);
  const Grafts grafts = graftsOf(flat, top, results);

  OstrelCore::ScanResult result = topTree.result;
  result.stats.files += changes.files.front();
  result.stats.bytes += changes.bytes.front();
  result.totalBytes += changes.bytes.front();
  for (const SubtreeResult& r : results) {
    const OstrelCore::ScanStats& s = r.tree.result.stats;
    result.stats.files += s.files;
    result.stats.directories += s.directories;
    result.stats.bytes += s.bytes;
    result.stats.denied += s.denied;
    result.totalBytes += r.tree.result.totalBytes;
  }
  result.failures = failuresInWalkOrder(flat, rootOrder, grafts, topTree.result.failures, results);
  return ScanTree{buildGrafted(flat, rootOrder, grafts, changes, results), std::move(result)};
}

std::string encodeResult(const SubtreeResult& result) {
  std::string out;
  Wire::putNumber(out, result.sharedFiles.size());
  for (const SharedFile& file : result.sharedFiles) {
    Wire::putNumber(out, file.deviceID);
    Wire::putNumber(out, file.fileID);
    Wire::putNumber(out, static_cast<std::uint64_t>(file.size));
    Wire::putNumber(out, file.folder);
  }
  out += OstrelCore::encodeJSON(result.tree);
  return out;
}

SubtreeResult decodeResult(std::string_view bytes) {
  SubtreeResult result;
  const std::uint64_t count = Wire::takeNumber(bytes);
  if (count > bytes.size() / 32) throw std::runtime_error("a message from another rank is truncated");
  result.sharedFiles.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    SharedFile file{};
    file.deviceID = Wire::takeNumber(bytes);
    file.fileID = Wire::takeNumber(bytes);
    file.size = static_cast<std::int64_t>(Wire::takeNumber(bytes));
    file.folder = Wire::takeNumber(bytes);
    result.sharedFiles.push_back(file);
  }
  result.tree = OstrelCore::decodeScanTree(bytes);
  return result;
}

}  // namespace OstrelScanMPI
