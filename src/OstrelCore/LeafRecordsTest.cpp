/*
 * Writes leaves with LeafBlockWriter and reads them back through LeafRange, ownSizes and
 * hasSharedLeaves. The tests cover every field at its limits, raw names that are not UTF-8, blocks
 * with no leaves or with own sizes only, and rewriting the counted flag in place. They also check
 * the encoded size of one record and how checkedBlockSize measures whole blocks and refuses cut or
 * damaged copies. The helper decode collects a block's leaves in order, and file makes a plain
 * file leaf whose name and rawName are equal.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "LeafRecords.h"

namespace OstrelCore::detail {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kMaxU = std::numeric_limits<std::uint64_t>::max();

// Accepts a null block too: LeafRange(nullptr) yields no leaves.
std::vector<ScanLeaf> decode(const unsigned char* block) {
  std::vector<ScanLeaf> leaves;
  for (const ScanLeaf& leaf : LeafRange(block)) leaves.push_back(leaf);
  return leaves;
}

// Because name equals rawName, only a valid UTF-8 name decodes back equal to what this makes.
ScanLeaf file(std::string_view name, std::int64_t allocated, std::int64_t apparent, std::int64_t time) {
  return ScanLeaf{.name = name,
                  .rawName = name,
                  .allocatedSize = allocated,
                  .apparentSize = apparent,
                  .modificationTime = time};
}

}  // namespace

// Covers every leaf kind and exclusion reason, the unreadable mark, and shared leaves counted and
// uncounted with the largest IDs. It checks that each survives exactly.
TEST(LeafRecords, EveryFieldSurvivesTheBlockIncludingExtremes) {
  const std::vector<ScanLeaf> leaves = {
      file("file0.dat", 4096, 4000, 1'700'000'000),
      file("odd", 1000, 1, 1'700'000'000),  // not a multiple of 512
      file("empty", 0, 0, 0),               // time goes back to 0
      file("huge", kMax, kMax, kMax),       // every field at its limit
      file("old", 512, 3, -2'000'000'000),  // before 1970
      file("\xC3\xA9t\xC3\xA9", 8192, 8000, std::numeric_limits<std::int64_t>::min()),
      ScanLeaf{.name = "link", .rawName = "link", .kind = LeafKind::notRegular, .modificationTime = 5},
      ScanLeaf{.name = "mnt",
               .rawName = "mnt",
               .kind = LeafKind::excluded,
               .exclusion = Exclusion::otherFileSystem},
      ScanLeaf{.name = "proc",
               .rawName = "proc",
               .kind = LeafKind::excluded,
               .exclusion = Exclusion::pseudoFileSystem},
      ScanLeaf{
          .name = "skip", .rawName = "skip", .kind = LeafKind::excluded, .exclusion = Exclusion::pattern},
      ScanLeaf{.name = "x", .rawName = "x", .kind = LeafKind::excluded, .exclusion = Exclusion::other},
      ScanLeaf{.name = "gone", .rawName = "gone", .unreadable = true},
      ScanLeaf{.name = "a-link",
               .rawName = "a-link",
               .allocatedSize = 20480,
               .apparentSize = 20000,
               .shared = true,
               .counted = false,
               .deviceID = kMaxU,
               .fileID = kMaxU,
               .linkCount = kMaxU},
      ScanLeaf{.name = "b-link",
               .rawName = "b-link",
               .shared = true,
               .counted = true,
               .deviceID = 65024,
               .fileID = 12,
               .linkCount = 0},
  };
  LeafBlockWriter writer;
  for (const ScanLeaf& leaf : leaves) writer.add(leaf);
  // count() already reflects every add before finish().
  EXPECT_EQ(writer.count(), leaves.size());
  const LeafBlock block = writer.finish();
  EXPECT_EQ(LeafRange(block.get()).size(), leaves.size());
  EXPECT_EQ(decode(block.get()), leaves);
  // setOwnSizes was never called, so both own sizes read back as 0.
  EXPECT_EQ(ownSizes(block.get()), (OwnSizes{0, 0}));
}

TEST(LeafRecords, IllFormedNamesKeepTheirBytesAndGainAUTF8Form) {
  struct Case {
    std::string raw;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"bad\xFFname", "bad\xEF\xBF\xBDname"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"fine \xE2\x82\xAC", "fine \xE2\x82\xAC"},
  };
  LeafBlockWriter writer;
  // The `name` passed in is dropped. Decoding rebuilds `name` from `rawName` alone, which is what
  // the expectations check.
  for (const Case& c : cases) writer.add(ScanLeaf{.name = "ignored", .rawName = c.raw});
  const LeafBlock block = writer.finish();
  std::size_t i = 0;
  // Checks position by position, so the order of the records is tested as well.
  for (const ScanLeaf& leaf : LeafRange(block.get())) {
    EXPECT_EQ(leaf.rawName, cases[i].raw);
    EXPECT_EQ(leaf.name, cases[i].name);
    ++i;
  }
  // Catches a block that decodes to more or fewer leaves than were added.
  EXPECT_EQ(i, cases.size());
}

TEST(LeafRecords, OwnSizesNegativeSizesAndEmptyBlocks) {
  LeafBlockWriter writer;
  // A writer that was given nothing hands back no block at all. The readers below treat null as
  // empty, with zero own sizes.
  EXPECT_EQ(writer.finish(), nullptr);  // nothing kept: no block at all
  EXPECT_TRUE(LeafRange(nullptr).empty());
  EXPECT_EQ(ownSizes(nullptr), (OwnSizes{0, 0}));

  // Own sizes alone are enough to make a block, although it holds no leaves.
  writer.setOwnSizes(4096, 4096);
  const LeafBlock ownOnly = writer.finish();
  ASSERT_NE(ownOnly, nullptr);
  EXPECT_TRUE(LeafRange(ownOnly.get()).empty());
  EXPECT_EQ(ownSizes(ownOnly.get()), (OwnSizes{4096, 4096}));

  // The writer starts afresh after finish(): no own sizes, times from 0 again.
  writer.add(file("neg", -5, -1, 7));
  const LeafBlock next = writer.finish();
  EXPECT_EQ(ownSizes(next.get()), (OwnSizes{0, 0}));
  // A block with no shared leaf reports none.
  EXPECT_FALSE(hasSharedLeaves(next.get()));
  // The negative sizes -5 and -1 come back as 0, while the time 7 is kept.
  EXPECT_EQ(decode(next.get()), (std::vector<ScanLeaf>{file("neg", 0, 0, 7)}));
}

// setCounted rewrites one record inside the finished block. The unchanged neighbours on both sides
// show that no other record moves or changes.
TEST(LeafRecords, CountedCanBeChangedInPlace) {
  LeafBlockWriter writer;
  const ScanLeaf shared{.name = "s",
                        .rawName = "s",
                        .allocatedSize = 512,
                        .shared = true,
                        .counted = true,
                        .deviceID = 1,
                        .fileID = 2,
                        .linkCount = 2};
  writer.add(file("before", 1024, 1000, 100));
  writer.add(shared);
  writer.add(file("after", 2048, 2000, 90));
  const LeafBlock block = writer.finish();
  EXPECT_TRUE(hasSharedLeaves(block.get()));
  LeafRange range(block.get());
  auto it = range.begin();
  // Steps from "before" to the shared record, the second one.
  ++it;
  LeafRecordAccess::setCounted(it, false);
  ScanLeaf uncounted = shared;
  uncounted.counted = false;
  EXPECT_EQ(decode(block.get()), (std::vector<ScanLeaf>{file("before", 1024, 1000, 100), uncounted,
                                                        file("after", 2048, 2000, 90)}));
}

TEST(LeafRecords, AFileOfAGeneratedTreeTakesSeventeenBytes) {
  // What the memory budget of a scan that keeps files rests on: a record of
  // "file123.dat", a few KiB, modified in the same second as the one before.
  LeafBlockWriter writer;
  writer.add(file("file122.dat", 8192, 8000, 1'700'000'000));
  // The bytes of the first record alone. The difference after the second add is the cost of the
  // second record.
  const std::size_t first = writer.recordBytes();
  writer.add(file("file123.dat", 12288, 12000, 1'700'000'000));
  EXPECT_EQ(writer.recordBytes() - first, 17U);
  const LeafBlock block = writer.finish();
  // Beyond its records, the block adds 2 bytes; writer.recordBytes() is read after finish() here.
  EXPECT_EQ(blockSize(block.get()), 2 + writer.recordBytes() + first + 17U);
}

}  // namespace OstrelCore::detail

namespace OstrelCore::detail {

// A block read back from a file is checked before anything decodes it: whole,
// it measures as the writer made it; cut short anywhere, or with a count or
// a kind that it cannot hold, it is refused without a read past its end.
TEST(LeafRecords, CheckedSizeRefusesTruncatedAndDamagedBlocks) {
  LeafBlockWriter writer;
  // Own sizes, an ill-formed name, an excluded leaf and a shared leaf with the largest file ID
  // make records of several shapes for the check to measure.
  writer.setOwnSizes(4096, 100);
  writer.add(file("file0.dat", 4096, 4000, 1'700'000'000));
  writer.add(file("\xFFodd", 1000, 1, 5));
  writer.add(ScanLeaf{.rawName = "mnt", .kind = LeafKind::excluded, .exclusion = Exclusion::pattern});
  writer.add(
      ScanLeaf{.rawName = "link", .allocatedSize = 512, .shared = true, .deviceID = 1, .fileID = kMaxU});
  const LeafBlock block = writer.finish();
  const std::size_t size = blockSize(block.get());
  const std::vector<unsigned char> bytes(block.get(), block.get() + size);
  // On a whole block, checkedBlockSize returns the same size that blockSize reports.
  EXPECT_EQ(checkedBlockSize(bytes.data(), bytes.size()), size);
  std::vector<unsigned char> longer = bytes;
  longer.push_back(0);
  EXPECT_EQ(checkedBlockSize(longer.data(), longer.size()), size) << "what follows the block is not its";
  // Every proper prefix, including the empty one, must be refused with 0.
  for (std::size_t cut = 0; cut < size; ++cut) {
    // A copy of exactly `cut` bytes, so AddressSanitizer catches any read beyond.
    const std::vector<unsigned char> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(checkedBlockSize(part.data(), part.size()), 0u) << "cut at " << cut;
  }
  struct Damage {
    std::size_t at;
    unsigned char value;
  };
  // Three single-byte changes at fixed places, each of which must make the block refused.
  for (const Damage& d : {Damage{0, 0x7F}, Damage{1, 0x80}, Damage{5, 0x83}}) {
    std::vector<unsigned char> damaged = bytes;
    damaged[d.at] = d.value;
    EXPECT_EQ(checkedBlockSize(damaged.data(), damaged.size()), 0u) << "byte " << d.at;
  }
  // 0 stands for refusal, and a null pointer with no bytes also gets it.
  EXPECT_EQ(checkedBlockSize(nullptr, 0), 0u);
}

}  // namespace OstrelCore::detail
