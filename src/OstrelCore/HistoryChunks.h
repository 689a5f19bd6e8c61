#pragma once

// What a history stores of a scan beyond its rows: the checksum that finds
// damage, and the leaf blocks of its folders as compressed chunks. The
// history's own; one thread at a time.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HistoryDatabase.h"
#include "LeafRecords.h"
#include "OstrelCore/ScanHistory.h"

namespace OstrelCore::detail {

// Leaf blocks are gathered into chunks of about this many bytes before
// compression: large enough to compress well, small enough to stay cheap.
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// zlib never expands data by more than this factor when it compresses.
inline constexpr std::uint64_t kMaxInflation = 1032;

// A 64-bit checksum of what a scan stored, to find damage that SQLite does
// not see (it keeps no checksums): a flipped bit in a size, a name or a
// chunk would otherwise load as a different tree. Words go in through the
// round of XXH64: for a fixed state each step maps words one to one, and for
// a fixed word states, so a change confined to one word always changes the
// sum. It finds accidents only: whoever rewrites a store on purpose can
// write its checksum too.
class Checksum {
 public:
  void add(std::int64_t value) noexcept { mix(static_cast<std::uint64_t>(value)); }
  void add(std::string_view bytes) noexcept {
    mix(bytes.size());
    for (; bytes.size() >= 8; bytes.remove_prefix(8)) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data(), 8);
      mix(word);
    }
    std::uint64_t tail = 0;
    if (!bytes.empty()) std::memcpy(&tail, bytes.data(), bytes.size());
    mix(tail);
  }
  /// The sum, as SQLite keeps it.
  [[nodiscard]] std::int64_t value() const noexcept {
    // XXH64's avalanche, so that every bit of the state moves the result.
    std::uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 29;
    h *= 0x165667B19E3779F9ULL;
    h ^= h >> 32;
    return static_cast<std::int64_t>(h);
  }

 private:
  void mix(std::uint64_t word) noexcept {
    state_ += word * 0xC2B2AE3D27D4EB4FULL;
    state_ = (state_ << 31) | (state_ >> 33);
    state_ *= 0x9E3779B185EBCA87ULL;
  }
  std::uint64_t state_ = 0x27D4EB2F165667C5ULL;
};

// The columns of a folder's row, in the order of the checksum.
inline void addFolder(Checksum& sum, std::int64_t id, std::int64_t parent, std::int64_t listingIndex,
                      std::string_view name, std::int64_t size, std::int64_t apparentSize, std::int64_t files,
                      std::int64_t items, std::int64_t mtime, std::int64_t flags) {
  for (const std::int64_t value : {id, parent, listingIndex}) sum.add(value);
  sum.add(name);
  for (const std::int64_t value : {size, apparentSize, files, items, mtime, flags}) sum.add(value);
}

// The checksum of all that a scan stored, made of the sums of its parts.
inline std::int64_t scanChecksum(const Checksum& row, const Checksum& folders, const Checksum& chunks) {
  Checksum whole;
  for (const Checksum* part : {&row, &folders, &chunks}) whole.add(part->value());
  return whole.value();
}

// Where a folder's leaf blocks go: one stream, compressed a chunk at a time.
// A chunk ends only after a whole block, so a reader inflates one chunk at a
// time and never needs the whole stream.
class ChunkWriter {
 public:
  ChunkWriter(ScanHistory::Database& database, std::int64_t scan)
      : insert_(database, "INSERT INTO leaf_chunks(scan, chunk, raw_size, data) VALUES(?, ?, ?, ?)"),
        scan_(scan) {}

  void add(const unsigned char* block, std::size_t size) {
    raw_.append(reinterpret_cast<const char*>(block), size);
    if (raw_.size() >= kChunkBytes) flush();
  }

  void flush() {
    if (raw_.empty()) return;
    uLongf length = compressBound(static_cast<uLong>(raw_.size()));
    packed_.resize(length);
    if (compress2(reinterpret_cast<Bytef*>(packed_.data()), &length,
                  reinterpret_cast<const Bytef*>(raw_.data()), static_cast<uLong>(raw_.size()), 1) != Z_OK) {
      throw HistoryError("cannot compress the files of a scan");
    }
    const std::string_view packed(packed_.data(), length);
    sum_.add(chunk_);
    sum_.add(static_cast<std::int64_t>(raw_.size()));
    sum_.add(packed);
    insert_.bind(1, scan_)
        .bind(2, chunk_++)
        .bind(3, static_cast<std::int64_t>(raw_.size()))
        .bindBlob(4, packed);
    insert_.step();
    insert_.reset();
    raw_.clear();
  }

  /// The sum of the chunks written so far.
  [[nodiscard]] const Checksum& sum() const noexcept { return sum_; }

 private:
  ScanHistory::Database::Statement insert_;
  Checksum sum_;
  std::int64_t scan_;
  std::int64_t chunk_ = 0;
  std::string raw_;
  std::string packed_;
};

// The leaf blocks of a scan, one chunk at a time: a chunk holds whole blocks,
// in folder order, so one buffer of a chunk's size serves them all. Damage is
// a HistoryError that starts with `damaged`.
class ChunkReader {
 public:
  ChunkReader(const ScanHistory::Database& db, std::int64_t scan, std::string damaged)
      : chunks_(db, "SELECT raw_size, data, chunk FROM leaf_chunks WHERE scan = ? ORDER BY chunk"),
        damaged_(std::move(damaged)) {
    chunks_.bind(1, scan);
  }

  /// The leaf block of `folder`, the next in the stream.
  detail::LeafBlock next(std::int64_t folder) {
    if (at_ == chunk_.size()) inflateNext(folder);
    const unsigned char* at = chunk_.data() + at_;
    const std::size_t size = detail::checkedBlockSize(at, chunk_.size() - at_);
    if (size == 0) fail("the files of folder " + std::to_string(folder) + " cannot be read");
    detail::LeafBlock block(new unsigned char[size]);
    std::memcpy(block.get(), at, size);
    at_ += size;
    return block;
  }

  /// Whether every block has been taken, and no chunk is left over.
  [[nodiscard]] bool atEnd() { return at_ == chunk_.size() && !chunks_.step(); }

  /// The sum of the chunks read so far.
  [[nodiscard]] const Checksum& sum() const noexcept { return sum_; }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw HistoryError(damaged_ + what); }

  void inflateNext(std::int64_t folder) {
    if (!chunks_.step()) fail("the files of folder " + std::to_string(folder) + " are missing");
    const std::string_view packed = chunks_.bytes(1);
    const std::int64_t raw = chunks_.integer(0);
    sum_.add(chunks_.integer(2));
    sum_.add(raw);
    sum_.add(packed);
    if (raw <= 0 || static_cast<std::uint64_t>(raw) > packed.size() * kMaxInflation + 64) {
      fail("a chunk of files has a false size");
    }
    chunk_.resize(static_cast<std::size_t>(raw));
    uLongf length = static_cast<uLongf>(raw);
    if (uncompress(chunk_.data(), &length, reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        length != static_cast<uLongf>(raw)) {
      fail("a chunk of files cannot be read");
    }
    at_ = 0;
  }

  ScanHistory::Database::Statement chunks_;
  std::string damaged_;
  Checksum sum_;
  std::vector<unsigned char> chunk_;
  std::size_t at_ = 0;
};

}  // namespace OstrelCore::detail
