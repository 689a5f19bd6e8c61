/*
 * Reads whole numbers from user arguments: isDigits admits ASCII digits only, wholeNumber converts
 * them with from_chars, and notAWholeNumber words the refusal.
 */
#include "WholeNumber.h"

#include <charconv>

namespace OstrelCommon {

bool isDigits(std::string_view text) noexcept {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::int64_t> wholeNumber(std::string_view text) noexcept {
  if (!isDigits(text)) return std::nullopt;
  std::int64_t value = 0;
  // Digits only, so the one failure left is a value out of range.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string notAWholeNumber(std::string_view text) {
  if (text.empty()) return "\"\"";
  // Digits that failed can only be too large, so the limit is added.
  if (isDigits(text)) return std::string(text) + " (at most " + std::to_string(kLargestWholeNumber) + ")";
  return std::string(text);
}

}  // namespace OstrelCommon
