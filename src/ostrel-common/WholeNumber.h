#pragma once

// Whole numbers that users give as arguments: scan numbers, counts and days.
// Such a number is ASCII digits and nothing else (no sign, blank, point or
// exponent; leading zeros are fine), and its value fits a signed 64-bit
// integer. Nothing is wrapped: a larger value has no value, and the caller
// says so (or saturates, where a larger value has a meaning). Any thread.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace OstrelCommon {

inline constexpr std::int64_t kLargestWholeNumber = std::numeric_limits<std::int64_t>::max();

/// Whether `text` is one or more ASCII digits and nothing else, whatever
/// their value.
[[nodiscard]] bool isDigits(std::string_view text) noexcept;

/// The value of `text` when it isDigits and is at most kLargestWholeNumber.
[[nodiscard]] std::optional<std::int64_t> wholeNumber(std::string_view text) noexcept;

/// Why `text` is no whole number, for a message that goes on "..., not ":
/// the text itself, quoted when empty, and the limit when it is too large
/// ("99999999999999999999 (at most 9223372036854775807)").
[[nodiscard]] std::string notAWholeNumber(std::string_view text);

}  // namespace OstrelCommon
