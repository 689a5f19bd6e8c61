/*
 * Totals the regular files below a scanned folder by extension and by file type family, then sorts
 * both levels largest first. typeTotalsBelow walks the folders on an explicit stack and feeds each
 * folder that keeps its files to a Summing. Summing finds each file's extension slot and adds the
 * file at once, or, when every inode is counted and the file is shared, records a Link that
 * settleLinks counts once after the walk. The slots are then folded into one FamilyTotals per
 * type, and all sums saturate instead of wrapping.
 */
#include "OstrelCore/TypeTotals.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace OstrelCore {
namespace {

struct ExtensionSlot {
  FileType type = FileType::other;
  TypeSums sums;
};

struct TextHash {
  using is_transparent = void;
  // Hashes views, so that with std::equal_to<> the table can find a string_view of extension_
  // without building a std::string first.
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
};

// By extension; the nodes stay where they are, so slots may be pointed at.
using ExtensionTable = std::unordered_map<std::string, ExtensionSlot, TextHash, std::equal_to<>>;

// A link of a file with several, in a tree that counts every inode: counted
// once all the folders have been seen, at its first link met.
struct Link {
  std::uint64_t deviceID;
  std::uint64_t fileID;
  // This is links_.size() at push time, so later links have larger numbers; it orders the links of
  // one inode so the first one met wins in settleLinks.
  std::size_t seen;  // order met
  ExtensionSlot* slot;
  std::int64_t size;
  std::int64_t apparentSize;
};

void add(TypeSums& sums, std::int64_t size, std::int64_t apparentSize) noexcept {
  sums += TypeSums{size, apparentSize, 1};
}

class Summing {
 public:
  explicit Summing(bool everyInode) : everyInode_(everyInode) {}

  // Only leaves that are regular files and marked counted take part; symlinks and other kinds are
  // skipped.
  void folder(const ScanNode& node) {
    for (const ScanLeaf& leaf : node.files()) {
      if (leaf.kind != LeafKind::file || !leaf.counted) continue;
      ExtensionSlot& slot = slotOf(leaf.rawName);
      // A shared file can't be summed yet, since another link may turn up in a later folder, so it
      // waits for settleLinks.
      if (everyInode_ && leaf.shared) {
        links_.push_back(
            Link{leaf.deviceID, leaf.fileID, links_.size(), &slot, leaf.allocatedSize, leaf.apparentSize});
      } else {
        add(slot.sums, leaf.allocatedSize, leaf.apparentSize);
      }
    }
  }

  // The files with several links, each once.
  void settleLinks() {
    // Sorting by device, file and order met puts all links of one inode together, the earliest
    // first.
    std::sort(links_.begin(), links_.end(), [](const Link& a, const Link& b) {
      return std::tie(a.deviceID, a.fileID, a.seen) < std::tie(b.deviceID, b.fileID, b.seen);
    });
    for (std::size_t i = 0; i < links_.size(); ++i) {
      const Link& link = links_[i];
      // Only the first link of each run is added, to the slot of that link's extension; later
      // links add nothing, even when their extension differs.
      if (i > 0 && links_[i - 1].deviceID == link.deviceID && links_[i - 1].fileID == link.fileID) continue;
      add(link.slot->sums, link.size, link.apparentSize);
    }
  }

  [[nodiscard]] const ExtensionTable& table() const noexcept { return table_; }

 private:
  ExtensionSlot& slotOf(std::string_view name) {
    extensionOf(name, extension_);
    // Names in a folder often share their extension: no lookup for a run.
    if (last_ != nullptr && lastExtension_ == extension_) return *last_;
    auto found = table_.find(std::string_view(extension_));
    if (found == table_.end()) {
      // A new extension gets its family once, here; later files with that extension reuse the
      // slot.
      found = table_.emplace(extension_, ExtensionSlot{fileTypeOfExtension(extension_), {}}).first;
    }
    lastExtension_.assign(extension_);
    // Nodes of an unordered_map keep their address across later inserts, so this cached pointer
    // and every Link's slot stay valid.
    last_ = &found->second;
    return found->second;
  }

  bool everyInode_;
  ExtensionTable table_;
  std::vector<Link> links_;
  std::string extension_;
  std::string lastExtension_;
  ExtensionSlot* last_ = nullptr;
};

// Larger first in `order`, then more files; `tie` decides the rest.
bool isLarger(const TypeSums& a, const TypeSums& b, TypeOrder order) noexcept {
  const std::int64_t sizeA = order == TypeOrder::size ? a.size : a.apparentSize;
  const std::int64_t sizeB = order == TypeOrder::size ? b.size : b.apparentSize;
  if (sizeA != sizeB) return sizeA > sizeB;
  // When sizes are equal, more files ranks larger; when both are equal neither ranks larger, and
  // the callers fall back to extension or type.
  return a.files > b.files;
}

void grow(std::int64_t& sum, std::int64_t more) noexcept {
  // On overflow the wrapped value is replaced by the bound in the direction of the addend: 9e18 +
  // 9e18 gives INT64_MAX instead of a negative sum.
  if (__builtin_add_overflow(sum, more, &sum)) {
    sum = more < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
}

}  // namespace

TypeSums& TypeSums::operator+=(const TypeSums& more) noexcept {
  grow(size, more.size);
  grow(apparentSize, more.apparentSize);
  grow(files, more.files);
  return *this;
}

void sortTypeTotals(TypeTotals& totals, TypeOrder order) {
  for (FamilyTotals& family : totals.families) {
    std::sort(family.extensions.begin(), family.extensions.end(),
              [order](const ExtensionTotals& a, const ExtensionTotals& b) {
                if (isLarger(a.sums, b.sums, order)) return true;
                if (isLarger(b.sums, a.sums, order)) return false;
                // Ties broken by name make the order independent of the hash table's iteration
                // order.
                return a.extension < b.extension;
              });
  }
  std::sort(totals.families.begin(), totals.families.end(),
            [order](const FamilyTotals& a, const FamilyTotals& b) {
              if (isLarger(a.sums, b.sums, order)) return true;
              if (isLarger(b.sums, a.sums, order)) return false;
              return a.type < b.type;
            });
}

TypeTotals typeTotalsBelow(const ScanNode& folder, TypeOrder order) {
  TypeTotals totals;
  // The tree's own setting decides whether shared files are deferred to settleLinks or added at
  // each link.
  Summing summing(folder.countsEveryInode());
  std::vector<const ScanNode*> pending{&folder};
  while (!pending.empty()) {
    const ScanNode* node = pending.back();
    pending.pop_back();
    if (!node->isDirectory()) continue;
    if (node->keepsFiles()) {
      summing.folder(*node);
    } else {
      // A folder without its file list makes the totals partial, and this flag lets callers tell.
      totals.everyFolderKeepsFiles = false;
    }
    for (const ScanNode& child : node->children()) pending.push_back(&child);
  }
  // This must follow the whole walk, because a link's first meeting is only known once every
  // folder has been seen.
  summing.settleLinks();

  // Indexed by FileType, so each slot joins its family in one pass without a lookup.
  std::array<FamilyTotals, kFileTypeCount> families;
  for (const auto& [extension, slot] : summing.table()) {
    if (slot.sums.files == 0) continue;  // only links counted elsewhere
    FamilyTotals& family = families[static_cast<std::size_t>(slot.type)];
    family.type = slot.type;
    family.sums += slot.sums;
    family.extensions.push_back(ExtensionTotals{extension, slot.sums});
  }
  for (FamilyTotals& family : families) {
    // Types with no files are left out, so families holds only the types that are present.
    if (family.sums.files == 0) continue;
    totals.all += family.sums;
    totals.families.push_back(std::move(family));
  }
  sortTypeTotals(totals, order);
  return totals;
}

}  // namespace OstrelCore
