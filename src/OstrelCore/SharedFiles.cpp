#include "SharedFiles.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "LeafRecords.h"
#include "ScanNodeAccess.h"

namespace OstrelCore::detail {

namespace {

// What a set of files keeps per file: nothing.
struct Seen {};

// A map from files (device, inode) to values, open addressing with linear
// probing in one array: a tree of hard links holds hundreds of thousands of
// them, and settling looks each up once per link, on one thread, after the
// walk, where a node per entry would cost more than the lookups.
template <class Value>
class FileMap {
 public:
  /// The value of `key`, made when new; and whether it was.
  std::pair<Value*, bool> findOrInsert(const FileKey& key) {
    if (key == kEmpty) {
      // The key that marks empty slots, which a file read from outside may hold.
      const bool isNew = !emptyKeyValue_.has_value();
      if (isNew) emptyKeyValue_.emplace();
      return {&*emptyKeyValue_, isNew};
    }
    if (5 * (count_ + 1) > 4 * slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.key == kEmpty) {
        slot.key = key;
        ++count_;
        return {&slot.value, true};
      }
      if (slot.key == key) return {&slot.value, false};
    }
  }

 private:
  // Marks an empty slot: no file scanned is on device ~0 with inode ~0.
  static constexpr FileKey kEmpty{~std::uint64_t{0}, ~std::uint64_t{0}};

  struct Slot {
    FileKey key = kEmpty;
    [[no_unique_address]] Value value{};
  };

  static std::size_t hashOf(const FileKey& key) noexcept {
    std::uint64_t h = key.fileID * 0x9E3779B97F4A7C15ULL ^ (key.deviceID + 0x632BE59BD9B4E019ULL);
    h ^= h >> 29;
    return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ULL >> 7);
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
    count_ = 0;
    for (Slot& slot : old) {
      if (!(slot.key == kEmpty)) *findOrInsert(slot.key).first = std::move(slot.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  std::optional<Value> emptyKeyValue_;
};

// Sets each folder's shared-below mark from its leaves and its subfolders'
// marks; returns the root's. Iterative, so any depth is fine.
bool markSharedBelow(ScanNode& root) {
  struct Frame {
    ScanNode* node;
    std::size_t next;
    bool below;
  };
  std::vector<Frame> stack{{&root, 0, hasSharedLeaves(ScanNodeAccess::leafBlock(root))}};
  bool rootBelow = false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::span<ScanNode> children = ScanNodeAccess::mutableChildren(*frame.node);
    if (frame.next < children.size()) {
      ScanNode& child = children[frame.next++];
      stack.push_back(Frame{&child, 0, hasSharedLeaves(ScanNodeAccess::leafBlock(child))});
      continue;
    }
    ScanNode& node = *frame.node;
    const bool below = frame.below;
    ScanNodeAccess::setSums(node, node.size(), node.fileCount(), node.apparentSize(), ScanNodeAccess::links(node),
                            below);
    stack.pop_back();
    if (stack.empty()) {
      rootBelow = below;
    } else {
      stack.back().below = stack.back().below || below;
    }
  }
  return rootBelow;
}

Growth operator+(Growth a, const ScanLeaf& leaf) {
  a.bytes += leaf.allocatedSize;
  a.files += leaf.fileCount();
  a.apparent += leaf.apparentSize;
  return a;
}


// The one-owner rule, on a tree whose marks are set: only folders with a
// shared leaf below are visited, in the order of a sequential walk.
//
// Deciding which place is first costs a lookup per link, which a tree of hard
// links holds hundreds of thousands of: with `threads` above 1 and enough
// leaves, threads share the lookups, each taking the files whose key falls in
// its part, every thread going through the leaves in walk order, and then
// share the folders to mark and sum. A thread writes only its own places of
// the array of decisions, and then only the leaves and sums of its own
// folders; the sums are carried up on the calling thread.
class OneOwner {
 public:
  explicit OneOwner(unsigned threads) : threads_(std::max(1u, threads)) {}

  Growth settle(ScanNode& root) {
    collect(root);
    first_.assign(leaves_, 0);
    added_.assign(folders_.size(), Growth{});
    const unsigned parts = leaves_ >= 2 * kLeavesPerThread ? std::min<unsigned>(threads_, kMaxThreads) : 1;
    together(parts, [this, parts](unsigned part) { decide(part, parts); });
    std::atomic<std::size_t> next{0};
    together(parts, [this, &next](unsigned) { apply(next); });
    for (std::size_t f = folders_.size(); f-- > 1;) {
      ScanNodeAccess::addToSums(*folders_[f].node, added_[f].bytes, added_[f].files, added_[f].apparent);
      Growth& above = added_[folders_[f].parent];
      above.bytes += added_[f].bytes;
      above.files += added_[f].files;
      above.apparent += added_[f].apparent;
    }
    ScanNodeAccess::addToSums(root, added_[0].bytes, added_[0].files, added_[0].apparent);
    return added_[0];
  }

 private:
  // Below this many leaves each, more threads cost more than they save.
  static constexpr std::size_t kLeavesPerThread = 20'000;
  static constexpr unsigned kMaxThreads = 8;
  // Folders a thread takes at a time when marking.
  static constexpr std::size_t kFoldersAtOnce = 16;

  struct Folder {
    ScanNode* node;
    std::uint32_t parent;    // index; the root is its own parent
    std::size_t firstLeaf;  // the index of its first leaf among all of them
  };

  static bool isLink(const ScanLeaf& leaf) { return leaf.shared && leaf.kind == LeafKind::file; }

  // Runs `work(part)` for each part, the calling thread taking part 0 and
  // every part whose thread the system refuses (EAGAIN, no memory or
  // address space): the parts do not wait for each other.
  template <class Work>
  static void together(unsigned parts, Work&& work) {
    std::vector<std::thread> helpers;
    helpers.reserve(parts - 1);
    unsigned started = 1;
    for (; started < parts; ++started) {
      try {
        helpers.emplace_back([&work, part = started] { work(part); });
      } catch (const std::exception&) {
        break;
      }
    }
    work(0);
    for (unsigned part = started; part < parts; ++part) work(part);
    for (std::thread& helper : helpers) helper.join();
  }

  // The folders with a shared leaf below, in walk order, each numbering its
  // leaves after the folders before it.
  void collect(ScanNode& root) {
    struct Frame {
      std::uint32_t index;
      std::size_t next;
    };
    add(root, 0);
    std::vector<Frame> stack{{0, 0}};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const std::span<ScanNode> children = ScanNodeAccess::mutableChildren(*folders_[frame.index].node);
      if (frame.next == children.size()) {
        stack.pop_back();
        continue;
      }
      ScanNode& child = children[frame.next++];
      if (!ScanNodeAccess::hasSharedBelow(child)) continue;
      const auto index = static_cast<std::uint32_t>(folders_.size());
      add(child, frame.index);
      stack.push_back(Frame{index, 0});
    }
  }

  void add(ScanNode& node, std::uint32_t parent) {
    folders_.push_back(Folder{&node, parent, leaves_});
    const unsigned char* block = ScanNodeAccess::leafBlock(node);
    if (hasSharedLeaves(block)) leaves_ += LeafRange(block).size();
  }

  static unsigned partOf(const FileKey& key, unsigned parts) {
    return static_cast<unsigned>(((key.fileID * 0x9E3779B97F4A7C15ULL) ^ key.deviceID) >> 40) % parts;
  }

  // Marks each link of part `part` that is the first of its file.
  void decide(unsigned part, unsigned parts) {
    FileMap<Seen> seen;
    for (const Folder& folder : folders_) {
      const unsigned char* block = ScanNodeAccess::leafBlock(*folder.node);
      if (!hasSharedLeaves(block)) continue;
      std::size_t index = folder.firstLeaf;
      for (const ScanLeaf& leaf : LeafRange(block)) {
        const std::size_t at = index++;
        if (!isLink(leaf)) continue;
        const FileKey key{leaf.deviceID, leaf.fileID};
        if (parts == 1 || partOf(key, parts) == part) first_[at] = seen.findOrInsert(key).second ? 1 : 0;
      }
    }
  }

  // Marks the links of the folders it takes counted or not, and sums each
  // folder's counted ones.
  void apply(std::atomic<std::size_t>& next) {
    for (;;) {
      const std::size_t from = next.fetch_add(kFoldersAtOnce, std::memory_order_relaxed);
      if (from >= folders_.size()) return;
      const std::size_t to = std::min(folders_.size(), from + kFoldersAtOnce);
      for (std::size_t f = from; f < to; ++f) {
        const unsigned char* block = ScanNodeAccess::leafBlock(*folders_[f].node);
        if (!hasSharedLeaves(block)) continue;
        std::size_t index = folders_[f].firstLeaf;
        const LeafRange leaves(block);
        for (auto it = leaves.begin(); it != leaves.end(); ++it) {
          const std::size_t at = index++;
          if (!isLink(*it)) continue;
          const bool counted = first_[at] != 0;
          LeafRecordAccess::setCounted(it, counted);
          if (counted) added_[f] = added_[f] + *it;
        }
      }
    }
  }

  const unsigned threads_;
  std::vector<Folder> folders_;  // walk order
  std::size_t leaves_ = 0;       // in the folders with shared leaves
  std::vector<char> first_;      // per leaf: a link that is the first of its file
  std::vector<Growth> added_;    // per folder: its counted links
};

// Sums saturate: a tree read from a file may hold any sizes.
std::int64_t plus(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t minus(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

struct Amount {
  std::int64_t bytes = 0;
  std::int64_t apparent = 0;
  std::int64_t files = 0;

  Amount& operator+=(const Amount& other) {
    bytes = plus(bytes, other.bytes);
    apparent = plus(apparent, other.apparent);
    files = plus(files, other.files);
    return *this;
  }
  Amount& operator-=(const Amount& other) {
    bytes = minus(bytes, other.bytes);
    apparent = minus(apparent, other.apparent);
    files = minus(files, other.files);
    return *this;
  }
};

// The every-inode rule over the folders that hold a shared leaf and the
// folders above them.
class EveryInode {
 public:
  EveryInode(const RemovedLinks& removed, bool sumsHoldLinks) : removed_(removed), sumsHoldLinks_(sumsHoldLinks) {}

  // Settles the tree at `root`; returns the new root, or nothing when `root`
  // was changed in place or needed no change. `inPlace`: nothing else holds
  // the tree, so unique nodes may change.
  std::optional<ScanNode> settle(ScanNode& root, bool inPlace) {
    collect(root, inPlace);
    count();
    return apply();
  }

 private:
  struct Folder {
    ScanNode* node;
    std::uint32_t parent;  // index; the root is its own parent
    std::uint32_t depth;
    std::uint32_t slot;  // index among the parent's children
    bool unique;         // it and every folder above it are held once
  };

  // Kept for each file of several links: hundreds of thousands in a tree of
  // hard links, so
  // kept small. Its size is that of the leaf at hand: the links of one file
  // have one size.
  struct File {
    std::uint32_t links = 0;  // the most any of its leaves says, less the links removed; at most 2^32 - 1
    std::uint32_t found = 0;  // leaves in the tree so far
    std::uint32_t first = 0;  // the first and the last folder (preorder) that hold one so far
    std::uint32_t last = 0;
  };

  void collect(ScanNode& root, bool inPlace) {
    struct Frame {
      std::uint32_t index;
      std::size_t next;
    };
    folders_.push_back(Folder{&root, 0, 0, 0, inPlace && ScanNodeAccess::isUnique(root)});
    std::vector<Frame> stack{{0, 0}};
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const Folder here = folders_[frame.index];
      const std::span<ScanNode> children = ScanNodeAccess::mutableChildren(*here.node);
      if (frame.next == children.size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t slot = frame.next++;
      ScanNode& child = children[slot];
      if (!ScanNodeAccess::hasSharedBelow(child)) continue;
      const auto index = static_cast<std::uint32_t>(folders_.size());
      folders_.push_back(Folder{&child, frame.index, here.depth + 1, static_cast<std::uint32_t>(slot),
                                here.unique && ScanNodeAccess::isUnique(child)});
      stack.push_back(Frame{index, 0});
    }
    added_.assign(folders_.size(), Amount{});
    own_.assign(folders_.size(), Amount{});
    plain_.assign(folders_.size(), Amount{});
  }

  [[nodiscard]] std::uint32_t commonFolder(std::uint32_t a, std::uint32_t b) const {
    while (folders_[a].depth > folders_[b].depth) a = folders_[a].parent;
    while (folders_[b].depth > folders_[a].depth) b = folders_[b].parent;
    while (a != b) {
      a = folders_[a].parent;
      b = folders_[b].parent;
    }
    return a;
  }

  void count() {
    FileMap<File> files;
    for (std::uint32_t f = 0; f < folders_.size(); ++f) {
      const unsigned char* block = ScanNodeAccess::leafBlock(*folders_[f].node);
      if (!hasSharedLeaves(block)) continue;
      for (const ScanLeaf& leaf : LeafRange(block)) {
        // A shared leaf not counted is a place whose writer counted the file
        // elsewhere (a gdu export): it adds nothing.
        if (!leaf.shared || !leaf.counted || leaf.kind == LeafKind::excluded) continue;
        const FileKey key{leaf.deviceID, leaf.fileID};
        const Amount size{leaf.allocatedSize, leaf.apparentSize, leaf.fileCount()};
        std::uint64_t links = leaf.linkCount;
        if (const auto gone = removed_.find(key); gone != removed_.end()) {
          links = remainingLinks(links, gone->second);
          // Its last link: an ordinary entry of its folder from now on.
          if (links == 1) {
            plain_[f] += size;
            continue;
          }
        }
        const auto [at, isNew] = files.findOrInsert(key);
        File& file = *at;
        if (isNew) {
          file.first = f;
        } else {
          added_[commonFolder(file.last, f)] -= size;
        }
        added_[f] += size;
        constexpr std::uint64_t kMost = ~std::uint32_t{0};
        file.links = std::max(file.links, static_cast<std::uint32_t>(std::min(links, kMost)));
        file.last = f;
        if (file.found != kMost) ++file.found;
        // Once its every link is found, a file is the own of the lowest
        // folder holding them all, and of the folders above.
        if (file.links > 0 && file.found == file.links) own_[commonFolder(file.first, f)] += size;
      }
    }
    for (std::uint32_t f = static_cast<std::uint32_t>(folders_.size()); f-- > 1;) {
      added_[folders_[f].parent] += added_[f];
      own_[folders_[f].parent] += own_[f];
      plain_[folders_[f].parent] += plain_[f];
    }
  }

  // Links left of a file that had `links` (0: unknown) when `removed` go.
  static std::uint64_t remainingLinks(std::uint64_t links, std::uint64_t removed) {
    if (links == 0) return 0;
    return links > removed ? links - removed : 1;
  }

  // The leaves of `block` with the removed links taken off their counts, a
  // file left with one link an ordinary leaf; no value when none of its
  // files lost a link.
  std::optional<LeafBlock> withoutRemovedLinks(const unsigned char* block) const {
    if (removed_.empty() || !hasSharedLeaves(block)) return std::nullopt;
    const LeafRange leaves(block);
    bool touched = false;
    for (const ScanLeaf& leaf : leaves) {
      if (leaf.shared && removed_.contains(FileKey{leaf.deviceID, leaf.fileID})) touched = true;
    }
    if (!touched) return std::nullopt;
    LeafBlockWriter writer;
    const OwnSizes own = ownSizes(block);
    writer.setOwnSizes(own.allocated, own.apparent);
    for (ScanLeaf leaf : leaves) {
      if (const auto gone = removed_.find(FileKey{leaf.deviceID, leaf.fileID}); leaf.shared && gone != removed_.end()) {
        leaf.linkCount = remainingLinks(leaf.linkCount, gone->second);
        if (leaf.linkCount == 1) {
          leaf.shared = false;
          leaf.deviceID = 0;
          leaf.fileID = 0;
          leaf.linkCount = 0;
        }
      }
      writer.add(leaf);
    }
    return writer.finish();
  }

  std::optional<ScanNode> apply() {
    // Children before their parents: a rebuilt folder is handed to its parent.
    std::vector<std::vector<std::pair<std::uint32_t, ScanNode>>> rebuiltChildren(folders_.size());
    std::vector<char> below(folders_.size(), 0);
    std::optional<ScanNode> newRoot;
    for (std::uint32_t f = static_cast<std::uint32_t>(folders_.size()); f-- > 0;) {
      const Folder& folder = folders_[f];
      ScanNode& node = *folder.node;
      std::optional<LeafBlock> leaves = withoutRemovedLinks(ScanNodeAccess::leafBlock(node));
      const bool hasShared = hasSharedLeaves(leaves ? leaves->get() : ScanNodeAccess::leafBlock(node));
      const bool sharedBelow = hasShared || below[f] != 0;
      if (f > 0 && sharedBelow) below[folder.parent] = 1;

      const Amount& s = added_[f];
      const LinkSums links{.bytes = s.bytes,
                           .apparent = s.apparent,
                           .files = s.files,
                           .sharedBytes = minus(s.bytes, own_[f].bytes),
                           .sharedApparent = minus(s.apparent, own_[f].apparent)};
      const LinkSums old = sumsHoldLinks_ ? links : ScanNodeAccess::links(node);
      const Amount& plain = plain_[f];
      const std::int64_t size = plus(plus(minus(node.size(), old.bytes), plain.bytes), links.bytes);
      const std::int64_t files = plus(plus(minus(node.fileCount(), old.files), plain.files), links.files);
      const std::int64_t apparent =
          plus(plus(minus(node.apparentSize(), old.apparent), plain.apparent), links.apparent);

      auto& replacements = rebuiltChildren[f];
      const bool same = replacements.empty() && !leaves && links == ScanNodeAccess::links(node) &&
                        size == node.size() && files == node.fileCount() && apparent == node.apparentSize() &&
                        sharedBelow == ScanNodeAccess::hasSharedBelow(node);
      if (same) continue;
      if (folder.unique) {
        const std::span<ScanNode> children = ScanNodeAccess::mutableChildren(node);
        for (auto& [slot, child] : replacements) children[slot] = std::move(child);
        replacements.clear();
        ScanNodeAccess::setSums(node, size, files, apparent, links, sharedBelow);
        if (leaves) ScanNodeAccess::setLeaves(node, std::move(*leaves));
        continue;
      }
      ScanNodeAccess::Contents contents = ScanNodeAccess::contentsOf(node);
      for (auto& [slot, child] : replacements) contents.children[slot] = std::move(child);
      replacements.clear();
      contents.size = size;
      contents.fileCount = files;
      contents.apparentSize = apparent;
      contents.links = links;
      contents.sharedBelow = sharedBelow;
      if (leaves) contents.leaves = std::move(*leaves);
      ScanNode rebuilt = ScanNodeAccess::withContents(node, std::move(contents));
      if (f == 0) {
        newRoot = std::move(rebuilt);
      } else {
        rebuiltChildren[folder.parent].emplace_back(folder.slot, std::move(rebuilt));
      }
    }
    return newRoot;
  }

  const RemovedLinks& removed_;
  const bool sumsHoldLinks_;
  std::vector<Folder> folders_;  // preorder
  std::vector<Amount> added_;    // per folder: what its shared files add, each once
  std::vector<Amount> own_;      // per folder: of that, the files whose every link it holds
  std::vector<Amount> plain_;    // per folder: files left with one link by an edit, now ordinary
};

}  // namespace

Growth settleNewTree(ScanNode& root, SumsHold sums, unsigned threads) {
  if (!markSharedBelow(root)) return {};
  if (!root.countsEveryInode()) return sums == SumsHold::everything ? Growth{} : OneOwner(threads).settle(root);
  const std::int64_t bytes = root.size();
  const std::int64_t files = root.fileCount();
  const std::int64_t apparent = root.apparentSize();
  const RemovedLinks none;
  EveryInode(none, sums == SumsHold::everything).settle(root, /*inPlace=*/true);
  return Growth{root.size() - bytes, root.fileCount() - files, root.apparentSize() - apparent};
}

ScanNode settleEditedTree(const ScanNode& root, const RemovedLinks& removed) {
  ScanNode copy = root;
  if (!ScanNodeAccess::hasSharedBelow(copy)) return copy;
  std::optional<ScanNode> settled = EveryInode(removed, /*sumsHoldLinks=*/false).settle(copy, /*inPlace=*/false);
  return settled ? std::move(*settled) : copy;
}

}  // namespace OstrelCore::detail
