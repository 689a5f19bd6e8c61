#include "Browser.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace Ostrel {

using OstrelCore::Exclusion;
using OstrelCore::LeafKind;
using OstrelCore::ScanLeaf;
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
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

// What an entry is sorted by, gathered once into one array: comparing reads
// these few bytes instead of following every entry to its record, which is
// what keeps sorting 100,000 entries in milliseconds. The name's first 16
// bytes, folded to lower case and packed so that comparing the integers
// compares the bytes; only names equal that far are compared in full.
struct SortEntry {
  std::int64_t number;
  std::uint64_t prefix[2];
  std::uint32_t id;
};

void packName(std::string_view name, std::uint64_t (&prefix)[2]) {
  prefix[0] = prefix[1] = 0;
  for (std::size_t i = 0; i < 16 && i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    prefix[i / 8] |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * (7 - i % 8));
  }
}

std::string_view nameOf(const Entry& entry) {
  if (entry.isFolder()) return entry.folder->name();
  return entry.isRemoved() ? std::string_view(entry.removed->rawName) : entry.leaf->rawName;
}

// What an entry is, to find it again after the tree changed.
enum class EntryKind { folder, leaf, removed };

EntryKind kindOf(const Entry& entry) {
  return entry.isFolder() ? EntryKind::folder : entry.isRemoved() ? EntryKind::removed : EntryKind::leaf;
}

}  // namespace

Browser::Browser(ScanTree tree) : tree_(std::move(tree)) {
  // A saved tree of folders only has neither; a scan and an export have both.
  hasApparentSizes_ = tree_.root.apparentSize() != 0 || tree_.root.size() == 0;
  hasModificationTimes_ = tree_.root.modificationTime() != 0;
  rebuildFailureIndex();
  open(tree_.root);
  resort(std::nullopt);
}

void Browser::open(const ScanNode& folder) {
  folder_ = &folder;
  openBaseline();
  leaves_.clear();
  const OstrelCore::LeafRange range = folder.files();
  leaves_.reserve(range.size());
  for (const ScanLeaf& leaf : range) {
    leaves_.push_back(LeafView{.rawName = leaf.rawName,
                               .allocatedSize = leaf.allocatedSize,
                               .apparentSize = leaf.apparentSize,
                               .modificationTime = leaf.modificationTime,
                               .kind = leaf.kind,
                               .exclusion = leaf.exclusion,
                               .shared = leaf.shared,
                               .counted = leaf.counted,
                               .unreadable = leaf.unreadable});
  }
  findRemoved();
}

Entry Browser::entryOfID(std::size_t id) const {
  const auto children = folder_->children();
  if (id < children.size()) return Entry{&children[id], nullptr, id};
  id -= children.size();
  if (id < leaves_.size()) return Entry{nullptr, &leaves_[id], id};
  id -= leaves_.size();
  return Entry{nullptr, nullptr, id, &removed_[id]};
}

Entry Browser::entry(std::size_t position) const { return entryOfID(order_[position]); }

std::optional<Entry> Browser::selected() const {
  if (order_.empty()) return std::nullopt;
  return entry(cursor_);
}

std::optional<std::size_t> Browser::currentEntryID() const {
  if (order_.empty()) return std::nullopt;
  return order_[cursor_];
}

void Browser::moveCursor(std::ptrdiff_t delta) {
  if (order_.empty()) return;
  const auto last = static_cast<std::ptrdiff_t>(order_.size() - 1);
  cursor_ =
      static_cast<std::size_t>(std::clamp(static_cast<std::ptrdiff_t>(cursor_) + delta, std::ptrdiff_t{0}, last));
}

void Browser::moveToFirst() { cursor_ = 0; }

void Browser::moveToLast() { cursor_ = order_.empty() ? 0 : order_.size() - 1; }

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
  const std::optional<Entry> target = selected();
  if (!target || !target->isFolder()) return false;
  folderPath_.push_back(target->index);
  open(*target->folder);
  cursor_ = 0;
  top_ = 0;
  resort(std::nullopt);
  return true;
}

bool Browser::leave() {
  if (folderPath_.empty()) return false;
  const std::size_t child = folderPath_.back();
  folderPath_.pop_back();
  open(*OstrelCore::TreeEditing::nodeAt(tree_, folderPath_));
  top_ = 0;
  resort(child);
  return true;
}

void Browser::sortBy(SortKey key) {
  if (key == sortKey_) {
    descending_ = !descending_;
  } else {
    sortKey_ = key;
    descending_ = key != SortKey::name;
  }
  resort(currentEntryID());
}

void Browser::setShowHidden(bool show) {
  if (show == showHidden_) return;
  showHidden_ = show;
  resort(currentEntryID());
}

void Browser::setFilter(NameFilter filter) {
  filter_ = std::move(filter);
  resort(currentEntryID());
}

void Browser::showLeaf(const NodePath& path, std::string_view rawName) {
  folderPath_ = path;
  open(*OstrelCore::TreeEditing::nodeAt(tree_, folderPath_));
  cursor_ = 0;
  top_ = 0;
  const auto at =
      std::find_if(leaves_.begin(), leaves_.end(), [&](const LeafView& l) { return l.rawName == rawName; });
  resort(at == leaves_.end()
             ? std::nullopt
             : std::optional(folder_->children().size() + static_cast<std::size_t>(at - leaves_.begin())));
}

void Browser::setSizeKind(SizeKind kind) {
  if (kind == sizeKind_) return;
  sizeKind_ = kind;
  resort(currentEntryID());
}

std::int64_t Browser::sizeOf(const Entry& entry) const noexcept {
  if (entry.isFolder()) return sizeOf(*entry.folder);
  if (entry.isRemoved()) return 0;
  return sizeKind_ == SizeKind::apparent ? entry.leaf->apparentSize : entry.leaf->allocatedSize;
}

std::int64_t Browser::sizeOf(const ScanNode& folder) const noexcept {
  return sizeKind_ == SizeKind::apparent ? folder.apparentSize() : folder.size();
}

std::optional<std::int64_t> Browser::itemsOf(const Entry& entry) noexcept {
  if (!entry.isFolder()) return std::nullopt;
  return entry.folder->itemCount();
}

std::int64_t Browser::modificationTimeOf(const Entry& entry) const {
  if (entry.isRemoved()) return 0;
  return entry.isFolder() ? modificationTimeOf(*entry.folder) : entry.leaf->modificationTime;
}

std::int64_t Browser::modificationTimeOf(const ScanNode& folder) const {
  // A tree without times has nothing below to look for.
  return hasModificationTimes_ ? latestTimes_.of(folder) : folder.modificationTime();
}

std::string Browser::rawNameOf(const Entry& entry) {
  if (entry.isFolder()) return entry.folder->url().lastPathComponent();
  return entry.isRemoved() ? entry.removed->rawName : std::string(entry.leaf->rawName);
}

std::string Browser::pathOf(const Entry& entry) const {
  if (entry.isFolder()) return entry.folder->url().path();
  std::string path = folder_->url().path();
  if (path != "/") path.push_back('/');
  path.append(nameOf(entry));
  return path;
}

ScanLeaf Browser::leafDetails(const Entry& entry) const {
  if (entry.leaf == nullptr) return ScanLeaf{};
  std::size_t index = 0;
  for (const ScanLeaf& leaf : folder_->files()) {
    if (index++ == entry.index) return leaf;
  }
  return ScanLeaf{};
}

Mark Browser::markOf(const Entry& entry) const {
  if (entry.isFolder()) return markOf(*entry.folder);
  if (entry.isRemoved()) return Mark::none;
  const LeafView& leaf = *entry.leaf;
  if (leaf.unreadable) return Mark::unreadable;
  switch (leaf.kind) {
    case LeafKind::notRegular: return Mark::notRegular;
    case LeafKind::excluded:
      switch (leaf.exclusion) {
        case Exclusion::otherFileSystem: return Mark::otherFileSystem;
        case Exclusion::pseudoFileSystem: return Mark::pseudoFileSystem;
        case Exclusion::none:
        case Exclusion::pattern:
        case Exclusion::other: return Mark::excluded;
      }
      return Mark::excluded;
    case LeafKind::file: break;
  }
  return leaf.shared ? Mark::sharedLink : Mark::none;
}

Mark Browser::markOf(const ScanNode& folder) const {
  if (folder.isUnreadable()) return Mark::unreadable;
  if (!failurePaths_.empty()) {
    const std::string path = folder.url().path();
    const auto at = std::lower_bound(failurePaths_.begin(), failurePaths_.end(), path);
    if (at != failurePaths_.end() && *at == path) return Mark::unreadable;
    const std::string below = path == "/" ? path : path + "/";
    const auto inside = std::lower_bound(failurePaths_.begin(), failurePaths_.end(), below);
    if (inside != failurePaths_.end() && inside->starts_with(below)) return Mark::unreadableBelow;
  }
  if (folder.fileCount() == 0 && folder.children().empty() && folder.files().empty()) return Mark::empty;
  return folder.sharedSize() > 0 ? Mark::sharesFiles : Mark::none;
}

void Browser::replaceTree(ScanTree tree) {
  // Remember the way down and the selection by name: indices shift when an
  // entry is removed.
  std::vector<std::pair<std::size_t, std::string>> way;
  {
    const ScanNode* node = &tree_.root;
    for (std::size_t index : folderPath_) {
      node = &node->children()[index];
      way.emplace_back(index, std::string(node->name()));
    }
  }
  std::optional<std::pair<EntryKind, std::string>> selectedName;
  if (const std::optional<Entry> current = selected()) {
    selectedName.emplace(kindOf(*current), std::string(nameOf(*current)));
  }
  const std::size_t oldCursor = cursor_;

  tree_ = std::move(tree);
  latestTimes_.clear();
  rebuildFailureIndex();
  folderPath_.clear();
  const ScanNode* folder = &tree_.root;
  for (const auto& [index, name] : way) {
    const auto children = folder->children();
    std::optional<std::size_t> found;
    if (index < children.size() && children[index].name() == name) {
      found = index;
    } else {
      for (std::size_t i = 0; i < children.size() && !found; ++i) {
        if (children[i].name() == name) found = i;
      }
    }
    if (!found) break;
    folderPath_.push_back(*found);
    folder = &children[*found];
  }
  open(*folder);

  std::optional<std::size_t> keep;
  if (selectedName) {
    const auto children = folder_->children();
    switch (selectedName->first) {
      case EntryKind::folder:
        for (std::size_t i = 0; i < children.size() && !keep; ++i) {
          if (children[i].name() == selectedName->second) keep = i;
        }
        break;
      case EntryKind::leaf:
        for (std::size_t i = 0; i < leaves_.size() && !keep; ++i) {
          if (leaves_[i].rawName == selectedName->second) keep = children.size() + i;
        }
        break;
      case EntryKind::removed:
        for (std::size_t i = 0; i < removed_.size() && !keep; ++i) {
          if (removed_[i].rawName == selectedName->second) keep = children.size() + leaves_.size() + i;
        }
        break;
    }
  }
  cursor_ = oldCursor;
  resort(keep);
}

void Browser::resort(std::optional<std::size_t> keepEntry) {
  const auto children = folder_->children();
  std::vector<SortEntry> entries;
  entries.reserve(children.size() + leaves_.size());
  auto add = [&](std::size_t id, std::string_view name, std::int64_t size, std::int64_t items, std::int64_t time) {
    if (!showHidden_ && name.starts_with('.')) return;
    if (!filter_.matches(name)) return;
    SortEntry entry{0, {0, 0}, static_cast<std::uint32_t>(id)};
    switch (sortKey_) {
      case SortKey::size: entry.number = size; break;
      case SortKey::items: entry.number = items; break;
      case SortKey::modified: entry.number = time; break;
      case SortKey::name: break;
      case SortKey::change: {
        const std::optional<Change> change = changeOf(entryOfID(id));
        entry.number = change ? change->change : 0;
        break;
      }
    }
    packName(name, entry.prefix);
    entries.push_back(entry);
  };
  const bool apparent = sizeKind_ == SizeKind::apparent;
  const bool byTime = sortKey_ == SortKey::modified;  // only then are the times below worked out
  for (std::size_t i = 0; i < children.size(); ++i) {
    const ScanNode& child = children[i];
    add(i, child.name(), apparent ? child.apparentSize() : child.size(), child.itemCount(),
        byTime ? modificationTimeOf(child) : 0);
  }
  for (std::size_t i = 0; i < leaves_.size(); ++i) {
    const LeafView& leaf = leaves_[i];
    add(children.size() + i, leaf.rawName, apparent ? leaf.apparentSize : leaf.allocatedSize, 0,
        leaf.modificationTime);
  }
  // What is gone has no size, items or time now.
  for (std::size_t i = 0; i < removed_.size(); ++i) {
    add(children.size() + leaves_.size() + i, removed_[i].rawName, 0, 0, 0);
  }

  auto nameOfID = [&](std::size_t id) { return nameOf(entryOfID(id)); };
  auto byName = [&](const SortEntry& a, const SortEntry& b) {
    if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
    if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
    const int c = compareNames(nameOfID(a.id), nameOfID(b.id));
    return c != 0 ? c < 0 : a.id < b.id;
  };
  const bool descending = descending_;
  if (sortKey_ == SortKey::name) {
    std::sort(entries.begin(), entries.end(),
              [&](const SortEntry& a, const SortEntry& b) { return descending ? byName(b, a) : byName(a, b); });
  } else {
    // Equal numbers go by name from A, whichever way the numbers go.
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
      if (a.number != b.number) return descending ? a.number > b.number : a.number < b.number;
      return byName(a, b);
    });
  }
  order_.clear();
  order_.reserve(entries.size());
  for (const SortEntry& entry : entries) order_.push_back(entry.id);

  if (keepEntry) {
    const auto at = std::find(order_.begin(), order_.end(), static_cast<std::uint32_t>(*keepEntry));
    if (at != order_.end()) {
      cursor_ = static_cast<std::size_t>(at - order_.begin());
      return;
    }
  }
  cursor_ = order_.empty() ? 0 : std::min(cursor_, order_.size() - 1);
}

void Browser::rebuildFailureIndex() {
  failurePaths_.clear();
  for (const OstrelCore::ScanFailure& failure : tree_.result.failures) failurePaths_.push_back(failure.path);
  std::sort(failurePaths_.begin(), failurePaths_.end());
}

}  // namespace Ostrel
