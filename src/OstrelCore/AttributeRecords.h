#pragma once

// Decoder of the packed records that getattrlistbulk writes when asked for the
// attributes the bulk reader uses: the returned-attributes set, the name, the
// device id, the object type, the file id and the allocated size. It is plain
// byte handling with no system call, so it builds and is tested everywhere.
//
// Record layout (host byte order, fields packed without gaps, 64-bit values
// not necessarily aligned):
//
//   0   record length                      u32   always
//   4   returned common attributes         u32   always
//   8   returned volume attributes         u32   always (unused)
//   12  returned directory attributes      u32   always (unused)
//   16  returned file attributes           u32   always
//   20  returned fork attributes           u32   always (unused)
//   24… name reference: offset i32, length u32     common has kNameAttribute
//       device id                          u32   common has kDeviceAttribute
//       object type                        u32   common has kObjectTypeAttribute
//       file id                            u64   common has kFileIDAttribute
//       allocated size                     i64   file has kAllocSizeAttribute
//
// The decoder never reads outside `buffer`, whatever its bytes:
// - A record length of 0 ends the batch.
// - A record shorter than its 24-byte fixed part, or one that runs past the
//   end of the buffer, also ends the batch: its fields and the start of the
//   next record cannot be trusted.
// - A length that is not a multiple of 4 or 8 is accepted; all reads are
//   byte-wise.
// - An attribute that the mask announces but that does not fit inside its
//   record is treated as missing and gets its default.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "OstrelCore/BulkDirectoryReader.h"

namespace OstrelCore::AttributeRecords {

inline constexpr std::uint32_t kNameAttribute = 0x1;              // ATTR_CMN_NAME
inline constexpr std::uint32_t kDeviceAttribute = 0x2;            // ATTR_CMN_DEVID
inline constexpr std::uint32_t kObjectTypeAttribute = 0x8;        // ATTR_CMN_OBJTYPE
inline constexpr std::uint32_t kFileIDAttribute = 0x2000000;      // ATTR_CMN_FILEID
inline constexpr std::uint32_t kReturnedAttributes = 0x80000000;  // ATTR_CMN_RETURNED_ATTRS
inline constexpr std::uint32_t kAllocSizeAttribute = 0x4;         // ATTR_FILE_ALLOCSIZE

// Object types (enum vtype).
inline constexpr std::uint32_t kRegularType = 1;    // VREG
inline constexpr std::uint32_t kDirectoryType = 2;  // VDIR
inline constexpr std::uint32_t kSymlinkType = 5;    // VLNK

/// Size of the fixed part of every record: the length and the five masks.
inline constexpr std::size_t kFixedPartSize = 24;

/// Decodes at most `count` records from the start of `buffer` and appends them
/// to `out` in buffer order. Each name is the raw bytes of the name (without
/// its NUL), a view into `buffer`; it is empty when the record has no usable
/// name reference. A missing device id, file id or allocated size is 0, a
/// missing object type gives EntryKind::other, and an allocated size of 0 or
/// less gives 0. Returns the number of records appended.
std::size_t parseAttributeRecords(std::span<const unsigned char> buffer, std::uint32_t count,
                                  std::vector<RawEntry>& out);

}  // namespace OstrelCore::AttributeRecords
