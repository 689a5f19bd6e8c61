#include "OstrelCore/InodeTracker.h"

#include <memory>
#include <vector>

namespace OstrelCore {

namespace {

// Mixes both halves of the key so that consecutive inode numbers spread over
// shards and slots (splitmix64 finalizer).
std::uint64_t mix(std::uint64_t device, std::uint64_t inode) {
  std::uint64_t x = inode ^ (device * 0x9E3779B97F4A7C15ULL);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

}  // namespace

// One shard: an open-addressing hash set of (device, inode) pairs with linear
// probing, kept at most half full. The pair (0, 0) marks an empty slot, so it
// is remembered by a flag of its own.
struct InodeTracker::Shard {
  struct Slot {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  std::mutex mutex;
  std::vector<Slot> slots;  // guarded by mutex; size is zero or a power of two
  std::size_t used = 0;     // guarded by mutex
  bool hasZero = false;     // guarded by mutex

  bool insert(std::uint64_t device, std::uint64_t inode, std::uint64_t hash) {
    if (device == 0 && inode == 0) {
      bool fresh = !hasZero;
      hasZero = true;
      return fresh;
    }
    if ((used + 1) * 2 > slots.size()) grow();
    std::size_t mask = slots.size() - 1;
    for (std::size_t i = (hash >> 6) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.device == device && slot.inode == inode) return false;
      if (slot.device == 0 && slot.inode == 0) {
        slot = {device, inode};
        ++used;
        return true;
      }
    }
  }

  void grow() {
    std::vector<Slot> old(slots.empty() ? 64 : slots.size() * 2);
    old.swap(slots);
    std::size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
      if (s.device == 0 && s.inode == 0) continue;
      std::size_t i = (mix(s.device, s.inode) >> 6) & mask;
      while (slots[i].device != 0 || slots[i].inode != 0) i = (i + 1) & mask;
      slots[i] = s;
    }
  }
};

InodeTracker::InodeTracker() {
  for (Shard*& shard : shards_) shard = new Shard;
}

InodeTracker::~InodeTracker() {
  for (Shard* shard : shards_) delete shard;
}

bool InodeTracker::registerFile(std::uint64_t deviceID, std::uint64_t fileID) {
  std::uint64_t hash = mix(deviceID, fileID);
  Shard& shard = *shards_[hash & (kShardCount - 1)];
  std::lock_guard lock(shard.mutex);
  return shard.insert(deviceID, fileID, hash);
}

std::size_t InodeTracker::count() const {
  std::size_t total = 0;
  for (Shard* shard : shards_) {
    std::lock_guard lock(shard->mutex);
    total += shard->used + (shard->hasZero ? 1 : 0);
  }
  return total;
}

}  // namespace OstrelCore
