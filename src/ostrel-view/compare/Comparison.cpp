/*
 * Matches each item of a folder on screen with its counterpart in an older scan and classes the
 * difference. olderOf turns a newer folder's path into the names below the newer root and walks
 * the older tree down by the same raw names. It caches the result in found_, with the older
 * subfolders sorted by name. annotate, changeOf and removedFrom all start from olderOf, and an
 * older folder's file entries are built only when entriesOf is first asked for them. growthOf puts
 * a change into a class by its share of the older size, and growthColour, growthText and
 * changeText turn a class or a change into what the charts and the list show.
 */
#include "compare/Comparison.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include "ViewerText.h"

namespace OstrelView {
namespace {

using OstrelCore::FolderBaseline;
using OstrelCore::ScanNode;

// The raw names from `root` down to `path`; none when `path` is not below it.
std::optional<std::vector<std::string>> namesBelow(const std::string& root, const std::string& path) {
  std::vector<std::string> names;
  if (path == root) return names;
  // Root "/" already ends in a slash and any other root gets one, so a root "/data" does not claim
  // "/database".
  const std::string prefix = root == "/" ? root : root + "/";
  if (!path.starts_with(prefix)) return std::nullopt;
  std::string_view rest(path);
  rest.remove_prefix(prefix.size());
  // Example: root "/data" and path "/data/big/inner" leave rest "big/inner", which gives the names
  // {"big", "inner"}.
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    names.emplace_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return names;
}

ItemChange changeFrom(std::optional<std::int64_t> before, std::int64_t now) {
  // Without an older size the change is counted from 0. A new 1.5 MiB item changes by +1.5 MiB,
  // and before stays empty.
  return ItemChange{before, now - before.value_or(0)};
}

// How much a change is, either way. A sum of shrinkages saturates at the
// lowest int64, whose negation does not exist: it counts as the largest.
std::int64_t amountOf(std::int64_t change) {
  return change == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                            : std::abs(change);
}

}  // namespace

Growth growthOf(const std::optional<ItemChange>& change) {
  if (!change) return Growth::notCompared;
  if (change->isNew()) return Growth::isNew;
  if (change->change == 0) return Growth::unchanged;
  const std::int64_t before = *change->before;
  const std::int64_t amount = amountOf(change->change);
  // Shares of the older size, in whole numbers: amount/before against 1/10 and 1/2.
  const bool much = before == 0 || amount >= before - amount;
  // Rounds before/10 up: before 95 needs 10 to count as some, and 9 is little. An older size of 0
  // puts any change in the much class.
  const bool some = before == 0 || amount >= before / 10 + (before % 10 != 0 ? 1 : 0);
  if (change->change > 0) return much ? Growth::grewMuch : some ? Growth::grew : Growth::grewLittle;
  return much ? Growth::shrunkMuch : some ? Growth::shrunk : Growth::shrunkLittle;
}

QColor growthColour(Growth growth) {
  // A diverging scale, blue to red through grey, that reads for the common
  // kinds of colour blindness, with the labels' dark text legible on every step.
  switch (growth) {
    case Growth::shrunkMuch:
      return QColor(67, 147, 195);
    case Growth::shrunk:
      return QColor(146, 197, 222);
    case Growth::shrunkLittle:
      return QColor(209, 229, 240);
    case Growth::unchanged:
      return QColor(212, 212, 212);  // grey enough to stand out from the background
    case Growth::grewLittle:
      return QColor(253, 219, 199);
    case Growth::grew:
      return QColor(244, 165, 130);
    case Growth::grewMuch:
      return QColor(214, 96, 77);
    case Growth::isNew:
      return QColor(175, 141, 195);
    case Growth::notCompared:
      return QColor(226, 211, 160);  // off the scale: a sand colour
  }
  // Reached only for a value that is none of the enumerators.
  return {};
}

QString growthText(Growth growth) {
  switch (growth) {
    case Growth::shrunkMuch:
      return localized("Shrank by 50% or more", "Уменьшилось на 50 % и более");
    case Growth::shrunk:
      return localized("Shrank by 10–50%", "Уменьшилось на 10–50 %");
    case Growth::shrunkLittle:
      return localized("Shrank by less than 10%", "Уменьшилось менее чем на 10 %");
    case Growth::unchanged:
      return localized("Unchanged", "Без изменений");
    case Growth::grewLittle:
      return localized("Grew by less than 10%", "Выросло менее чем на 10 %");
    case Growth::grew:
      return localized("Grew by 10–50%", "Выросло на 10–50 %");
    case Growth::grewMuch:
      return localized("Grew by 50% or more", "Выросло на 50 % и более");
    case Growth::isNew:
      return localized("New", "Новое");
    case Growth::notCompared:
      return localized("Not compared", "Не сравнивалось");
  }
  return {};
}

QString changeText(const std::optional<ItemChange>& change) {
  if (!change) return {};
  if (change->isNew()) return localized("new", "новое");
  // A zero change prints as a size with no sign. Any other change prints its sign and then its
  // amount, so a sum saturated at the lowest int64 prints as the largest size.
  if (change->change == 0) return sizeText(0);
  // The minus sign, not a hyphen.
  return (change->change > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) +
         sizeText(amountOf(change->change));
}

Comparison::Comparison(std::shared_ptr<const Baseline> older, std::string newerRoot)
    : older_(std::move(older)), newerRoot_(std::move(newerRoot)) {}

bool Comparison::rootsDiffer() const { return older_->tree.root.url().path() != newerRoot_; }

// Returns a reference into found_. References to the elements of an unordered_map stay valid
// through later inserts, so annotate and removedFrom can hold it while entriesOf fills it.
Comparison::OlderFolder& Comparison::olderOf(const ScanNode& folder) const {
  std::string path = folder.url().path();
  if (const auto found = found_.find(path); found != found_.end()) return found->second;
  OlderFolder older;
  // A path not below newerRoot_ leaves node null, and so does a failed find. Either way the null
  // result is cached, so the folder is not searched again.
  if (const std::optional<std::vector<std::string>> names = namesBelow(newerRoot_, path)) {
    older.node = FolderBaseline::find(older_->tree.root, *names);
  }
  if (older.node != nullptr) {
    for (const ScanNode& child : older.node->children()) {
      older.subfolders.emplace_back(child.url().lastPathComponent(), child.size());
    }
    // Sorting by name, then by size, lets annotate find a subfolder with lower_bound.
    std::sort(older.subfolders.begin(), older.subfolders.end());
  }
  return found_.emplace(std::move(path), std::move(older)).first->second;
}

const FolderBaseline& Comparison::entriesOf(OlderFolder& older) {
  // Built at most once per older folder. A folder with no older counterpart gets an empty
  // FolderBaseline.
  if (!older.entries) {
    older.entries =
        older.node != nullptr ? FolderBaseline(*older.node, /*apparentSizes=*/false) : FolderBaseline();
  }
  return *older.entries;
}

void Comparison::annotate(const ScanNode& folder, std::vector<ChartItem>& items) const {
  OlderFolder& older = olderOf(folder);
  for (ChartItem& item : items) {
    // Cleared first, so an item that its kind leaves uncompared ends with no change and not with
    // one from an earlier call.
    item.change.reset();
    switch (item.kind) {
      case ChartItem::Kind::folder: {
        const std::string name = item.node.url().lastPathComponent();
        const auto at =
            std::lower_bound(older.subfolders.begin(), older.subfolders.end(), name,
                             [](const auto& entry, const std::string& key) { return entry.first < key; });
        const bool found = at != older.subfolders.end() && at->first == name;
        item.change = changeFrom(found ? std::optional<std::int64_t>(at->second) : std::nullopt, item.size);
        break;
      }
      case ChartItem::Kind::file: {
        // An older scan of folders only knows no files; in a folder that was
        // not there, every file is new.
        if (older.node != nullptr && !older.node->keepsFiles()) break;
        // An excluded leaf is compared as 0 bytes now, whatever its size field holds.
        const std::int64_t now = item.leafKind == OstrelCore::LeafKind::excluded ? 0 : item.size;
        item.change = changeFrom(entriesOf(older).sizeOf(item.rawName, false), now);
        break;
      }
      case ChartItem::Kind::ownFiles:
        // All of the folder's own files are compared as one size against the older folder's
        // ownFilesSize. They are new when the folder was not there.
        item.change = changeFrom(
            older.node != nullptr ? std::optional<std::int64_t>(ownFilesSize(*older.node)) : std::nullopt,
            item.size);
        break;
      case ChartItem::Kind::folderItself:
        // Its own blocks, where the older scan counted them.
        if (older.node == nullptr || older.node->countsEveryInode()) {
          item.change = changeFrom(
              older.node != nullptr ? std::optional<std::int64_t>(older.node->ownSize()) : std::nullopt,
              item.size);
        }
        break;
      case ChartItem::Kind::smallerItems:
        // Only a folder absent from the older scan sets the group's change here, as wholly new.
        // Otherwise it stays without one.
        if (older.node == nullptr) item.change = changeFrom(std::nullopt, item.size);
        break;
    }
  }
}

ItemChange Comparison::changeOf(const ScanNode& folder) const {
  // Example: an older size of 2 MiB and a newer one of 3 MiB give before 2 MiB and a change of +1
  // MiB.
  const OlderFolder& older = olderOf(folder);
  return changeFrom(older.node != nullptr ? std::optional<std::int64_t>(older.node->size()) : std::nullopt,
                    folder.size());
}

FolderBaseline::Removed Comparison::removedFrom(const ScanNode& folder) const {
  OlderFolder& older = olderOf(folder);
  // The views in present point into folderNames and the newer leaves. folderNames is filled before
  // any view is taken and outlives the call to removed.
  std::vector<std::pair<std::string_view, bool>> present;
  std::vector<std::string> folderNames;
  folderNames.reserve(folder.children().size());
  for (const ScanNode& child : folder.children()) folderNames.push_back(child.url().lastPathComponent());
  for (const std::string& name : folderNames) present.emplace_back(name, true);
  for (const OstrelCore::ScanLeaf& leaf : folder.files()) present.emplace_back(leaf.rawName, false);
  // Sorted by name and then kind, so the predicate can binary-search it. An older entry counts as
  // still there only when one of the same name and kind remains, so a file replaced by a folder of
  // the same name is gone.
  std::sort(present.begin(), present.end());
  const bool newerHasFiles = folder.keepsFiles();
  return entriesOf(older).removed([&](std::string_view name, bool isFolder) {
    // Files the newer scan did not keep are not known to be gone.
    if (!isFolder && !newerHasFiles) return true;
    return std::binary_search(present.begin(), present.end(),
                              std::pair<std::string_view, bool>(name, isFolder));
  });
}

}  // namespace OstrelView
