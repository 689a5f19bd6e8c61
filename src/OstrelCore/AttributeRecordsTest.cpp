/*
 * Builds getattrlistbulk-style buffers byte by byte from RecordFields, with knobs that break
 * lengths, masks and name references, and checks what parseAttributeRecords makes of them. A
 * table-driven test converts the decoded entries to BulkEntry with lossyUTF8 and compares them
 * with expected values. Two more tests cover buffers too short to hold a length, and random bytes
 * shaped to reach the name and attribute paths, checking that every returned name lies inside the
 * buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "AttributeRecords.h"
#include "UTF8.h"

namespace OstrelCore {
namespace {

using namespace AttributeRecords;

// Every common attribute the decoder reads, plus the returned-attributes bit, which the decoder
// never tests.
constexpr std::uint32_t kAllCommon =
    kReturnedAttributes | kNameAttribute | kDeviceAttribute | kObjectTypeAttribute | kFileIDAttribute;

// One record as getattrlistbulk would write it, with knobs to break it.
struct RecordFields {
  std::string name = {};
  std::uint32_t type = kRegularType;
  std::uint32_t device = 0;
  std::uint64_t fileID = 0;
  std::int64_t allocated = 0;
  // The two masks written into the fixed part; clearing a bit leaves that attribute out of the
  // record.
  std::uint32_t common = kAllCommon;
  std::uint32_t file = kAllocSizeAttribute;
  std::optional<std::int32_t> nameOffset = {};   // instead of the offset to the name's bytes
  std::optional<std::uint32_t> nameLength = {};  // instead of name.size() + 1
  std::optional<std::uint32_t> length = {};      // instead of the bytes written
  bool padTo8 = true;                            // the system pads records; the decoder must not rely on it
};

// Appends a value's bytes in host order, the order the decoder reads them in.
template <typename T>
void put(std::vector<unsigned char>& out, T value) {
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

template <typename T>
void putAt(std::vector<unsigned char>& out, std::size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

// Writes the fixed part, then the announced attributes in the decoder's order, then the name bytes
// after all of them. The length and the name offset are patched once the final positions are
// known. With kFile this gives 56 bytes of fields, then "a.txt" and its NUL at 56–62, padded to
// 64.
void appendRecord(std::vector<unsigned char>& out, const RecordFields& fields) {
  const std::size_t start = out.size();
  put<std::uint32_t>(out, 0);  // length, patched below
  put<std::uint32_t>(out, fields.common);
  put<std::uint32_t>(out, 0);
  put<std::uint32_t>(out, 0);
  put<std::uint32_t>(out, fields.file);
  put<std::uint32_t>(out, 0);
  std::size_t reference = 0;
  if (fields.common & kNameAttribute) {
    reference = out.size();
    put<std::int32_t>(out, 0);  // patched once the name's position is known
    put<std::uint32_t>(out, fields.nameLength.value_or(static_cast<std::uint32_t>(fields.name.size() + 1)));
  }
  if (fields.common & kDeviceAttribute) put(out, fields.device);
  if (fields.common & kObjectTypeAttribute) put(out, fields.type);
  if (fields.common & kFileIDAttribute) put(out, fields.fileID);
  if (fields.file & kAllocSizeAttribute) put(out, fields.allocated);
  if (fields.common & kNameAttribute) {
    // Here out.size() is where the name's bytes begin, so the default offset is their distance
    // from the reference, which is how the decoder counts it.
    putAt<std::int32_t>(out, reference,
                        fields.nameOffset.value_or(static_cast<std::int32_t>(out.size() - reference)));
    out.insert(out.end(), fields.name.begin(), fields.name.end());
    out.push_back(0);
  }
  while (fields.padTo8 && (out.size() - start) % 8 != 0) out.push_back(0);
  putAt<std::uint32_t>(out, start, fields.length.value_or(static_cast<std::uint32_t>(out.size() - start)));
}

// The records back to back, then zeros up to `size` (the part of the buffer
// the call did not fill).
std::vector<unsigned char> buildBuffer(const std::vector<RecordFields>& records, std::size_t size = 0) {
  std::vector<unsigned char> out;
  for (const RecordFields& record : records) appendRecord(out, record);
  // The trailing zeros read as a record length of 0, which ends the batch.
  if (out.size() < size) out.resize(size, 0);
  return out;
}

std::vector<BulkEntry> decode(const std::vector<unsigned char>& buffer, std::uint32_t count) {
  std::vector<RawEntry> raw;
  const std::size_t decoded = parseAttributeRecords(buffer, count, raw);
  // raw starts empty, so the returned count must equal the number of entries appended.
  EXPECT_EQ(decoded, raw.size());
  std::vector<BulkEntry> entries;
  for (const RawEntry& entry : raw) {
    // Names become owned, UTF-8-repaired strings, so the results compare with BulkEntry values.
    entries.push_back({lossyUTF8(entry.name), entry.kind, entry.fileID, entry.deviceID, entry.allocatedSize});
  }
  return entries;
}

const RecordFields kFile{.name = "a.txt", .type = kRegularType, .device = 7, .fileID = 42, .allocated = 8192};
// No file attributes, so no allocated size is written: 48 bytes of fields, then "sub" and its NUL,
// padded to 56.
const RecordFields kDir{.name = "sub", .type = kDirectoryType, .device = 7, .fileID = 43, .file = 0};
const BulkEntry kFileEntry{"a.txt", EntryKind::file, 42, 7, 8192};
const BulkEntry kDirEntry{"sub", EntryKind::directory, 43, 7, 0};

// Takes the fields by value, so the shared kFile and kDir stay untouched.
RecordFields with(RecordFields fields, auto change) {
  change(fields);
  return fields;
}

// One table row: the records to write, the buffer size, the count passed to the decoder and the
// entries expected.
struct Case {
  const char* what;
  std::vector<RecordFields> records;
  std::size_t bufferSize;  // 0: just the records
  std::uint32_t count;
  std::vector<BulkEntry> expected;
};

TEST(AttributeRecords, DecodesRecordsAndSurvivesMalformedOnes) {
  // In the 4096-byte case, the zeros after the single 64-byte record read as length 0. A length of
  // 4096 in a 1024-byte buffer, of 0xFFFFFFFF, or of 23 each fails the length check and ends the
  // batch before the records that follow it.
  const std::vector<Case> cases = {
      {"well-formed records of every kind",
       {kFile,
        kDir,
        {.name = "link", .type = kSymlinkType, .device = 7, .fileID = 44, .allocated = 4096},
        {.name = "fifo", .type = 7, .device = 7, .fileID = 45},
        {.name = "bad type",
         .type = 0xFFFFFFFF,
         .device = 0xFFFFFFFF,
         .fileID = ~0ULL,
         .allocated = INT64_MAX}},
       0,
       5,
       {kFileEntry,
        kDirEntry,
        {"link", EntryKind::symlink, 44, 7, 4096},
        {"fifo", EntryKind::other, 45, 7, 0},
        {"bad type", EntryKind::other, ~0ULL, 0xFFFFFFFFULL, INT64_MAX}}},
      {"only count records are decoded", {kFile, kDir}, 0, 1, {kFileEntry}},
      {"a count beyond the records meets the zeros after them", {kFile}, 4096, 100, {kFileEntry}},
      {"count 0 decodes nothing", {kFile}, 0, 0, {}},
      {"record length 0 ends the batch",
       {kFile, with(kDir, [](auto& r) { r.length = 0; }), kFile},
       0,
       3,
       {kFileEntry}},
      {"a record running past the buffer ends the batch",
       {kFile, with(kDir, [](auto& r) { r.length = 4096; })},
       1024,
       2,
       {kFileEntry}},
      {"a record running far past the buffer ends the batch",
       {kFile, with(kDir, [](auto& r) { r.length = 0xFFFFFFFF; })},
       0,
       2,
       {kFileEntry}},
      {"a record shorter than its fixed part ends the batch",
       {kFile, with(kDir, [](auto& r) { r.length = 23; }), kFile},
       0,
       3,
       {kFileEntry}},
      {"unpadded records are read at unaligned positions",
       {with(kFile,
             [](auto& r) {
               // Without padding, the first record is 60 bytes, so the second starts at 60 and its
               // file id at 100, which is not a multiple of 8.
               r.padTo8 = false;
               r.name = "odd";
             }),
        with(kFile,
             [](auto& r) {
               r.padTo8 = false;
               r.name = "next";
               r.fileID = 0x0102030405060708;
             })},
       0,
       2,
       {{"odd", EntryKind::file, 42, 7, 8192}, {"next", EntryKind::file, 0x0102030405060708, 7, 8192}}},
      {"missing attributes take their defaults",
       {with(kFile,
             [](auto& r) {
               // Only the name: with no type the kind is EntryKind::other, and the device, file id
               // and allocated size stay 0.
               r.common = kNameAttribute;
               r.file = 0;
             }),
        with(kFile, [](auto& r) { r.common = kDeviceAttribute | kFileIDAttribute; }),
        with(kFile,
             [](auto& r) {
               // No bits at all: just the 24-byte fixed part, decoded with every default.
               r.common = 0;
               r.file = 0;
             })},
       0,
       3,
       {{"a.txt", EntryKind::other, 0, 0, 0},
        {"", EntryKind::other, 42, 7, 8192},
        {"", EntryKind::other, 0, 0, 0}}},
      {"allocated size of 0 or less gives 0",
       {with(kFile, [](auto& r) { r.allocated = -1; }), with(kFile, [](auto& r) { r.allocated = INT64_MIN; }),
        with(kFile, [](auto& r) { r.allocated = 0; })},
       0,
       3,
       {{"a.txt", EntryKind::file, 42, 7, 0},
        {"a.txt", EntryKind::file, 42, 7, 0},
        {"a.txt", EntryKind::file, 42, 7, 0}}},
      {"unusable name references give an empty name and keep the other fields",
       {with(kFile, [](auto& r) { r.nameOffset = -25; }),        // before the buffer's start
        with(kFile, [](auto& r) { r.nameOffset = 1 << 20; }),    // past the buffer's end
        with(kFile, [](auto& r) { r.nameOffset = INT32_MIN; }),  // far before the start
        with(kFile, [](auto& r) { r.nameLength = 1; }),          // only the NUL
        with(kFile, [](auto& r) { r.nameLength = 0; }),
        with(kFile, [](auto& r) { r.nameLength = 0xFFFFFFFF; })},
       0,
       6,
       std::vector<BulkEntry>(6, {"", EntryKind::file, 42, 7, 8192})},
      {"a name may end exactly at the buffer's end, not one byte beyond",
       {with(kFile,
             [](auto& r) {
               // Unpadded, "x" makes a 58-byte record and "last" a 61-byte one, so the second
               // name's NUL is the buffer's final byte, at 118.
               r.padTo8 = false;
               r.name = "x";
             }),
        with(kFile,
             [](auto& r) {
               r.padTo8 = false;
               r.name = "last";
             })},
       0,
       2,
       {{"x", EntryKind::file, 42, 7, 8192}, {"last", EntryKind::file, 42, 7, 8192}}},
      {"a name one byte past the buffer's end is unusable",
       {with(kFile,
             [](auto& r) {
               // The record is 61 bytes with the name at 56, so a claimed length of 6 ends at 62,
               // one byte past the buffer.
               r.padTo8 = false;
               r.name = "last";
               r.nameLength = 6;
             })},
       0,
       1,
       {{"", EntryKind::file, 42, 7, 8192}}},
      {"a name reference may point into another record",
       // The second record's reference sits at 64 + 24; the first name at 56.
       {kFile, with(kDir,
                    [](auto& r) {
                      r.nameOffset = 56 - (64 + 24);
                      r.nameLength = 6;
                    })},
       0,
       2,
       {kFileEntry, {"a.txt", EntryKind::directory, 43, 7, 0}}},
      {"attributes beyond the record's length are missing",
       // The name's bytes lie past the record's end but inside the buffer, so
       // they still count. The next record would start inside this one's bytes,
       // where the object type (1) reads as a length too small to be a record.
       {with(kFile, [](auto& r) { r.length = 24 + 8 + 4; }), kDir},
       0,
       2,
       {{"a.txt", EntryKind::other, 0, 7, 0}}},
      {"ill-formed UTF-8 in a name becomes U+FFFD",
       {with(kFile, [](auto& r) { r.name = "caf\xC3(\xFF"; })},
       0,
       1,
       {{"caf\xEF\xBF\xBD(\xEF\xBF\xBD", EntryKind::file, 42, 7, 8192}}},
  };
  // Each case gets a fresh buffer, and its description labels any failure.
  for (const Case& c : cases) {
    const std::vector<unsigned char> buffer = buildBuffer(c.records, c.bufferSize);
    EXPECT_EQ(decode(buffer, c.count), c.expected) << c.what;
  }
}

// Fewer than four bytes cannot hold a record length, so nothing is decoded whatever the count.
TEST(AttributeRecords, BuffersTooShortForALengthDecodeNothing) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    const std::vector<unsigned char> buffer(size, 0x40);
    EXPECT_TRUE(decode(buffer, 10).empty()) << size;
  }
}

// Whatever the bytes, the decoder stays inside the buffer (ASan checks the
// reads) and every name it returns lies inside the buffer too.
TEST(AttributeRecords, RandomBytesNeverLeadOutsideTheBuffer) {
  // A fixed seed makes every run decode the same 3000 buffers.
  std::mt19937 random(12345);
  std::vector<RawEntry> out;
  for (int round = 0; round < 3000; ++round) {
    // Sizes run from 0 to 299 bytes, including sizes too short for a fixed part.
    std::vector<unsigned char> buffer(random() % 300);
    for (auto& byte : buffer) byte = static_cast<unsigned char>(random());
    // Small plausible lengths and name references make the deep paths likely.
    for (std::size_t at = 0; at + 4 <= buffer.size(); at += 4) {
      // Lengths below 80 often pass the length check, and offsets from -60 to 59 often land inside
      // the buffer. So name references and partly fitting attributes get exercised, instead of the
      // first length ending each batch.
      if (random() % 3 == 0) putAt<std::uint32_t>(buffer, at, static_cast<std::uint32_t>(random() % 80));
      if (random() % 5 == 0) putAt<std::int32_t>(buffer, at, static_cast<std::int32_t>(random() % 120) - 60);
    }
    out.clear();
    // The largest count leaves only the buffer's bytes to end each batch.
    parseAttributeRecords(buffer, 0xFFFFFFFF, out);
    for (const RawEntry& entry : out) {
      EXPECT_GE(entry.allocatedSize, 0);
      // Empty names have no bytes whose position could be checked.
      if (entry.name.empty()) continue;
      const auto* first = reinterpret_cast<const unsigned char*>(entry.name.data());
      EXPECT_GE(first, buffer.data());
      EXPECT_LE(first + entry.name.size(), buffer.data() + buffer.size());
    }
  }
}

}  // namespace
}  // namespace OstrelCore
