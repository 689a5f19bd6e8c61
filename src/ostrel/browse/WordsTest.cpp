/*
 * Tests language choice from the locale variables, placeholder filling, and the count forms of
 * nouns in both languages.
 */
#include <gtest/gtest.h>

#include "Words.h"

namespace Ostrel {
namespace {

TEST(Words, TheLocaleChoosesTheLanguageAsItChoosesTheUnits) {
  EXPECT_EQ(languageFor(nullptr, nullptr, "ru_RU.UTF-8"), Language::russian);
  // An LC_ALL that is set and not empty wins, even over a Russian LANG.
  EXPECT_EQ(languageFor("C.UTF-8", nullptr, "ru_RU.UTF-8"), Language::english);
  // An empty LC_ALL is passed over, so LC_MESSAGES decides.
  EXPECT_EQ(languageFor("", "ru_UA.UTF-8", "en_GB.UTF-8"), Language::russian);
  EXPECT_EQ(languageFor(nullptr, nullptr, nullptr), Language::english);
  EXPECT_STREQ(say(Language::russian, {"file", "файл"}), "файл");
  EXPECT_STREQ(say(Language::english, {"file", "файл"}), "file");
}

TEST(Words, PlaceholdersAreFilledInAnyOrderAndOthersKept) {
  EXPECT_EQ(filled("{1} of {2}", {"3", "10"}), "3 of 10");
  EXPECT_EQ(filled("{2}: {1}", {"a", "b"}), "b: a");
  EXPECT_EQ(filled("{1}{1}", {"x"}), "xx");
  // A value is never read again as a pattern, and a missing one stays.
  EXPECT_EQ(filled("{1} {2}", {"{2}"}), "{2} {2}");
  // "{0}" and "{x}" are not placeholders, and a lone "{" at the end has no room for one, so all
  // three stay.
  EXPECT_EQ(filled("{0} {x} {", {"v"}), "{0} {x} {");
}

TEST(Words, CountsTakeTheFormTheirNumberNeeds) {
  const CountedNoun file{"file", "files", "файл", "файла", "файлов"};
  const struct {
    std::int64_t count;
    const char* english;
    const char* russian;
  } cases[] = {
      {0, "files", "файлов"}, {1, "file", "файл"},     {2, "files", "файла"},    {4, "files", "файла"},
      {5, "files", "файлов"}, {11, "files", "файлов"}, {12, "files", "файлов"},  {14, "files", "файлов"},
      {21, "files", "файл"},  {22, "files", "файла"},  {111, "files", "файлов"}, {1001, "files", "файл"},
  };
  // English takes the singular only for exactly 1, so 21 and 1001 are plural in English while
  // Russian uses its one form for them.
  for (const auto& c : cases) {
    EXPECT_STREQ(nounFor(Language::english, c.count, file), c.english) << c.count;
    EXPECT_STREQ(nounFor(Language::russian, c.count, file), c.russian) << c.count;
  }
}

}  // namespace
}  // namespace Ostrel
