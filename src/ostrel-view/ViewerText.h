#pragma once

// The viewer's text, made one way everywhere and in one language: Russian
// under a Russian locale (QLocale's default, which follows the system's unless
// a program sets another), English under any other. Sizes are written as
// SizeText::shortSize() writes them: in Russian units ("1,5 КБ") or in IEC
// units ("1.5 KiB"); shares and dates follow the same choice. Every
// function reads the locale when it is called. Pure; any thread.

#include <QString>
#include <cstdint>
#include <exception>
#include <string_view>

namespace OstrelView {

/// Whether the viewer speaks Russian (QLocale()'s language is Russian).
[[nodiscard]] bool speaksRussian();

/// `english` or `russian` (UTF-8), whichever the locale asks for.
[[nodiscard]] QString localized(const char* english, const char* russian);

inline QString toQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// "1,5 КБ" or "1.5 KiB".
[[nodiscard]] QString sizeText(std::int64_t bytes);

/// "42,5 %" or "42.5%": `part` of `whole` with one decimal; 0 for an empty whole.
[[nodiscard]] QString shareText(std::int64_t part, std::int64_t whole);

/// A noun in the forms a count needs: English singular and plural; Russian
/// for 1 (21, 31…), for 2–4 (22–24…) and for the rest (5–20, 25–30…).
struct Noun {
  const char* one;
  const char* many;
  const char* russianOne;
  const char* russianFew;
  const char* russianMany;
};

inline constexpr Noun kFiles{"file", "files", "файл", "файла", "файлов"};
inline constexpr Noun kFolders{"folder", "folders", "папка", "папки", "папок"};
inline constexpr Noun kSmallerItems{"smaller item", "smaller items", "элемент", "элемента", "элементов"};
inline constexpr Noun kItems{"item", "items", "элемент", "элемента", "элементов"};
inline constexpr Noun kUnreadableFolders{"unreadable folder", "unreadable folders", "нечитаемая папка",
                                         "нечитаемые папки", "нечитаемых папок"};

/// "1 file", "2 files"; "1 файл", "3 файла", "11 файлов".
[[nodiscard]] QString countText(std::int64_t count, const Noun& noun);

inline QString filesText(std::int64_t count) { return countText(count, kFiles); }

/// A message of the programs' shared layer ("cannot read <file>: <reason>",
/// "cannot decode …", "cannot write …"), its leading words in the viewer's
/// language; the rest as it is.
[[nodiscard]] QString failureText(std::string_view message);
/// The same for a failure caught as an exception, whose message is
/// OstrelCommon::failureReason's: "out of memory" for a failed allocation.
[[nodiscard]] QString failureText(const std::exception& failure);

/// A modification time (seconds since 1970) as local "yyyy-MM-dd HH:mm";
/// empty for 0 (unknown).
[[nodiscard]] QString dateText(std::int64_t seconds);
/// Its day alone, "yyyy-MM-dd".
[[nodiscard]] QString dayText(std::int64_t seconds);

}  // namespace OstrelView
