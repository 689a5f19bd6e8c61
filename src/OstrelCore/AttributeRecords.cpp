/*
 * Walks a getattrlistbulk buffer record by record. Each record's length and masks come from its
 * fixed part, and the attributes the masks announce are then read in layout order through one
 * cursor. Entries are appended with names as views into the buffer, so the buffer must outlive
 * them. Decoding stops after `count` records, or at the first record whose length cannot be used.
 */
#include "AttributeRecords.h"

#include <string_view>

#include "Unaligned.h"

namespace OstrelCore::AttributeRecords {

namespace {

using detail::readAt;

// Any object type other than the three listed maps to EntryKind::other.
EntryKind kindOf(std::uint32_t objectType) {
  switch (objectType) {
    case kRegularType:
      return EntryKind::file;
    case kDirectoryType:
      return EntryKind::directory;
    case kSymlinkType:
      return EntryKind::symlink;
    default:
      return EntryKind::other;
  }
}

}  // namespace

std::size_t parseAttributeRecords(std::span<const unsigned char> buffer, std::uint32_t count,
                                  std::vector<RawEntry>& out) {
  const unsigned char* const base = buffer.data();
  const std::size_t size = buffer.size();
  std::size_t start = 0;
  std::size_t decoded = 0;

  for (; decoded < count; ++decoded) {
    // start never exceeds size: it only grows by a length already checked against size - start, so
    // this subtraction cannot wrap.
    if (size - start < 4) break;
    const std::uint32_t length = readAt<std::uint32_t>(base + start);
    // Compare lengths rather than add to `start`, so nothing can overflow.
    if (length < kFixedPartSize || length > size - start) break;

    const unsigned char* const record = base + start;
    const std::uint32_t common = readAt<std::uint32_t>(record + 4);
    const std::uint32_t file = readAt<std::uint32_t>(record + 16);

    // Every attribute must lie inside its record; one that does not is absent.
    std::size_t cursor = kFixedPartSize;
    // An absent attribute does not move the cursor. One that does not fit still moves it, so every
    // later attribute is missing too. With length 36 and every bit set, the name reference (24–32)
    // and the device (32–36) fit; the type, file id and allocated size do not.
    auto take = [&](std::uint32_t mask, std::uint32_t bit, std::size_t width) -> const unsigned char* {
      if ((mask & bit) == 0) return nullptr;
      const std::size_t at = cursor;
      cursor += width;
      return cursor <= length ? record + at : nullptr;
    };

    RawEntry entry{.name = {}, .kind = EntryKind::other, .fileID = 0, .deviceID = 0, .allocatedSize = 0};

    if (const unsigned char* reference = take(common, kNameAttribute, 8)) {
      // The offset counts from the reference itself; the length includes the
      // terminating NUL. The name may lie anywhere in the buffer.
      const std::int64_t offset = readAt<std::int32_t>(reference);
      const std::uint32_t nameLength = readAt<std::uint32_t>(reference + 4);
      // Computed in 64 bits, so an offset such as INT32_MIN gives a negative position that the
      // check rejects rather than wrapping. Adding a 32-bit length to this position cannot
      // overflow the unsigned 64-bit sum.
      const std::int64_t position = static_cast<std::int64_t>(reference - base) + offset;
      if (nameLength >= 2 && position >= 0 && static_cast<std::uint64_t>(position) + nameLength <= size) {
        entry.name = std::string_view(reinterpret_cast<const char*>(base + position), nameLength - 1);
      }
    }
    if (const unsigned char* device = take(common, kDeviceAttribute, 4)) {
      entry.deviceID = readAt<std::uint32_t>(device);
    }
    if (const unsigned char* type = take(common, kObjectTypeAttribute, 4)) {
      entry.kind = kindOf(readAt<std::uint32_t>(type));
    }
    if (const unsigned char* fileID = take(common, kFileIDAttribute, 8)) {
      entry.fileID = readAt<std::uint64_t>(fileID);
    }
    if (const unsigned char* allocated = take(file, kAllocSizeAttribute, 8)) {
      const std::int64_t bytes = readAt<std::int64_t>(allocated);
      entry.allocatedSize = bytes > 0 ? bytes : 0;
    }

    out.push_back(entry);
    start += length;
  }
  return decoded;
}

}  // namespace OstrelCore::AttributeRecords
