/*
 * Turns byte sizes and counts into display text in two styles: a Russian one that defers to
 * ByteFormatting::human, and a binary one with IEC units. sizeStyleFor picks the style from locale
 * variables. formatCount groups digits, and formatFiles and plain-byte sizes reuse it. formatSize
 * pads a number and unit to a fixed width, while shortSize keeps ByteFormatting's number and unit
 * but renames the unit to IEC and turns the decimal comma into a point.
 */
#include "OstrelCore/SizeText.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "OstrelCore/ByteFormatting.h"

namespace OstrelCore::SizeText {

SizeStyle sizeStyleFor(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value == nullptr || *value == '\0') continue;
    // The first variable that is set and non-empty decides, and any other value gives binary. A
    // prefix test is enough, so "rue_UA" also counts as Russian.
    return std::string_view(value).starts_with("ru") ? SizeStyle::russian : SizeStyle::binary;
  }
  return SizeStyle::binary;
}

std::string formatCount(std::int64_t count, SizeStyle style) {
  // Negative counts print as "0".
  const std::string digits = std::to_string(count < 0 ? 0 : count);
  const char separator = style == SizeStyle::russian ? ' ' : ',';
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit with a multiple of three digits after it. For "1234567",
    // that is before index 1 (6 left) and index 4 (3 left), giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(separator);
    grouped.push_back(digits[i]);
  }
  return grouped;
}

std::string formatFiles(std::int64_t count, SizeStyle style) {
  return formatCount(count, style) + (count == 1 ? " file" : " files");
}

std::string formatSize(std::int64_t bytes, SizeStyle style, bool plainBytes) {
  if (plainBytes) return formatCount(bytes, style) + (style == SizeStyle::russian ? " Б" : " B");
  if (style == SizeStyle::russian) return ByteFormatting::human(bytes);

  static constexpr std::array<const char*, 7> kUnits = {"  B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = bytes < 0 ? 0.0 : static_cast<double>(bytes);
  std::size_t unit = 0;
  // Step up from 1000 on, and also where rounding would reach 1000.0.
  while (value >= 999.95 && unit + 1 < kUnits.size()) {
    // 1023949 bytes is 999.95 KiB after one step, so it steps again to about 0.98 MiB. The size
    // cap stops at EiB, so int64 max reads "8.0 EiB".
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  // Width 5 and three-character units (with "  B" padded) keep columns aligned, e.g. 4096 gives "
  // 4.0 KiB".
  std::snprintf(text, sizeof text, "%5.1f %s", value, kUnits[unit]);
  return text;
}

std::string shortSize(std::int64_t bytes, SizeStyle style) {
  std::string text = ByteFormatting::human(bytes);
  if (style == SizeStyle::russian) return text;
  // The same number in the same unit, under the unit's IEC name.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNames = {
      {{"Б", "B"}, {"КБ", "KiB"}, {"МБ", "MiB"}, {"ГБ", "GiB"}, {"ТБ", "TiB"}, {"ПБ", "PiB"}}};
  const std::size_t space = text.find(' ');
  for (const auto& [russian, iec] : kNames) {
    // The unit is whatever follows the first space. An unmatched unit leaves the text as it is.
    if (std::string_view(text).substr(space + 1) == russian) {
      text.replace(space + 1, std::string::npos, iec);
      break;
    }
  }
  // Only the first comma is replaced, which is ByteFormatting's decimal comma.
  if (const std::size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  return text;
}

}  // namespace OstrelCore::SizeText
