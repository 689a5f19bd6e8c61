/*
 * Tests how Rect reads negative sizes, how inset shrinks down to zero or to the null rectangle,
 * and that contains excludes the far edges.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "OstrelCore/Geometry.h"
#include "Printers.h"

namespace OstrelCore {
namespace {

TEST(Geometry, ReadsTheStandardizedRectangle) {
  // Origin (10, 8) with size (-10, -5): minX is 10 - 10 = 0 and minY is 8 - 5 = 3.
  const Rect flipped(10, 8, -10, -5);
  EXPECT_EQ(flipped.minX(), 0);
  EXPECT_EQ(flipped.minY(), 3);
  EXPECT_EQ(flipped.width(), 10);
  EXPECT_EQ(flipped.height(), 5);
  EXPECT_EQ(flipped.maxX(), 10);
  EXPECT_EQ(flipped, Rect(0, 3, 10, 5));
  EXPECT_NE(flipped, Rect(0, 3, 10, 6));
}

TEST(Geometry, InsetShrinksOrGivesTheNullRectangle) {
  EXPECT_EQ(Rect(10, 0, -10, 5).inset(2, 1), Rect(2, 1, 6, 3));
  EXPECT_EQ(Rect(0, 0, 4, 4).inset(2, 2), Rect(2, 2, 0, 0));  // zero is allowed
  EXPECT_FALSE(Rect(0, 0, 4, 4).inset(2, 2).isNull());

  // The width 3 - 2 * 2 = -1 makes the result null, even though the height would stay positive.
  const Rect null = Rect(0, 0, 3, 100).inset(2, 2);
  EXPECT_TRUE(null.isNull());
  EXPECT_EQ(null.width(), 0);
  EXPECT_EQ(null.height(), 0);
  EXPECT_EQ(null.minX(), INFINITY);
  EXPECT_EQ(null.minY(), INFINITY);
  EXPECT_EQ(null, Rect::null());
  // Growing with a negative inset does not bring a null rectangle back.
  EXPECT_TRUE(null.inset(-5, -5).isNull());
  // A zero-size rectangle at the origin differs from null.
  EXPECT_NE(Rect::null(), Rect(0, 0, 0, 0));
}

TEST(Geometry, ContainsIsHalfOpen) {
  const Rect r(10, 0, -10, 5);  // (0, 0, 10, 5)
  EXPECT_TRUE(r.contains({0, 0}));
  EXPECT_TRUE(r.contains({9.5, 4.5}));
  // x = 10 is the far edge and lies outside.
  EXPECT_FALSE(r.contains({10, 1}));
  EXPECT_FALSE(r.contains({1, 5}));
  EXPECT_FALSE(r.contains({-0.1, 1}));
  // Even an infinite point is not inside the null rectangle.
  EXPECT_FALSE(Rect::null().contains({INFINITY, INFINITY}));
}

}  // namespace
}  // namespace OstrelCore
