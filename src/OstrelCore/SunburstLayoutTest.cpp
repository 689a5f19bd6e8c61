/*
 * Tests `SunburstLayout::segments` and `SunburstLayout::hitTest` on small trees built by the
 * `node` and `rootOf` helpers. Each layout test checks segment identifiers, depths and angles
 * against numbers traced through the proportional split and the minimum-angle widening. The
 * hit-test fixture lays out a two-ring tree once and probes points around a fixed centre. Those
 * probes cover rings, boundaries, angle wrapping and non-finite or overflowing inputs.
 */
#include "OstrelCore/SunburstLayout.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace OstrelCore {
namespace {

constexpr double kPi = std::numbers::pi;

ScanNode node(const std::string& path, std::int64_t size, std::vector<ScanNode> children = {}) {
  const FileURL url = FileURL::directory(path);
  return ScanNode(url, url.lastPathComponent(), true, size, 0, std::move(children));
}

// The root's own size is 0, which does not matter, because only the children's sizes are divided
// among the angles.
ScanNode rootOf(const std::vector<std::int64_t>& sizes) {
  std::vector<ScanNode> children;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    children.push_back(node("/r/c" + std::to_string(i), sizes[i]));
  return node("/r", 0, std::move(children));
}

std::vector<double> widths(const std::vector<SunburstSegment>& segments) {
  std::vector<double> result;
  for (const SunburstSegment& s : segments) result.push_back(s.endAngle - s.startAngle);
  return result;
}

TEST(SunburstLayout, EmptyWithoutDepthOrVisibleChildren) {
  EXPECT_TRUE(SunburstLayout::segments(rootOf({3, 1}), 0, 0).empty());
  EXPECT_TRUE(SunburstLayout::segments(rootOf({3, 1}), -2, 0).empty());
  // A root with no children and a root whose children are all zero-sized both give nothing,
  // because no level is ever pushed.
  EXPECT_TRUE(SunburstLayout::segments(node("/r", 5), 3, 0).empty());
  EXPECT_TRUE(SunburstLayout::segments(rootOf({0, 0}), 3, 0).empty());
}

TEST(SunburstLayout, SplitsTheCircleInProportionFromStraightUp) {
  const ScanNode root = node("/r", 400, {node("/r/a", 300, {node("/r/a/x", 1)}), node("/r/b", 100)});
  const std::vector<SunburstSegment> segments = SunburstLayout::segments(root, 1, 0);
  ASSERT_EQ(segments.size(), 2u);  // maxDepth 1: no ring 2
  // 300 of 400 is three quarters of 2π, so "0" runs from -π/2 to π, and "1" takes the remaining
  // quarter up to 3π/2.
  EXPECT_EQ(segments[0], (SunburstSegment{"0", -kPi / 2, kPi, 1, 300, root.children()[0]}));
  EXPECT_EQ(segments[1], (SunburstSegment{"1", kPi, 3 * kPi / 2, 1, 100, root.children()[1]}));
  EXPECT_EQ(segments[0].id(), "0");
}

TEST(SunburstLayout, IdentifiersCountOnlyVisibleChildrenDepthFirst) {
  // The zero-sized "zero" and "e" are not visible, so "ten" gets index 0 and "three" gets 0.0.
  const ScanNode root =
      node("/r", 15,
           {node("/r/zero", 0, {node("/r/zero/x", 0)}),
            node("/r/ten", 10, {node("/r/ten/e", 0), node("/r/ten/three", 3), node("/r/ten/seven", 7)}),
            node("/r/five", 5)});
  const std::vector<SunburstSegment> segments = SunburstLayout::segments(root, 5, 0);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"0", "ten"}, {"0.0", "three"}, {"0.1", "seven"}, {"1", "five"}};
  ASSERT_EQ(segments.size(), expected.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i].nodeID, expected[i].first);
    EXPECT_EQ(segments[i].node.name(), expected[i].second);
    EXPECT_EQ(segments[i].size, segments[i].node.size());
    EXPECT_EQ(segments[i].depth, expected[i].first.size() == 1 ? 1 : 2);
  }
  // Ring 2 subdivides its parent's arc, unsorted, from the parent's start.
  EXPECT_DOUBLE_EQ(segments[1].startAngle, segments[0].startAngle);
  // "three" is 3 of ten's 10, so it gets 0.3 of its parent's arc.
  EXPECT_DOUBLE_EQ(segments[1].endAngle - segments[1].startAngle,
                   0.3 * (segments[0].endAngle - segments[0].startAngle));
  EXPECT_DOUBLE_EQ(segments[2].endAngle, segments[0].endAngle);
}

TEST(SunburstLayout, WidensSmallSegmentsToTheMinimumAngle) {
  // 5/1000 of 2π is about 0.031, below 0.1, so both small children get 0.1, and the large one gets
  // all of the remaining 2π - 0.2.
  const std::vector<SunburstSegment> segments = SunburstLayout::segments(rootOf({990, 5, 5}), 1, 0.1);
  const std::vector<double> w = widths(segments);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_DOUBLE_EQ(w[0], 2 * kPi - 0.2);
  // A segment ends at its angle plus its start, so this is exact.
  EXPECT_EQ(segments[1].endAngle, 0.1 + segments[1].startAngle);
  EXPECT_EQ(segments[2].endAngle, 0.1 + segments[2].startAngle);
  EXPECT_DOUBLE_EQ(segments[0].startAngle, -kPi / 2);
  EXPECT_DOUBLE_EQ(segments[2].endAngle, 3 * kPi / 2);
}

TEST(SunburstLayout, WidensInOnePassOnly) {
  // Proportional: π, 2.827, 0.314. Only the third is small; once the first two
  // share what is left, the second falls below 2.5 and stays there.
  const std::vector<SunburstSegment> segments = SunburstLayout::segments(rootOf({50, 45, 5}), 1, 2.5);
  const std::vector<double> w = widths(segments);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NEAR(w[0], 1.991, 0.001);
  EXPECT_NEAR(w[1], 1.792, 0.001);
  EXPECT_EQ(segments[2].endAngle, 2.5 + segments[2].startAngle);
  // Scaling the large children by available/largeSum keeps their ratio 50:45.
  EXPECT_DOUBLE_EQ(w[0] / w[1], 50.0 / 45.0);
  EXPECT_DOUBLE_EQ(segments[2].endAngle, 3 * kPi / 2);
}

TEST(SunburstLayout, SplitsEquallyWhenEveryChildIsSmall) {
  // Each proportional share is π, below 4, so every child is small and the circle is split in half
  // rather than given 4 per child.
  const std::vector<SunburstSegment> segments = SunburstLayout::segments(rootOf({1, 1}), 1, 4);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_DOUBLE_EQ(segments[0].startAngle, -kPi / 2);
  EXPECT_DOUBLE_EQ(segments[0].endAngle, kPi / 2);
  EXPECT_DOUBLE_EQ(segments[1].endAngle, 3 * kPi / 2);
}

TEST(SunburstLayout, SmallSegmentsCanOverflowTheParentsEnd) {
  // Three small children need 9, more than 2π, so `available` is clamped to 0 and the large child
  // gets width 0.
  const std::vector<SunburstSegment> segments = SunburstLayout::segments(rootOf({1000, 1, 1, 1}), 1, 3);
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments[0].startAngle, -kPi / 2);
  EXPECT_EQ(segments[0].endAngle, -kPi / 2);  // the large one is squeezed to nothing
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(segments[i].startAngle, segments[i - 1].endAngle);
    EXPECT_EQ(segments[i].endAngle, 3.0 + segments[i].startAngle);
  }
  EXPECT_DOUBLE_EQ(segments[3].endAngle, -kPi / 2 + 9);
  EXPECT_GT(segments[3].endAngle, 3 * kPi / 2);
}

TEST(SunburstLayout, SiblingSizesBeyondSixtyFourBitsStillSplit) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Two maximum int64 sizes sum beyond int64, and the test expects equal halves anyway.
  const std::vector<SunburstSegment> segments = SunburstLayout::segments(rootOf({kMax, kMax}), 1, 0);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_DOUBLE_EQ(segments[0].endAngle, kPi / 2);
  EXPECT_DOUBLE_EQ(segments[1].endAngle, 3 * kPi / 2);
}

TEST(SunburstLayout, SegmentsShareTheTreesChildren) {
  const ScanNode root = node("/r", 3, {node("/r/a", 3, {node("/r/a/b", 3), node("/r/a/c", 0)})});
  const std::vector<SunburstSegment> segments = SunburstLayout::segments(root, 1, 0);
  ASSERT_EQ(segments.size(), 1u);
  // Equal data pointers show that the segment's node refers to the tree's own child rather than a
  // copy of its children.
  EXPECT_EQ(segments[0].node.children().data(), root.children()[0].children().data());
}

class SunburstHitTest : public ::testing::Test {
 protected:
  // Ring 1: "0" from -π/2 to π, "1" from π to 3π/2. Ring 2: "0.0" over all of "0".
  const ScanNode root_ = node("/r", 400, {node("/r/a", 300, {node("/r/a/x", 1)}), node("/r/b", 100)});
  // maxDepth 2 adds the single child "0.0" of "/r/a", giving three segments in all.
  const std::vector<SunburstSegment> segments_ = SunburstLayout::segments(root_, 2, 0);
  static constexpr Point kCenter{100, 100};

  // With the defaults, ring 1 covers distances 20 to 30 and ring 2 covers 30 to 40; a miss reads
  // as "none".
  std::string hit(Point point, double ringWidth = 10, double innerRadius = 20) const {
    const auto segment = SunburstLayout::hitTest(point, kCenter, segments_, ringWidth, innerRadius);
    return segment ? segment->nodeID : "none";
  }
};

TEST_F(SunburstHitTest, FindsTheSegmentByRingAndAngle) {
  ASSERT_EQ(segments_.size(), 3u);
  struct Case {
    Point point;
    const char* id;
  };
  // For (90, 75): dx = -10 and dy = -25, so atan2 is about -1.95; adding 2π gives about 4.33,
  // which lies in "1". The distance is about 26.9, which puts it in ring 1.
  const Case cases[] = {
      {{100, 85}, "none"},   // distance 15: inside the empty disc
      {{100, 70}, "0.0"},    // distance 30: ring 2, at -π/2
      {{125, 100}, "0"},     // distance 25: ring 1, at 0
      {{100, 80}, "0"},      // exactly on the inner radius: ring 1
      {{75, 100}, "1"},      // at π, the boundary: the segment that starts there
      {{90, 75}, "1"},       // atan2 below -π/2 wraps to the far end of the circle
      {{70, 95}, "none"},    // ring 2 beyond π: nothing there
      {{100, 145}, "none"},  // ring 3: beyond the outermost ring
  };
  for (const Case& c : cases) EXPECT_EQ(hit(c.point), c.id) << c.point.x << "," << c.point.y;

  // An empty segment list misses even where a ring and an angle are well defined.
  EXPECT_FALSE(SunburstLayout::hitTest({125, 100}, kCenter, {}, 10, 20).has_value());
}

TEST_F(SunburstHitTest, ReturnsTheWholeSegment) {
  const auto segment = SunburstLayout::hitTest({125, 100}, kCenter, segments_, 10, 20);
  ASSERT_TRUE(segment.has_value());
  EXPECT_EQ(*segment, segments_[0]);
}

TEST_F(SunburstHitTest, MissesWhenTheRingNumberIsNotAFiniteInteger) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(hit({125, 100}, 0), "none");
  EXPECT_EQ(hit({100, 100}, 0, 0), "none");    // 0 / 0
  // (25 - 20) / 1e-300 is 5e300, far past the 2^63 limit on ring numbers.
  EXPECT_EQ(hit({125, 100}, 1e-300), "none");  // far beyond any 64-bit ring number
  EXPECT_EQ(hit({kNaN, 100}), "none");
  EXPECT_EQ(hit({kInf, 100}), "none");
  EXPECT_EQ(hit({125, 100}, kInf), "none");
  EXPECT_EQ(hit({125, 100}, 10, kNaN), "none");
  EXPECT_EQ(hit({125, 100}, 10, -kInf), "none");
  // dx squared overflows to infinity, so the ring number is infinite and fails the limit check.
  EXPECT_EQ(hit({1e200, 100}), "none");  // the distance overflows
}

}  // namespace
}  // namespace OstrelCore
