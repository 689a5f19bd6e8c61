#pragma once

// The browser's words, in the two languages it speaks: Russian under a
// Russian locale, English otherwise, decided once from the environment by
// the same rule as the sizes' units (SizeText::sizeStyleFor), so a screen
// never mixes the two. Every text the browser shows is written as a pair,
// where it is used:
//
//     say(language, {"Largest files below {1}", "Самые большие файлы в {1}"})
//
// and "{1}", "{2}"… are filled with filled(). Pure; any thread.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace Ostrel {

enum class Language { english, russian };

/// Russian when the first of LC_ALL, LC_MESSAGES and LANG that is set and
/// not empty starts with "ru"; the arguments are those variables' values
/// (null when unset).
[[nodiscard]] Language languageFor(const char* lcAll, const char* lcMessages, const char* lang);

/// The language of this process's environment.
[[nodiscard]] Language environmentLanguage();

/// A text in both languages (UTF-8).
struct Words {
  const char* english;
  const char* russian;
};

[[nodiscard]] constexpr const char* say(Language language, Words words) noexcept {
  return language == Language::russian ? words.russian : words.english;
}

/// `pattern` with "{1}" replaced by the first value, "{2}" by the second…;
/// a placeholder without a value stays as it is.
/// **Example**: filled("{1} of {2}", {"3", "10"}) is "3 of 10".
[[nodiscard]] std::string filled(std::string_view pattern, std::initializer_list<std::string_view> values);

/// A noun's forms for counts: English singular and plural; Russian for 1
/// (and 21, 31…), for 2–4 (22–24…), and for the rest (5–20, 25–30…).
struct CountedNoun {
  const char* englishOne;
  const char* englishMany;
  const char* russianOne;
  const char* russianFew;
  const char* russianMany;
};

/// The nouns more than one screen counts with.
inline constexpr CountedNoun kFiles{"file", "files", "файл", "файла", "файлов"};
/// After "in": "в 3 файлах".
inline constexpr CountedNoun kInFiles{"file", "files", "файле", "файлах", "файлах"};
inline constexpr CountedNoun kEntries{"entry", "entries", "запись", "записи", "записей"};

/// The form of `noun` that `count` takes ("1 file", "2 файла", "5 файлов"
/// are formatCount's number, a space and this).
[[nodiscard]] const char* nounFor(Language language, std::int64_t count, const CountedNoun& noun) noexcept;

}  // namespace Ostrel
