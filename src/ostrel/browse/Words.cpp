/*
 * Picks the browser's language from the locale variables, fills numbered placeholders in texts,
 * and chooses a noun's form for a count. languageFor reuses the rule for size units, so words and
 * units always agree.
 */
#include "Words.h"

#include <cstdlib>

#include "OstrelCore/SizeText.h"

namespace Ostrel {

Language languageFor(const char* lcAll, const char* lcMessages, const char* lang) {
  // One rule for words and units: a screen in Russian words has Russian units.
  return OstrelCore::SizeText::sizeStyleFor(lcAll, lcMessages, lang) ==
                 OstrelCore::SizeText::SizeStyle::russian
             ? Language::russian
             : Language::english;
}

Language environmentLanguage() {
  return languageFor(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::string filled(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string text;
  text.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool placeholder = pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '1' &&
                             pattern[i + 1] <= '9' && pattern[i + 2] == '}';
    // Any character that is not a placeholder gets the index values.size(), which fails the test
    // below, so the character is copied as is. A placeholder beyond the values given, such as
    // "{3}" with two values, is kept the same way.
    const auto index = placeholder ? static_cast<std::size_t>(pattern[i + 1] - '1') : values.size();
    if (index < values.size()) {
      text += values.begin()[index];
      // Skips the digit and the closing brace. The value is appended and never scanned again, so a
      // value holding "{2}" stays literal.
      i += 2;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

const char* nounFor(Language language, std::int64_t count, const CountedNoun& noun) noexcept {
  if (language == Language::english) return count == 1 ? noun.englishOne : noun.englishMany;
  // A negative count takes the form of its magnitude. For example, 111 has last two digits 11 and
  // takes the many form; 21 ends in 1 and takes the one form, and so does 1001, whose last two
  // digits are 01.
  const std::int64_t lastTwo = (count < 0 ? -count : count) % 100;
  const std::int64_t last = lastTwo % 10;
  if (lastTwo >= 11 && lastTwo <= 14) return noun.russianMany;
  if (last == 1) return noun.russianOne;
  if (last >= 2 && last <= 4) return noun.russianFew;
  return noun.russianMany;
}

}  // namespace Ostrel
