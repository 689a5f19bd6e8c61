#include "OstrelCore/InodeTracker.h"

#include <memory>
#include <vector>

#include "OstrelCore/Mutex.h"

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

  Mutex mutex;
  std::vector<Slot> slots OSTREL_GUARDED_BY(mutex);  // size is zero or a power of two
  std::size_t used OSTREL_GUARDED_BY(mutex) = 0;
  bool hasZero OSTREL_GUARDED_BY(mutex) = false;

  // The low kShardBits bits of `hash` chose this shard, so within it they are
  // all alike: the probe starts at the bits above them, which still differ.
  bool insert(std::uint64_t device, std::uint64_t inode, std::uint64_t hash) OSTREL_REQUIRES(mutex) {
    if (device == 0 && inode == 0) {
      bool fresh = !hasZero;
      hasZero = true;
      return fresh;
    }
    if ((used + 1) * 2 > slots.size()) grow();
    std::size_t mask = slots.size() - 1;
    for (std::size_t i = (hash >> kShardBits) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.device == device && slot.inode == inode) return false;
      if (slot.device == 0 && slot.inode == 0) {
        slot = {device, inode};
        ++used;
        return true;
      }
    }
  }

  void grow() OSTREL_REQUIRES(mutex) {
    std::vector<Slot> old(slots.empty() ? 64 : slots.size() * 2);
    old.swap(slots);
    std::size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
      if (s.device == 0 && s.inode == 0) continue;
      std::size_t i = (mix(s.device, s.inode) >> kShardBits) & mask;  // as in insert()
      while (slots[i].device != 0 || slots[i].inode != 0) i = (i + 1) & mask;
      slots[i] = s;
    }
  }
};

InodeTracker::InodeTracker() {
  for (std::unique_ptr<Shard>& shard : shards_) shard = std::make_unique<Shard>();
}

InodeTracker::~InodeTracker() = default;

bool InodeTracker::registerFile(std::uint64_t deviceID, std::uint64_t fileID) {
  std::uint64_t hash = mix(deviceID, fileID);
  Shard& shard = *shards_[hash & (kShardCount - 1)];
  MutexLock lock(shard.mutex);
  return shard.insert(deviceID, fileID, hash);
}

std::size_t InodeTracker::count() const {
  std::size_t total = 0;
  for (const std::unique_ptr<Shard>& shard : shards_) {
    MutexLock lock(shard->mutex);
    total += shard->used + (shard->hasZero ? 1 : 0);
  }
  return total;
}

}  // namespace OstrelCore
