/*
 * Compares two scan trees folder by folder and lists what grew, shrank, appeared or went.
 * Comparison pairs the root folders and pushes every pair of same-named subfolders onto an
 * explicit stack, so depth costs no call stack. For each pair it merges the two sorted entry lists
 * into Found records that point at a Place instead of holding a path. compareScans then keeps the
 * largest changes and builds paths only for those. FolderBaseline holds one folder's sorted
 * entries and answers size and removal queries against it, using the same sizes the comparison
 * uses.
 */
#include "OstrelCore/ScanDifference.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "ScanNodeAccess.h"

namespace OstrelCore {
namespace {

using detail::ScanNodeAccess;

// A folder compared on both sides: its name and the folder it is in, so that
// paths are made only for the changes kept (a chain of folders would take
// memory of the square of its depth otherwise).
struct Place {
  // Index into places_ of the enclosing folder. Index 0 is the compared root: its name stays empty
  // and it ends every walk up.
  std::uint32_t parent;
  std::string_view name;
};

// One changed entry. `before` is empty for a new entry and `after` for a removed one; `change` is
// after minus before, so it is negative for a shrink.
struct Found {
  std::uint32_t place;  // the folder that holds the entry
  std::string_view name;
  bool isFolder;
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> after;
  std::int64_t change;
};

// One side's entries of a folder, by name.
struct Named {
  std::string_view name;
  std::int64_t size;
  const ScanNode* folder;  // null for a leaf
};

// Gathers every change of the two trees into found_. Each matched folder pair is recorded as a
// Place, and its Pair waits on pending_ until it is compared.
class Comparison {
 public:
  // Only a reference to `options` is kept, so the options must outlive the comparison.
  explicit Comparison(const DifferenceOptions& options) : options_(options) {}

  // Place 0 stands for the two roots. Pairs are taken last in, first out, so the walk goes depth
  // first, but each folder's places are pushed before any of its subfolders is compared.
  void run(const ScanNode& before, const ScanNode& after) {
    places_.push_back(Place{0, {}});
    pending_.push_back(Pair{&before, &after, 0});
    while (!pending_.empty()) {
      const Pair pair = pending_.back();
      pending_.pop_back();
      compareFolders(*pair.before, *pair.after, pair.place);
    }
  }

  [[nodiscard]] std::vector<Found>& found() noexcept { return found_; }

  // Collects names from the entry up to the root, then joins them in reverse. An entry "a.bin" in
  // place 1 ("keep", parent 0) gives {"a.bin", "keep"} and then "keep/a.bin". The root's name is
  // never included.
  [[nodiscard]] std::string pathOf(const Found& f) const {
    std::vector<std::string_view> names{f.name};
    for (std::uint32_t at = f.place; at != 0; at = places_[at].parent) names.push_back(places_[at].name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (!path.empty()) path.push_back('/');
      path.append(*it);
    }
    return path;
  }

 private:
  struct Pair {
    const ScanNode* before;
    const ScanNode* after;
    std::uint32_t place;
  };

  [[nodiscard]] std::int64_t sizeOf(const ScanNode& node) const {
    return options_.apparentSizes ? node.apparentSize() : node.size();
  }

  [[nodiscard]] std::int64_t sizeOf(const ScanLeaf& leaf) const {
    return FolderBaseline::comparedSize(leaf, options_.apparentSizes);
  }

  // Fills the reused buffer `out` with the folder's subfolders and, when asked, its leaves. The
  // names are views into the tree, so they stay valid after the buffer is refilled.
  void entriesOf(const ScanNode& folder, bool withLeaves, std::vector<Named>& out) const {
    out.clear();
    for (const ScanNode& child : folder.children()) {
      out.push_back(Named{ScanNodeAccess::rawName(child), sizeOf(child), &child});
    }
    if (withLeaves) {
      for (const ScanLeaf& leaf : folder.files()) out.push_back(Named{leaf.rawName, sizeOf(leaf), nullptr});
    }
    // Folders before leaves of the same name, so a file that became a folder
    // is one removed and one new entry.
    std::sort(out.begin(), out.end(), [](const Named& a, const Named& b) {
      return a.name != b.name ? a.name < b.name : (a.folder != nullptr) > (b.folder != nullptr);
    });
  }

  void compareFolders(const ScanNode& before, const ScanNode& after, std::uint32_t place) {
    // Leaves are compared only when both sides kept their files. Otherwise a folder's file changes
    // show only in its own size.
    const bool withLeaves = before.keepsFiles() && after.keepsFiles();
    entriesOf(before, withLeaves, old_);
    entriesOf(after, withLeaves, new_);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < old_.size() || j < new_.size()) {
      // A two-way merge over lists sorted by name, folders first. An entry present on one side
      // only is reported with its whole size and is not descended into.
      const bool takeOld = j == new_.size() || (i < old_.size() && precedes(old_[i], new_[j]));
      const bool takeNew = i == old_.size() || (j < new_.size() && precedes(new_[j], old_[i]));
      if (takeOld) {
        const Named& o = old_[i++];
        found_.push_back(Found{place, o.name, o.folder != nullptr, o.size, std::nullopt, -o.size});
      } else if (takeNew) {
        const Named& n = new_[j++];
        found_.push_back(Found{place, n.name, n.folder != nullptr, std::nullopt, n.size, n.size});
      } else {
        const Named& o = old_[i++];
        const Named& n = new_[j++];
        // A matched entry is a change only when its size differs. A matched folder is still
        // descended into, because its entries can change without changing its total.
        if (o.size != n.size) {
          found_.push_back(Found{place, n.name, n.folder != nullptr, o.size, n.size, n.size - o.size});
        }
        if (n.folder != nullptr) {
          places_.push_back(Place{place, n.name});
          pending_.push_back(Pair{o.folder, n.folder, static_cast<std::uint32_t>(places_.size() - 1)});
        }
      }
    }
  }

  // The strict order the merge needs, the same as entriesOf's sort: by name, then a folder before
  // a leaf.
  static bool precedes(const Named& a, const Named& b) {
    if (a.name != b.name) return a.name < b.name;
    return (a.folder != nullptr) && (b.folder == nullptr);
  }

  const DifferenceOptions& options_;
  std::vector<Place> places_;
  std::vector<Pair> pending_;
  std::vector<Found> found_;
  std::vector<Named> old_;
  std::vector<Named> new_;
};

// Takes the absolute value in unsigned arithmetic, so the most negative int64 gives 2^63 instead
// of overflowing.
std::uint64_t magnitude(std::int64_t change) {
  return change < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(change)
                    : static_cast<std::uint64_t>(change);
}

}  // namespace

// Excluded and uncounted leaves weigh nothing. A hard link whose file is counted in another place
// therefore shows as a new entry of size 0.
std::int64_t FolderBaseline::comparedSize(const ScanLeaf& leaf, bool apparentSizes) noexcept {
  if (leaf.kind == LeafKind::excluded || !leaf.counted) return 0;
  return apparentSizes ? leaf.apparentSize : leaf.allocatedSize;
}

// Sorts the entries in the comparison's order (name, then folders first) so that sizeOf can search
// them.
FolderBaseline::FolderBaseline(const ScanNode& folder, bool apparentSizes)
    : exists_(true), hasFiles_(folder.keepsFiles()) {
  for (const ScanNode& child : folder.children()) {
    items_.push_back(
        Item{ScanNodeAccess::rawName(child), true, apparentSizes ? child.apparentSize() : child.size()});
  }
  for (const ScanLeaf& leaf : folder.files()) {
    items_.push_back(Item{leaf.rawName, false, comparedSize(leaf, apparentSizes)});
  }
  std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    return a.name != b.name ? a.name < b.name : a.isFolder > b.isFolder;
  });
}

// Follows `rawNames` from `root`, one level per name, searching each folder's children in order.
// Returns null as soon as a name is missing, and the root itself for an empty list.
const ScanNode* FolderBaseline::find(const ScanNode& root, const std::vector<std::string>& rawNames) {
  const ScanNode* at = &root;
  for (const std::string& name : rawNames) {
    const ScanNode* next = nullptr;
    for (const ScanNode& child : at->children()) {
      if (ScanNodeAccess::rawName(child) == name) {
        next = &child;
        break;
      }
    }
    if (next == nullptr) return nullptr;
    at = next;
  }
  return at;
}

// Looks for an entry that matches both the name and the kind. A file and a folder of the same name
// are separate items.
std::optional<std::int64_t> FolderBaseline::sizeOf(std::string_view rawName, bool isFolder) const {
  const auto at = std::lower_bound(items_.begin(), items_.end(), Item{rawName, isFolder, 0},
                                   [](const Item& a, const Item& b) {
                                     return a.name != b.name ? a.name < b.name : a.isFolder > b.isFolder;
                                   });
  if (at == items_.end() || at->name != rawName || at->isFolder != isFolder) return std::nullopt;
  return at->size;
}

// Counts and sums the entries `isPresent` rejects. Leaves are skipped unless the folder kept its
// files.
FolderBaseline::Removed FolderBaseline::removed(
    const std::function<bool(std::string_view, bool)>& isPresent) const {
  Removed gone;
  for (const Item& item : items_) {
    if (!item.isFolder && !hasFiles_) continue;
    if (isPresent(item.name, item.isFolder)) continue;
    ++gone.count;
    gone.size += item.size;
  }
  return gone;
}

// The totals come from the roots. filesCompared holds only when both roots kept their files, which
// is also when the comparison looks at leaves.
ScanDifference compareScans(const ScanTree& before, const ScanTree& after, const DifferenceOptions& options) {
  ScanDifference difference;
  difference.before = options.apparentSizes ? before.root.apparentSize() : before.root.size();
  difference.after = options.apparentSizes ? after.root.apparentSize() : after.root.size();
  difference.filesBefore = before.root.fileCount();
  difference.filesAfter = after.root.fileCount();
  difference.filesCompared = before.root.keepsFiles() && after.root.keepsFiles();

  Comparison comparison(options);
  comparison.run(before.root, after.root);
  std::vector<Found>& found = comparison.found();
  difference.changedEntries = found.size();
  // A limit of 0 keeps every change; changedEntries counts all of them whatever the limit.
  const std::size_t kept = options.limit == 0 ? found.size() : std::min(options.limit, found.size());
  // The largest first; among equal ones a fixed order, so the same trees
  // always give the same list.
  auto larger = [](const Found& a, const Found& b) {
    if (magnitude(a.change) != magnitude(b.change)) return magnitude(a.change) > magnitude(b.change);
    if (a.place != b.place) return a.place < b.place;
    return a.name < b.name;
  };
  // Picks the kept changes by magnitude, breaking ties by place index and then name, which the
  // fixed walk order makes repeatable without building any path.
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(), larger);
  difference.changes.reserve(kept);
  for (std::size_t k = 0; k < kept; ++k) {
    const Found& f = found[k];
    difference.changes.push_back(SizeChange{comparison.pathOf(f), f.isFolder, f.before, f.after, f.change});
  }
  // Reorders only the kept changes, now breaking ties by full path, so equal changes read in path
  // order.
  std::stable_sort(difference.changes.begin(), difference.changes.end(),
                   [](const SizeChange& a, const SizeChange& b) {
                     if (magnitude(a.change) != magnitude(b.change)) {
                       return magnitude(a.change) > magnitude(b.change);
                     }
                     return a.path < b.path;
                   });
  return difference;
}

}  // namespace OstrelCore
