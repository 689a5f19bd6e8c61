/*
 * Compares the folder on screen with the same folder in an older scan. setBaseline stores the
 * older tree, and openBaseline finds the matching old folder by the names along folderPath_,
 * building disk and apparent-size views of it. findRemoved then lists the old children and files
 * that are no longer present, and resort rebuilds the listing around the current entry. changeOf,
 * removedHere and folderChange read this state in the size kind chosen by sizeKind_.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Browser.h"

// The browser's side of an older scan to compare with (setBaseline): the
// folder shown as it was then, what is gone from it, and each entry's change.

namespace Ostrel {

using OstrelCore::LeafKind;
using OstrelCore::ScanLeaf;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;

void Browser::setBaseline(ScanTree older) {
  baseline_ = std::move(older);
  // findRemoved reads beforeNode_, so openBaseline must run first; resort comes last so the
  // removed entries join the sorted list.
  openBaseline();
  findRemoved();
  resort(currentEntryID());
}

void Browser::openBaseline() {
  // Cleared first, so with no baseline, or no matching old folder, no comparison from an earlier
  // folder is left behind.
  before_ = {};
  beforeApparent_ = {};
  beforeNode_ = nullptr;
  if (!baseline_) return;
  std::vector<std::string> names;
  const ScanNode* at = &tree_.root;
  // Indices differ between the two scans, so the old folder is found by the names along the path
  // instead.
  for (const std::size_t index : folderPath_) {
    at = &at->children()[index];
    names.push_back(at->url().lastPathComponent());
  }
  if (const ScanNode* old = OstrelCore::FolderBaseline::find(baseline_->root, names)) {
    beforeNode_ = old;
    before_ = OstrelCore::FolderBaseline(*old, false);
    beforeApparent_ = OstrelCore::FolderBaseline(*old, true);
  }
}

void Browser::findRemoved() {
  removed_.clear();
  if (beforeNode_ == nullptr) return;
  // Matched by raw name and kind, as compareScans matches them: a file that
  // became a folder is one removed entry and one new one.
  std::vector<std::string> folders;
  for (const ScanNode& child : folder_->children()) folders.push_back(child.url().lastPathComponent());
  // Sorted so that each old name can be looked up with binary_search.
  std::sort(folders.begin(), folders.end());
  for (const ScanNode& old : beforeNode_->children()) {
    std::string name = old.url().lastPathComponent();
    if (std::binary_search(folders.begin(), folders.end(), name)) continue;
    removed_.push_back(RemovedView{std::move(name), true, old.size(), old.apparentSize()});
  }
  // Files are compared only when both scans keep them; otherwise every old file would be listed as
  // gone.
  if (!beforeNode_->keepsFiles() || !folder_->keepsFiles()) return;
  std::vector<std::string_view> files;
  files.reserve(leaves_.size());
  for (const LeafView& leaf : leaves_) files.push_back(leaf.rawName);
  std::sort(files.begin(), files.end());
  for (const ScanLeaf& old : beforeNode_->files()) {
    if (std::binary_search(files.begin(), files.end(), old.rawName)) continue;
    removed_.push_back(RemovedView{std::string(old.rawName), false,
                                   OstrelCore::FolderBaseline::comparedSize(old, false),
                                   OstrelCore::FolderBaseline::comparedSize(old, true)});
  }
}

std::optional<Browser::Change> Browser::changeOf(const Entry& entry) const {
  if (!baseline_) return std::nullopt;
  if (entry.isRemoved()) {
    const RemovedView& gone = *entry.removed;
    const std::int64_t was = sizeKind_ == SizeKind::apparent ? gone.apparentSize : gone.size;
    // A gone entry has no size now, so its change is its whole old size negated: 200 becomes {200,
    // -200}.
    return Change{was, -was};
  }
  const OstrelCore::FolderBaseline& before = sizeKind_ == SizeKind::apparent ? beforeApparent_ : before_;
  std::int64_t now = sizeOf(entry);
  if (!entry.isFolder()) {
    // The old folder exists but kept no files, so the file has no old size to compare with.
    if (before.exists() && !before.hasFiles()) return std::nullopt;
    const LeafView& leaf = *entry.leaf;
    if (leaf.kind == LeafKind::excluded || !leaf.counted) now = 0;
  }
  const std::optional<std::int64_t> was = before.sizeOf(rawNameOf(entry), entry.isFolder());
  // An entry new since the baseline has no old size, so its change is its full size now: 50 gives
  // {none, 50}.
  return Change{was, now - was.value_or(0)};
}

OstrelCore::FolderBaseline::Removed Browser::removedHere() const {
  OstrelCore::FolderBaseline::Removed gone;
  for (const RemovedView& entry : removed_) {
    ++gone.count;
    gone.size += sizeKind_ == SizeKind::apparent ? entry.apparentSize : entry.size;
  }
  return gone;
}

std::optional<std::int64_t> Browser::folderChange() const {
  if (!baseline_) return std::nullopt;
  std::vector<std::string> names;
  const ScanNode* at = &tree_.root;
  for (const std::size_t index : folderPath_) {
    at = &at->children()[index];
    names.push_back(at->url().lastPathComponent());
  }
  const ScanNode* old = OstrelCore::FolderBaseline::find(baseline_->root, names);
  if (old == nullptr) return std::nullopt;
  // For example, a folder that was 1000 and is now 850 gives -150.
  return sizeOf(*folder_) - sizeOf(*old);
}

}  // namespace Ostrel
