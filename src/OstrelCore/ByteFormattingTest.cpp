#include "OstrelCore/ByteFormatting.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace OstrelCore {
namespace {

TEST(ByteFormatting, FormatsTheReferenceTable) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 Б"},
      {-5, "0 Б"},
      {std::numeric_limits<std::int64_t>::min(), "0 Б"},
      {1, "1 Б"},
      {1023, "1023 Б"},  // no grouping
      {1024, "1 КБ"},    // a zero decimal is dropped
      {1075, "1 КБ"},    // 1.0498… rounds down to a zero decimal
      {1076, "1,1 КБ"},  // 1.0508…
      {1280, "1,2 КБ"},  // 1.25 is an exact tie: to the even tenth
      {1331, "1,3 КБ"},
      {1536, "1,5 КБ"},
      {1792, "1,8 КБ"},      // 1.75 is an exact tie: to the even tenth
      {1048575, "1024 КБ"},  // the unit is chosen before rounding
      {1048576, "1 МБ"},
      {123456789, "117,7 МБ"},
      {5368709120, "5 ГБ"},
      {1099511627776, "1 ТБ"},
      {1125899906842624, "1 ПБ"},
      {1152921504606846976, "1024 ПБ"},  // 2^60: there is no unit above ПБ
      {std::numeric_limits<std::int64_t>::max(), "8192 ПБ"},
  };
  for (const Case& c : cases) EXPECT_EQ(ByteFormatting::human(c.bytes), c.text) << c.bytes;
}

// glibc's printf rounds the exact binary value of a double to the requested
// digits with ties to even (in the default rounding mode), which is the rule
// the formatter must follow; so "%.1f" with a comma for the point and ",0"
// dropped is an independent reference for any count.
TEST(ByteFormatting, RoundsLikeExactHalfToEvenOnTheScaledValue) {
  const std::vector<std::string> units = {"Б", "КБ", "МБ", "ГБ", "ТБ", "ПБ"};
  std::vector<std::int64_t> counts;
  // Exact ties (x.25 and x.75) and their neighbours in every unit.
  for (int unit = 1; unit <= 5; ++unit) {
    for (std::int64_t whole : {1, 2, 3, 10, 511, 1023}) {
      for (std::int64_t quarter : {256, 768}) {
        const std::int64_t count = ((whole << 10) + quarter) << (10 * (unit - 1));
        counts.insert(counts.end(), {count - 1, count, count + 1});
      }
    }
  }
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    counts.push_back(static_cast<std::int64_t>(random() >> (1 + random() % 63)));
  }

  for (const std::int64_t count : counts) {
    const std::string text = ByteFormatting::human(count);
    const std::size_t space = text.find(' ');
    ASSERT_NE(space, std::string::npos) << count;
    std::size_t index = 0;
    while (index < units.size() && units[index] != text.substr(space + 1)) ++index;
    ASSERT_LT(index, units.size()) << text;

    // The unit is the largest one in which the value is at least 1.
    const double scaled = std::ldexp(static_cast<double>(count), -10 * static_cast<int>(index));
    if (index == 0) {
      EXPECT_LT(count, 1024) << count;
    } else {
      EXPECT_GE(scaled, 1.0) << count;
      if (index < 5) {
        EXPECT_LT(scaled, 1024.0) << count;
      }
    }

    char reference[64];
    std::snprintf(reference, sizeof reference, "%.1f", scaled);
    std::string expected = reference;
    if (expected.ends_with(".0")) {
      expected.resize(expected.size() - 2);
    } else {
      expected[expected.find('.')] = ',';
    }
    EXPECT_EQ(text.substr(0, space), expected) << count;
  }
}

}  // namespace
}  // namespace OstrelCore
