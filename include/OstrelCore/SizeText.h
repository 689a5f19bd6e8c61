#pragma once

// How the programs write sizes and counts, in one of two styles. The Russian
// style writes sizes as ByteFormatting writes them ("1,5 КБ"); the binary
// style writes them in IEC units with a decimal point. A size has two forms:
//
// - formatSize(), for columns: in the binary style one decimal, five
//   characters for the number and three for the unit ("  4.0 KiB",
//   "500.0   B"), the larger unit taken from 1000 of the smaller one on, so the
//   number never needs a sixth character; or plain bytes, grouped by threes.
// - shortSize(), for text: ByteFormatting's rules (the unit from 1024 on, a
//   decimal only when it is not 0) in the style's unit names, "1.5 KiB",
//   "1 MiB", "0 B".
//
// Pure; any thread.

#include <cstdint>
#include <string>

namespace OstrelCore::SizeText {

enum class SizeStyle { binary, russian };

/// Russian when the first of LC_ALL, LC_MESSAGES and LANG that is set and not
/// empty starts with "ru"; the arguments are those variables' values (null
/// when unset).
[[nodiscard]] SizeStyle sizeStyleFor(const char* lcAll, const char* lcMessages, const char* lang);

/// The size in the style's units for a column, or in plain bytes
/// ("1,234,567 B"; in the Russian style "1 234 567 Б").
[[nodiscard]] std::string formatSize(std::int64_t bytes, SizeStyle style, bool plainBytes);

/// The size as ByteFormatting::human() writes it, in the style's unit names
/// and decimal separator ("1,5 КБ", "1.5 KiB"). Negative sizes are 0.
[[nodiscard]] std::string shortSize(std::int64_t bytes, SizeStyle style);

/// A count grouped by threes ("12,345"; "12 345" in the Russian style).
[[nodiscard]] std::string formatCount(std::int64_t count, SizeStyle style);

/// "1 file", "12,345 files".
[[nodiscard]] std::string formatFiles(std::int64_t count, SizeStyle style);

}  // namespace OstrelCore::SizeText
