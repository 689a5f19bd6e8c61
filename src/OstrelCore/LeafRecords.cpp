/*
 * Encodes the leaves of one folder into a compact byte block and decodes it again.
 * LeafBlockWriter::add appends each leaf's record to records_, and finish() prepends the header,
 * whose count and shared bit are known only then, in one exact-size allocation.
 * LeafRange::Iterator decodes one record at a time after the header; each modification time is a
 * delta from the previous record's, so records are read in order. checkedBlockSize checks every
 * length of untrusted bytes against the space left.
 */
#include "LeafRecords.h"

#include <cassert>
#include <cstring>
#include <limits>

#include "UTF8.h"

// Blocks are written by this file only, so decoding trusts them: it checks
// nothing that the writer guarantees.

namespace OstrelCore {

namespace {

// Record flag bits; bit 7 is never set, and checkedBlockSize rejects a record that has it.
constexpr unsigned kKindMask = 0x03;
constexpr unsigned kInBlocks = 0x04;
constexpr unsigned kHasLinks = 0x08;
constexpr unsigned kCounted = 0x10;
constexpr unsigned kHasUTF8 = 0x20;
constexpr unsigned kUnreadable = 0x40;

constexpr unsigned kHeaderOwnSizes = 0x01;
constexpr unsigned kHeaderShared = 0x02;

constexpr std::uint64_t kBlockUnit = 512;

// LEB128: seven bits per byte, lowest first, high bit set on every byte but the last; 300 becomes
// 0xAC 0x02.
void putVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Reads one varint and moves `at` past it; there is no end bound, so it relies on the writer's
// output.
std::uint64_t getVarint(const unsigned char*& at) noexcept {
  std::uint64_t value = 0;
  unsigned shift = 0;
  for (;;) {
    const unsigned char byte = *at++;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return value;
    shift += 7;
  }
}

std::uint64_t zigzag(std::int64_t value) noexcept {
  return (static_cast<std::uint64_t>(value) << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0);
}

std::int64_t unzigzag(std::uint64_t value) noexcept {
  return static_cast<std::int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

std::uint64_t nonNegative(std::int64_t value) noexcept {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

std::int64_t toInt64(std::uint64_t value) noexcept {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(value > kMax ? kMax : value);
}

bool isValidUTF8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::ptrdiff_t length = UTF8::sequenceAt(bytes, i);
    if (length < 0) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

// Reads the header; returns the first record.
const unsigned char* readHeader(const unsigned char* block, std::uint64_t& count,
                                detail::OwnSizes* own) noexcept {
  const unsigned char* at = block;
  count = getVarint(at);
  const unsigned flags = *at++;
  // The own sizes are read even when `own` is null, since the records start after them.
  if ((flags & kHeaderOwnSizes) != 0) {
    const std::int64_t allocated = toInt64(getVarint(at));
    const std::int64_t apparent = toInt64(getVarint(at));
    if (own != nullptr) *own = detail::OwnSizes{allocated, apparent};
  }
  return at;
}

}  // namespace

LeafRange::Iterator::Iterator(const unsigned char* at, std::uint64_t count) : at_(at), remaining_(count) {
  // Decodes the first record at once; with count 0 nothing is read.
  if (remaining_ > 0) decode();
}

LeafRange::Iterator& LeafRange::Iterator::operator++() {
  assert(remaining_ > 0);
  // Past the last leaf nothing is decoded, since at_ then points at the block's end and reading
  // there would overrun it.
  if (--remaining_ > 0) decode();
  return *this;
}

void LeafRange::Iterator::decode() {
  const unsigned char* at = at_;
  record_ = at;
  const unsigned flags = *at++;
  // Kept before the reset because this record's time is a delta from it.
  const std::int64_t previousTime = leaf_.modificationTime;
  // Resetting clears the optional fields (links, exclusion) that a previous record may have set.
  leaf_ = ScanLeaf{};
  leaf_.kind = static_cast<LeafKind>(flags & kKindMask);
  leaf_.counted = (flags & kCounted) != 0;
  leaf_.unreadable = (flags & kUnreadable) != 0;

  const auto nameLength = static_cast<std::size_t>(getVarint(at));
  // The names point into the block, so they stay valid only while the block does.
  leaf_.rawName = std::string_view(reinterpret_cast<const char*>(at), nameLength);
  at += nameLength;
  leaf_.name = leaf_.rawName;
  if ((flags & kHasUTF8) != 0) {
    const auto length = static_cast<std::size_t>(getVarint(at));
    leaf_.name = std::string_view(reinterpret_cast<const char*>(at), length);
    at += length;
  }

  const std::uint64_t allocated = getVarint(at);
  // The writer divided a size of at most INT64_MAX, so multiplying back stays in range.
  leaf_.allocatedSize = toInt64((flags & kInBlocks) != 0 ? allocated * kBlockUnit : allocated);
  leaf_.apparentSize = toInt64(getVarint(at));
  // Adds in unsigned arithmetic so the delta wraps exactly as the writer formed it, without signed
  // overflow.
  leaf_.modificationTime = static_cast<std::int64_t>(static_cast<std::uint64_t>(previousTime) +
                                                     static_cast<std::uint64_t>(unzigzag(getVarint(at))));
  if (leaf_.kind == LeafKind::excluded) leaf_.exclusion = static_cast<Exclusion>(getVarint(at));
  if ((flags & kHasLinks) != 0) {
    leaf_.shared = true;
    leaf_.deviceID = getVarint(at);
    leaf_.fileID = getVarint(at);
    leaf_.linkCount = getVarint(at);
  }
  at_ = at;
}

LeafRange::Iterator LeafRange::begin() const {
  if (block_ == nullptr) return {};
  std::uint64_t count = 0;
  const unsigned char* first = readHeader(block_, count, nullptr);
  return Iterator(first, count);
}

std::size_t LeafRange::size() const noexcept {
  if (block_ == nullptr) return 0;
  const unsigned char* at = block_;
  return static_cast<std::size_t>(getVarint(at));
}

namespace detail {

void LeafBlockWriter::add(const ScanLeaf& leaf) {
  const std::uint64_t allocated = nonNegative(leaf.allocatedSize);
  unsigned flags = static_cast<unsigned>(leaf.kind) & kKindMask;
  // Any multiple of 512, 0 included, is stored in units: 4096 becomes 8, one byte instead of two.
  if (allocated % kBlockUnit == 0) flags |= kInBlocks;
  if (leaf.shared) flags |= kHasLinks;
  if (leaf.counted) flags |= kCounted;
  if (leaf.unreadable) flags |= kUnreadable;
  const bool valid = isValidUTF8(leaf.rawName);
  // Only an ill-formed raw name gets a second, repaired name; a valid one serves as both.
  if (!valid) flags |= kHasUTF8;

  records_.push_back(static_cast<char>(flags));
  putVarint(records_, leaf.rawName.size());
  records_.append(leaf.rawName);
  if (!valid) {
    // lossy_ is a member so its storage is reused from leaf to leaf.
    lossy_ = lossyUTF8(leaf.rawName);
    putVarint(records_, lossy_.size());
    records_.append(lossy_);
  }
  putVarint(records_, (flags & kInBlocks) != 0 ? allocated / kBlockUnit : allocated);
  putVarint(records_, nonNegative(leaf.apparentSize));
  putVarint(records_, zigzag(static_cast<std::int64_t>(static_cast<std::uint64_t>(leaf.modificationTime) -
                                                       static_cast<std::uint64_t>(lastTime_))));
  lastTime_ = leaf.modificationTime;
  if (leaf.kind == LeafKind::excluded) putVarint(records_, static_cast<std::uint64_t>(leaf.exclusion));
  if (leaf.shared) {
    shared_ = true;
    putVarint(records_, leaf.deviceID);
    putVarint(records_, leaf.fileID);
    putVarint(records_, leaf.linkCount);
  }
  ++count_;
}

void LeafBlockWriter::setOwnSizes(std::int64_t allocated, std::int64_t apparent) {
  ownAllocated_ = allocated < 0 ? 0 : allocated;
  ownApparent_ = apparent < 0 ? 0 : apparent;
}

LeafBlock LeafBlockWriter::finish() {
  // A folder with no leaves but own sizes still gets a block holding just the header.
  const bool hasOwn = ownAllocated_ != 0 || ownApparent_ != 0;
  LeafBlock block;
  if (count_ > 0 || hasOwn) {
    std::string header;
    putVarint(header, count_);
    header.push_back(static_cast<char>((hasOwn ? kHeaderOwnSizes : 0) | (shared_ ? kHeaderShared : 0)));
    if (hasOwn) {
      putVarint(header, static_cast<std::uint64_t>(ownAllocated_));
      putVarint(header, static_cast<std::uint64_t>(ownApparent_));
    }
    block.reset(new unsigned char[header.size() + records_.size()]);
    std::memcpy(block.get(), header.data(), header.size());
    if (!records_.empty()) std::memcpy(block.get() + header.size(), records_.data(), records_.size());
  }
  // Resetting lastTime_ makes the next block's first delta count from 0, as the layout specifies.
  records_.clear();
  count_ = 0;
  shared_ = false;
  lastTime_ = 0;
  ownAllocated_ = 0;
  ownApparent_ = 0;
  return block;
}

OwnSizes ownSizes(const unsigned char* block) noexcept {
  OwnSizes own;
  if (block == nullptr) return own;
  std::uint64_t count = 0;
  readHeader(block, count, &own);
  return own;
}

bool hasSharedLeaves(const unsigned char* block) noexcept {
  if (block == nullptr) return false;
  const unsigned char* at = block;
  getVarint(at);
  // Skips the count varint to reach the header flag byte.
  return (*at & kHeaderShared) != 0;
}

std::size_t blockSize(const unsigned char* block) noexcept {
  if (block == nullptr) return 0;
  LeafRange range(block);
  LeafRange::Iterator it = range.begin();
  const unsigned char* end = nullptr;
  // Records vary in length, so the end is found by decoding each one; with none, the block ends
  // after the header.
  if (range.empty()) {
    std::uint64_t count = 0;
    end = readHeader(block, count, nullptr);
  } else {
    for (; it != range.end(); ++it) end = LeafRecordAccess::nextRecord(it);
  }
  return static_cast<std::size_t>(end - block);
}

std::size_t checkedBlockSize(const unsigned char* block, std::size_t available) noexcept {
  if (block == nullptr) return 0;
  const unsigned char* at = block;
  const unsigned char* const end = block + available;
  // A varint of at most ten bytes, all within the block.
  auto varint = [&](std::uint64_t& value) {
    value = 0;
    // Ten bytes cover 64 bits; a longer run of continuation bytes is rejected.
    for (unsigned shift = 0; shift < 70; shift += 7) {
      if (at == end) return false;
      const unsigned char byte = *at++;
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return true;
    }
    return false;
  };
  auto skip = [&](std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(end - at)) return false;
    at += length;
    return true;
  };
  std::uint64_t count = 0;
  std::uint64_t value = 0;
  if (!varint(count) || at == end) return 0;
  const unsigned header = *at++;
  if ((header & ~(kHeaderOwnSizes | kHeaderShared)) != 0) return 0;
  if ((header & kHeaderOwnSizes) != 0 && !(varint(value) && varint(value))) return 0;
  // Every record takes at least five bytes, so a count beyond that is false.
  if (count > static_cast<std::uint64_t>(end - at) / 5) return 0;
  // The five bytes are the flags byte and the name length, allocated, apparent and time varints;
  // with 23 bytes left after the header, a count above 4 is rejected before any record is read.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at == end) return 0;
    const unsigned flags = *at++;
    // Bit 7 is never written, and a kind above excluded is not a LeafKind.
    if ((flags & 0x80) != 0 || (flags & kKindMask) > static_cast<unsigned>(LeafKind::excluded)) return 0;
    if (!varint(value) || !skip(value)) return 0;
    if ((flags & kHasUTF8) != 0 && !(varint(value) && skip(value))) return 0;
    // Allocated, apparent and time delta are checked only as varints; any value of them decodes.
    if (!varint(value) || !varint(value) || !varint(value)) return 0;
    if ((flags & kKindMask) == static_cast<unsigned>(LeafKind::excluded) &&
        !(varint(value) && value <= static_cast<std::uint64_t>(Exclusion::other))) {
      return 0;
    }
    if ((flags & kHasLinks) != 0 && !(varint(value) && varint(value) && varint(value))) return 0;
  }
  // A well-formed block takes at least two bytes, so 0 cannot be mistaken for a size.
  return static_cast<std::size_t>(at - block);
}

const unsigned char* LeafRecordAccess::nextRecord(const LeafRange::Iterator& at) noexcept { return at.at_; }

void LeafRecordAccess::setCounted(const LeafRange::Iterator& at, bool counted) noexcept {
  // record_ points at the flags byte, so flipping the counted bit changes no length and leaves
  // every later record in place.
  auto* flags = const_cast<unsigned char*>(at.record_);
  *flags = static_cast<unsigned char>(counted ? (*flags | kCounted) : (*flags & ~kCounted));
}

}  // namespace detail

}  // namespace OstrelCore
