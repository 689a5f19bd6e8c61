/*
 * Builds the largest-files list in one depth-first walk below a folder. The walk keeps the largest
 * `limit` qualifying files in a heap, counts every qualifying file, and then sorts the kept ones
 * by size and path. Each folder walked is recorded in folders_ with its parent's position and its
 * index among its parent's children, so a listed file stores no path: relativePath, pathOf and
 * folderOf climb that chain when asked. The cursor and first-row methods only clamp positions into
 * files_, which the constructor has already filled.
 */
#include "LargestFiles.h"

#include <algorithm>
#include <cassert>
#include <tuple>
#include <utility>

namespace Ostrel {

using OstrelCore::LeafKind;
using OstrelCore::ScanLeaf;
using OstrelCore::ScanNode;
using OstrelCore::TreeEditing::NodePath;

namespace {

// The heap keeps its smallest file on top, to be pushed out by a larger one;
// of equal sizes those already in stay.
bool smallerFirst(const LargestFile& a, const LargestFile& b) {
  // As a heap order, a larger size counts as "less", so the heap's top holds the smallest size,
  // and among equal sizes the greatest (folder, leaf).
  if (a.size != b.size) return a.size > b.size;
  return std::tie(a.folder, a.leaf) < std::tie(b.folder, b.leaf);
}

}  // namespace

LargestFiles::LargestFiles(const OstrelCore::ScanTree& tree, const NodePath& top, const LargestQuery& query)
    : top_(top), query_(query) {
  const ScanNode* node = OstrelCore::TreeEditing::nodeAt(tree, top);
  // With no node at `top`, nothing is walked: files_ and folders_ stay empty and count() is 0.
  assert(node != nullptr);
  if (node != nullptr) walk(*node);
}

void LargestFiles::walk(const ScanNode& top) {
  const bool apparent = query_.sizeKind == SizeKind::apparent;
  const FileRestriction& restriction = query_.restriction;
  const bool restricts = restriction.restricts();
  const std::size_t limit = query_.limit;
  // Most files are smaller than the smallest of the list once it is full:
  // they are counted (when they qualify) and go.
  folders_.push_back(Folder{&top, 0, 0});
  // The top is folder 0 and its own parent, so the climbs in relativePath and folderOf stop there
  // and leave out the top's name and index; pending is a stack of folder positions still to read.
  std::vector<std::uint32_t> pending{0};
  while (!pending.empty()) {
    const std::uint32_t at = pending.back();
    pending.pop_back();
    const ScanNode& folder = *folders_[at].node;
    std::uint32_t index = 0;
    for (const ScanLeaf& leaf : folder.files()) {
      // The index counts every leaf, not just regular files, so it stays a position in files().
      const std::uint32_t leafIndex = index++;
      if (leaf.kind != LeafKind::file) continue;
      if (!query_.showHidden && leaf.rawName.starts_with('.')) continue;
      const std::int64_t size = apparent ? leaf.apparentSize : leaf.allocatedSize;
      if (restricts && !restriction.admits(leaf.rawName, size, leaf.modificationTime, query_.now)) continue;
      if (!query_.filter.matches(leaf.rawName)) continue;
      // Counted before the limit applies, so qualifying() includes files never kept; with limit 0
      // nothing is kept but all are counted.
      ++qualifying_;
      const LargestFile file{size, leaf.modificationTime, leaf.rawName, at, leafIndex, leaf.shared};
      if (files_.size() < limit) {
        files_.push_back(file);
        std::push_heap(files_.begin(), files_.end(), smallerFirst);
      } else if (limit > 0 && size > files_.front().size) {
        // A full heap takes a file only when it is strictly larger than the smallest. pop_heap
        // moves that smallest to the back, where the new file overwrites it before push_heap.
        std::pop_heap(files_.begin(), files_.end(), smallerFirst);
        files_.back() = file;
        std::push_heap(files_.begin(), files_.end(), smallerFirst);
      }
    }
    const auto children = folder.children();
    // Backwards onto the stack, so the first child is walked first.
    for (std::size_t i = children.size(); i-- > 0;) {
      // A hidden folder is never pushed, so nothing below it is counted.
      if (!query_.showHidden && children[i].name().starts_with('.')) continue;
      folders_.push_back(Folder{&children[i], at, static_cast<std::uint32_t>(i)});
      pending.push_back(static_cast<std::uint32_t>(folders_.size() - 1));
    }
  }
  // Equal sizes go by path: a few hundred paths made once, for the few
  // files that are listed.
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(files_.size());
  for (std::size_t i = 0; i < files_.size(); ++i) order.emplace_back(relativePath(i), i);
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    const std::int64_t x = files_[a.second].size;
    const std::int64_t y = files_[b.second].size;
    // Example: at equal size "a/b/again" sorts before "a/big", since '/' is a smaller byte than
    // 'i'.
    return x != y ? x > y : a.first < b.first;
  });
  std::vector<LargestFile> sorted;
  sorted.reserve(files_.size());
  for (const auto& entry : order) sorted.push_back(files_[entry.second]);
  files_ = std::move(sorted);
}

std::string LargestFiles::relativePath(std::size_t position) const {
  const LargestFile& file = files_[position];
  std::vector<std::string_view> names{file.rawName};
  // Example: "small" in a/b/c below the top gathers small, c, b, a, and the reversed join gives
  // "a/b/c/small".
  for (std::uint32_t at = file.folder; at != 0; at = folders_[at].parent)
    names.push_back(folders_[at].node->name());
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty()) path.push_back('/');
    path.append(*name);
  }
  return path;
}

std::string LargestFiles::pathOf(std::size_t position) const {
  std::string path = folders_.front().node->url().path();
  // The root's path already ends in "/".
  if (path != "/") path.push_back('/');
  return path + relativePath(position);
}

NodePath LargestFiles::folderOf(std::size_t position) const {
  NodePath below;
  for (std::uint32_t at = files_[position].folder; at != 0; at = folders_[at].parent) {
    below.push_back(folders_[at].index);
  }
  NodePath path = top_;
  // The indexes were gathered upward, so they are appended reversed: a file in a/b gives {index of
  // b, index of a}, then top_ + {a, b}.
  path.insert(path.end(), below.rbegin(), below.rend());
  return path;
}

void LargestFiles::moveCursor(std::ptrdiff_t delta) {
  if (files_.empty()) return;
  const auto last = static_cast<std::ptrdiff_t>(files_.size() - 1);
  cursor_ = static_cast<std::size_t>(
      std::clamp(static_cast<std::ptrdiff_t>(cursor_) + delta, std::ptrdiff_t{0}, last));
}

void LargestFiles::placeCursor(const std::string& path, std::size_t position) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    // The suffix test is a cheap check before pathOf builds a whole path.
    if (files_[i].rawName.size() < path.size() && path.ends_with(files_[i].rawName) && pathOf(i) == path) {
      cursor_ = i;
      return;
    }
  }
  // Example: with three files and position 9, the cursor goes to 2, the last.
  cursor_ = files_.empty() ? 0 : std::min(position, files_.size() - 1);
}

std::size_t LargestFiles::firstVisible(std::size_t height) {
  if (height == 0) return cursor_;
  // Example: 10 files, height 4, cursor 9, first_ 0: first_ becomes 6, showing rows 6 to 9.
  if (cursor_ < first_) first_ = cursor_;
  if (cursor_ >= first_ + height) first_ = cursor_ + 1 - height;
  if (files_.size() >= height && first_ > files_.size() - height) first_ = files_.size() - height;
  if (files_.size() < height) first_ = 0;
  return first_;
}

std::string shortAge(std::int64_t seconds, std::int64_t now, Language language) {
  if (seconds == 0) return "-";
  const std::int64_t age = seconds >= now ? 0 : now - seconds;
  constexpr std::int64_t kHour = 3600;
  constexpr std::int64_t kDay = 24 * kHour;
  struct Step {
    std::int64_t below;  // ages under this many seconds
    std::int64_t unit;
    Words words;
  };
  // A month of 30 days and a year of 365: an age this short is a rough one.
  constexpr Step kSteps[] = {
      {kHour, 60, {"min", "мин"}},
      {kDay, kHour, {"h", "ч"}},
      {31 * kDay, kDay, {"d", "дн"}},
      {365 * kDay, 30 * kDay, {"mo", "мес"}},
  };
  for (const Step& step : kSteps) {
    // The first step whose bound exceeds the age picks the unit, and the division floors: 150 days
    // is under 365 days, so 150 / 30 gives "5 mo", while 30 days, under 31, stays "30 d".
    if (age < step.below) return std::to_string(age / step.unit) + " " + say(language, step.words);
  }
  return std::to_string(age / (365 * kDay)) + " " + say(language, {"y", "г"});
}

}  // namespace Ostrel
