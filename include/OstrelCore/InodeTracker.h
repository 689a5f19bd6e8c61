#pragma once

// InodeTracker remembers which (device, inode) pairs a scan has counted, so a
// file with several hard links is counted once. One tracker serves all threads
// of a scan; under any concurrency exactly one registration of a pair returns
// true. The set is split into shards, each behind its own lock, so threads
// registering different files rarely wait for each other.

#include <array>
#include <cstdint>
#include <memory>

namespace OstrelCore {

class InodeTracker {
 public:
  InodeTracker();
  ~InodeTracker();  // out of line, where Shard is complete
  InodeTracker(const InodeTracker&) = delete;
  InodeTracker& operator=(const InodeTracker&) = delete;

  /// Registers the pair; true when it was new (the caller then counts the file),
  /// false when it was seen before. Thread-safe. (`register` is a keyword.)
  [[nodiscard]] bool registerFile(std::uint64_t deviceID, std::uint64_t fileID);

  /// Number of distinct pairs registered so far.
  [[nodiscard]] std::size_t count() const;

 private:
  struct Shard;
  // The low kShardBits bits of a pair's hash choose its shard.
  static constexpr unsigned kShardBits = 6;
  static constexpr std::size_t kShardCount = std::size_t{1} << kShardBits;
  std::array<std::unique_ptr<Shard>, kShardCount> shards_;
};

}  // namespace OstrelCore
