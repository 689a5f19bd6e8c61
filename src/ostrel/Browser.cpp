/*
 * Keeps a place in a scan tree for a list browser: the current folder (folder_, reached from the
 * root by the child indices in folderPath_), its visible children in sorted order (order_, indices
 * into the folder's children), a cursor into order_ and the top row of the scrolled window. Every
 * change of folder, sort key, hidden filter, size kind or tree goes through resort, which rebuilds
 * order_ and puts the cursor back on a chosen child when it is still listed. The scan's failure
 * paths are kept sorted so markOf finds a failed folder, or a failure below one, by binary search.
 * folder_ points into tree_, so replaceTree re-points it from the root.
 */
#include "Browser.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace Ostrel {

using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
using OstrelCore::TreeEditing::NodePath;

namespace {

// Names compare without regard to ASCII case first, so "b" sits between "A"
// and "C"; then byte by byte, so the order is total.
int compareNames(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto x = static_cast<unsigned char>(lower(a[i]));
    const auto y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // Equal as far as the shorter name goes: the shorter comes first, so "ab" precedes "ABC".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Names that differ only in case, such as "A" and "a", are ordered by raw bytes, so "A" (0x41)
  // comes before "a" (0x61).
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

// A name starting with a dot counts as hidden.
bool isHidden(const ScanNode& node) { return node.name().starts_with('.'); }

}  // namespace

Browser::Browser(ScanTree tree) : tree_(std::move(tree)), folder_(&tree_.root) {
  // The failure index is built before anything can ask for marks; resort is given no child to
  // keep.
  rebuildFailureIndex();
  resort(std::nullopt);
}

// `position` indexes order_, which gives the index among folder_'s children; it must be below
// order_.size().
const ScanNode& Browser::entry(std::size_t position) const { return folder_->children()[order_[position]]; }

// Null when the folder has no visible entries, including when all of them are hidden.
const ScanNode* Browser::selected() const { return order_.empty() ? nullptr : &entry(cursor_); }

NodePath Browser::selectedPath() const {
  NodePath path = folderPath_;
  // The selected child's index among folder_'s children, not its place in the sorted list.
  if (!order_.empty()) path.push_back(order_[cursor_]);
  return path;
}

void Browser::moveCursor(std::ptrdiff_t delta) {
  if (order_.empty()) return;
  // order_ is not empty here, so size() - 1 cannot wrap. With 5 entries and the cursor at 3, +10
  // gives 4 and -10 gives 0.
  const auto last = static_cast<std::ptrdiff_t>(order_.size() - 1);
  cursor_ = static_cast<std::size_t>(
      std::clamp(static_cast<std::ptrdiff_t>(cursor_) + delta, std::ptrdiff_t{0}, last));
}

void Browser::moveToFirst() { cursor_ = 0; }

void Browser::moveToLast() { cursor_ = order_.empty() ? 0 : order_.size() - 1; }

// Scrolls just enough to keep the cursor within [top_, top_ + height). With height 10, top_ 0 and
// the cursor at 25, top_ becomes 16.
std::size_t Browser::firstVisible(std::size_t height) {
  if (height == 0) return cursor_;
  if (cursor_ < top_) top_ = cursor_;
  if (cursor_ >= top_ + height) top_ = cursor_ + 1 - height;
  // After a resize or a shorter list, fill the screen rather than leave rows empty.
  if (order_.size() >= height && top_ > order_.size() - height) top_ = order_.size() - height;
  if (order_.size() < height) top_ = 0;
  return top_;
}

bool Browser::enterSelected() {
  const ScanNode* target = selected();
  if (target == nullptr || !target->isDirectory()) return false;
  // The selected child's index is pushed before folder_ moves down to it.
  folderPath_.push_back(order_[cursor_]);
  folder_ = target;
  cursor_ = 0;
  top_ = 0;
  resort(std::nullopt);
  return true;
}

bool Browser::leave() {
  if (folderPath_.empty()) return false;
  const std::size_t child = folderPath_.back();
  folderPath_.pop_back();
  // nodeAt with the shortened path gives the parent; `child` is kept so the cursor lands on the
  // folder just left.
  folder_ = OstrelCore::TreeEditing::nodeAt(tree_, folderPath_);
  // top_ restarts at 0; firstVisible scrolls to the cursor on its next call.
  top_ = 0;
  resort(child);
  return true;
}

void Browser::sortBy(SortKey key) {
  if (key == sortKey_) {
    descending_ = !descending_;
  } else {
    sortKey_ = key;
    // A new key starts names ascending and sizes or item counts descending; choosing the same key
    // again flips the direction.
    descending_ = key != SortKey::name;
  }
  // The selected child is kept across the new order; on an empty list the cursor just stays
  // clamped.
  const std::optional<std::size_t> current = order_.empty() ? std::nullopt : std::optional(order_[cursor_]);
  resort(current);
}

// If the selected entry is now hidden it is not found, and resort clamps the old cursor position
// instead.
void Browser::setShowHidden(bool show) {
  if (show == showHidden_) return;
  showHidden_ = show;
  const std::optional<std::size_t> current = order_.empty() ? std::nullopt : std::optional(order_[cursor_]);
  resort(current);
}

void Browser::setSizeKind(SizeKind kind) {
  if (kind == sizeKind_) return;
  sizeKind_ = kind;
  const std::optional<std::size_t> current = order_.empty() ? std::nullopt : std::optional(order_[cursor_]);
  resort(current);
}

std::int64_t Browser::sizeOf(const ScanNode& node) const noexcept { return node.size(); }

std::int64_t Browser::itemsOf(const ScanNode& node) noexcept { return node.fileCount(); }

// Only folders are marked, checked in this order: itself unreadable, something unreadable below
// it, empty, else none.
Mark Browser::markOf(const ScanNode& node) const {
  if (!node.isDirectory()) return Mark::none;
  if (!failurePaths_.empty()) {
    const std::string path = node.url().path();
    const auto at = std::lower_bound(failurePaths_.begin(), failurePaths_.end(), path);
    if (at != failurePaths_.end() && *at == path) return Mark::unreadable;
    // The trailing slash keeps "/a/b" from matching a failure in "/a/bc"; the first path not below
    // "/a/b/" in sorted order is the only one that can start with it. The root "/" already ends in
    // a slash.
    const std::string below = path == "/" ? path : path + "/";
    const auto inside = std::lower_bound(failurePaths_.begin(), failurePaths_.end(), below);
    if (inside != failurePaths_.end() && inside->starts_with(below)) return Mark::unreadableBelow;
  }
  // Empty means no files counted and no children at all.
  if (node.fileCount() == 0 && node.children().empty()) return Mark::empty;
  return Mark::none;
}

void Browser::replaceTree(ScanTree tree) {
  // Remember the way down and the selection by name: indices shift when an
  // entry is removed.
  std::vector<std::pair<std::size_t, std::string>> way;
  {
    const ScanNode* node = &tree_.root;
    for (std::size_t index : folderPath_) {
      // The names are read from the old tree while it still exists.
      node = &node->children()[index];
      way.emplace_back(index, std::string(node->name()));
    }
  }
  const std::optional<std::string> selectedName =
      order_.empty() ? std::nullopt : std::optional(std::string(entry(cursor_).name()));
  const std::size_t oldCursor = cursor_;

  tree_ = std::move(tree);
  rebuildFailureIndex();
  folderPath_.clear();
  folder_ = &tree_.root;
  // Each step tries the same index with the same name first, else the first folder with that name;
  // the walk stops at the first step not found, leaving the deepest folder that still matched.
  for (const auto& [index, name] : way) {
    const auto children = folder_->children();
    std::optional<std::size_t> found;
    if (index < children.size() && children[index].name() == name) {
      found = index;
    } else {
      for (std::size_t i = 0; i < children.size() && !found; ++i) {
        if (children[i].name() == name && children[i].isDirectory()) found = i;
      }
    }
    if (!found) break;
    folderPath_.push_back(*found);
    folder_ = &children[*found];
  }

  std::optional<std::size_t> keep;
  // The selection is looked up by name in the folder reached; no match leaves `keep` empty.
  if (selectedName) {
    const auto children = folder_->children();
    for (std::size_t i = 0; i < children.size() && !keep; ++i) {
      if (children[i].name() == *selectedName) keep = i;
    }
  }
  // The old cursor position is the fallback when the selection is not found; resort clamps it to
  // the new list.
  cursor_ = oldCursor;
  resort(keep);
}

// Gives the path below the root without a leading slash; the root itself gives an empty string.
// Root "/home/u" and "/home/u/docs/a" give "docs/a"; root "/" and "/etc" give "etc".
std::string Browser::relativePath(const ScanNode& node) const {
  const std::string root = tree_.root.url().path();
  const std::string path = node.url().path();
  if (path.size() <= root.size()) return {};
  return path.substr(root == "/" ? 1 : root.size() + 1);
}

namespace {

// What an entry is sorted by, gathered once into one array: comparing reads
// these few bytes instead of following every node to its record, which is
// what keeps sorting 100,000 entries in milliseconds. The name's first 16
// bytes, folded to lower case and packed so that comparing the integers
// compares the bytes; only names equal that far are compared in full.
struct SortEntry {
  // The size or item count under those keys; zero when sorting by name.
  std::int64_t number;
  std::uint64_t prefix[2];
  // Index of the entry among folder_'s children, the value that ends up in order_.
  std::uint32_t index;
};

// Packs byte i into word i / 8 at bits 8 * (7 - i % 8), most significant first, so comparing words
// compares bytes in order. "Ab" gives prefix[0] = 0x6162000000000000; shorter names are padded
// with zero bytes, so "ab" sorts before "abc".
void packName(std::string_view name, std::uint64_t (&prefix)[2]) {
  prefix[0] = prefix[1] = 0;
  for (std::size_t i = 0; i < 16 && i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    prefix[i / 8] |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * (7 - i % 8));
  }
}

}  // namespace

void Browser::resort(std::optional<std::size_t> keepChild) {
  const auto children = folder_->children();
  std::vector<SortEntry> entries;
  entries.reserve(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    const ScanNode& child = children[i];
    // Hidden entries never enter order_, so order_ can be shorter than the folder's children.
    if (!showHidden_ && isHidden(child)) continue;
    SortEntry entry{0, {0, 0}, static_cast<std::uint32_t>(i)};
    switch (sortKey_) {
      case SortKey::size:
        entry.number = sizeOf(child);
        break;
      case SortKey::items:
        entry.number = itemsOf(child);
        break;
      case SortKey::name:
        break;
    }
    packName(child.name(), entry.prefix);
    entries.push_back(entry);
  }

  // Prefixes decide most pairs; only names equal in their first 16 folded bytes are compared in
  // full, and the child index breaks any remaining tie so the order is total.
  auto byName = [&](const SortEntry& a, const SortEntry& b) {
    if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
    if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
    const int c = compareNames(children[a.index].name(), children[b.index].name());
    return c != 0 ? c < 0 : a.index < b.index;
  };
  const bool descending = descending_;
  // Descending by name reverses the whole comparison, ties included.
  if (sortKey_ == SortKey::name) {
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
      return descending ? byName(b, a) : byName(a, b);
    });
  } else {
    // Equal numbers go by name from A, whichever way the numbers go.
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
      if (a.number != b.number) return descending ? a.number > b.number : a.number < b.number;
      return byName(a, b);
    });
  }
  order_.clear();
  order_.reserve(entries.size());
  for (const SortEntry& entry : entries) order_.push_back(entry.index);

  // The cursor follows keepChild when it is still listed; otherwise the old position is clamped to
  // the new length.
  if (keepChild) {
    const auto at = std::find(order_.begin(), order_.end(), *keepChild);
    if (at != order_.end()) {
      cursor_ = static_cast<std::size_t>(at - order_.begin());
      return;
    }
  }
  if (order_.empty()) {
    cursor_ = 0;
  } else {
    cursor_ = std::min(cursor_, order_.size() - 1);
  }
}

// Sorted so markOf's lower_bound works; it must run again whenever tree_ changes.
void Browser::rebuildFailureIndex() {
  failurePaths_.clear();
  for (const OstrelCore::ScanFailure& failure : tree_.result.failures) failurePaths_.push_back(failure.path);
  std::sort(failurePaths_.begin(), failurePaths_.end());
}

}  // namespace Ostrel
