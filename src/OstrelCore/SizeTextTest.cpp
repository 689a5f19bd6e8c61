/*
 * Table-driven checks of SizeText. They cover formatSize at unit boundaries, on negatives and at
 * the int64 limit, shortSize in both styles, digit grouping with file pluralization, and which
 * locale variable wins. Each failing case streams its input so the report names it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "OstrelCore/SizeText.h"

namespace OstrelCore::SizeText {
namespace {

TEST(SizeText, WritesSizesInBinaryUnitsRussianUnitsOrBytes) {
  struct Case {
    std::int64_t bytes;
    SizeStyle style;
    bool plain;
    const char* text;
  };
  // The boundary pairs trace the step-up rule. 1023948 / 1024 = 999.94 KiB stays in KiB, while
  // 1023949 gives 999.95, which would print as 1000.0 and so moves to MiB. 5000000 / 1048576 =
  // 4.77 prints as 4.8, and int64 max is just under 8 EiB, so it rounds to 8.0.
  const Case cases[] = {
      {0, SizeStyle::binary, false, "  0.0   B"},
      {-7, SizeStyle::binary, false, "  0.0   B"},
      {500, SizeStyle::binary, false, "500.0   B"},
      {999, SizeStyle::binary, false, "999.0   B"},
      {1000, SizeStyle::binary, false, "  1.0 KiB"},  // from 1000 on, the next unit
      {4096, SizeStyle::binary, false, "  4.0 KiB"},
      {1023948, SizeStyle::binary, false, "999.9 KiB"},
      {1023949, SizeStyle::binary, false, "  1.0 MiB"},  // 999.95 KiB would round to 1000.0
      {5000000, SizeStyle::binary, false, "  4.8 MiB"},
      {std::int64_t{1} << 60, SizeStyle::binary, false, "  1.0 EiB"},
      {std::numeric_limits<std::int64_t>::max(), SizeStyle::binary, false, "  8.0 EiB"},
      {1536, SizeStyle::russian, false, "1,5 КБ"},
      {1048575, SizeStyle::russian, false, "1024 КБ"},
      {1234567, SizeStyle::binary, true, "1,234,567 B"},
      {1234567, SizeStyle::russian, true, "1 234 567 Б"},
      {999, SizeStyle::binary, true, "999 B"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatSize(c.bytes, c.style, c.plain), c.text) << c.bytes;
}

// ByteFormatting's number and unit for every size, under IEC names with a
// decimal point in the binary style.
TEST(SizeText, ShortSizesFollowByteFormattingInEitherStyle) {
  struct Case {
    std::int64_t bytes;
    const char* binary;
    const char* russian;
  };
  // Whole numbers carry no ".0". 1048575 shows as "1024" because ByteFormatting picks KiB before
  // rounding; shortSize only renames that unit and never re-chooses it.
  const Case cases[] = {
      {-1, "0 B", "0 Б"},
      {0, "0 B", "0 Б"},
      {1023, "1023 B", "1023 Б"},
      {1280, "1.2 KiB", "1,2 КБ"},
      {1536, "1.5 KiB", "1,5 КБ"},
      {1048575, "1024 KiB", "1024 КБ"},  // the unit is chosen before rounding
      {123456789, "117.7 MiB", "117,7 МБ"},
      {5368709120, "5 GiB", "5 ГБ"},
      {1099511627776, "1 TiB", "1 ТБ"},
      {std::int64_t{1} << 50, "1 PiB", "1 ПБ"},
      {std::numeric_limits<std::int64_t>::max(), "8192 PiB", "8192 ПБ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortSize(c.bytes, SizeStyle::binary), c.binary) << c.bytes;
    EXPECT_EQ(shortSize(c.bytes, SizeStyle::russian), c.russian) << c.bytes;
  }
}

TEST(SizeText, CountsAreGroupedByThrees) {
  EXPECT_EQ(formatCount(0, SizeStyle::binary), "0");
  EXPECT_EQ(formatCount(123, SizeStyle::binary), "123");
  EXPECT_EQ(formatCount(1234, SizeStyle::binary), "1,234");
  EXPECT_EQ(formatCount(1234567, SizeStyle::russian), "1 234 567");
  EXPECT_EQ(formatFiles(1, SizeStyle::binary), "1 file");
  EXPECT_EQ(formatFiles(1000, SizeStyle::binary), "1,000 files");
}

TEST(SizeText, TheFirstLocaleVariableSetDecides) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    SizeStyle style;
  };
  // A null variable and an empty one are both passed over. "C" is set and not Russian, so it beats
  // a Russian LANG.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, SizeStyle::binary},
      {nullptr, nullptr, "ru_RU.UTF-8", SizeStyle::russian},
      {nullptr, nullptr, "ru", SizeStyle::russian},
      {"C", nullptr, "ru_RU.UTF-8", SizeStyle::binary},        // LC_ALL wins
      {"", "ru_UA.UTF-8", "en_GB.UTF-8", SizeStyle::russian},  // an empty one does not count
      {nullptr, "en_US.UTF-8", "ru_RU.UTF-8", SizeStyle::binary},
      {nullptr, nullptr, "rue_UA", SizeStyle::russian},  // starts with "ru", as documented
      {nullptr, nullptr, "de_DE.UTF-8", SizeStyle::binary},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sizeStyleFor(c.lcAll, c.lcMessages, c.lang), c.style)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace OstrelCore::SizeText
