#pragma once

// How the terminal browser writes sizes and counts. Under a Russian locale
// sizes are written as ByteFormatting writes them ("1,5 КБ"); otherwise in
// binary units with one decimal, five characters for the number and three
// for the unit ("  4.0 KiB", "500.0   B"), the larger unit taken from 1000 of
// the smaller one on, so the number never needs a sixth character. A key
// switches either to plain bytes, grouped by threes. Pure; any thread.

#include <cstdint>
#include <string>

namespace Ostrel {

enum class SizeStyle { binary, russian };

/// Russian when the first of LC_ALL, LC_MESSAGES and LANG that is set and not
/// empty starts with "ru"; the arguments are those variables' values (null
/// when unset).
[[nodiscard]] SizeStyle sizeStyleFor(const char* lcAll, const char* lcMessages, const char* lang);

/// The size in the style's units, or in plain bytes ("1,234,567 B"; in the
/// Russian style "1 234 567 Б").
[[nodiscard]] std::string formatSize(std::int64_t bytes, SizeStyle style, bool plainBytes);

/// A count grouped by threes ("12,345"; "12 345" in the Russian style).
[[nodiscard]] std::string formatCount(std::int64_t count, SizeStyle style);

/// "1 file", "12,345 files".
[[nodiscard]] std::string formatFiles(std::int64_t count, SizeStyle style);

}  // namespace Ostrel
