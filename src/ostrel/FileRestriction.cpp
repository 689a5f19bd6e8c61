/*
 * Filters the candidates for the largest-files list and parses the values of --min-size and
 * --type. admits tests size, then age, then extension, and stops at the first test that fails.
 * parseSize splits leading digits from a unit and shifts by a power of 1024 after an overflow
 * check. parseTypes splits on commas and folds each extension to lower case.
 */
#include "FileRestriction.h"

#include <algorithm>
#include <limits>
#include <new>

#include "OstrelCore/FileTypes.h"
#include "WholeNumber.h"

namespace Ostrel {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Folds ASCII letters only; any other byte is left as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Days in seconds; a number of days too large for that is longer than any age.
std::int64_t secondsOf(std::int64_t days) {
  // kMost is INT64_MAX / 86400. One day more than that maps to INT64_MAX, so the multiplication
  // never overflows and such a bound admits every age.
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max() / kSecondsPerDay;
  return days > kMost ? std::numeric_limits<std::int64_t>::max() : days * kSecondsPerDay;
}

}  // namespace

bool FileRestriction::hasType(std::string_view rawName) const noexcept {
  // With no types asked, any name passes without working out its extension.
  if (types.empty()) return true;
  try {
    // Short extensions stay in the string itself: no allocation per file.
    thread_local std::string extension;
    OstrelCore::extensionOf(rawName, extension);
    // Both sides are lower case, types from parseTypes and the extension from extensionOf, so a
    // plain comparison suffices.
    return std::find(types.begin(), types.end(), extension) != types.end();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool FileRestriction::admits(std::string_view rawName, std::int64_t size, std::int64_t modified,
                             std::int64_t now) const noexcept {
  if (minSize && size < *minSize) return false;
  // The age tests run only when an age bound is set; otherwise an unknown time of 0 does not
  // matter.
  if (minAgeDays || maxAgeDays) {
    if (modified == 0) return false;
    // A modification time in the future clamps the age to 0 rather than going negative.
    const std::int64_t age = modified >= now ? 0 : now - modified;
    if (minAgeDays && age < secondsOf(*minAgeDays)) return false;
    if (maxAgeDays && age > secondsOf(*maxAgeDays)) return false;
  }
  return hasType(rawName);
}

std::optional<std::int64_t> parseSize(std::string_view text) {
  // For "10M", digits is 2, giving number "10" and unit "M". An all-digit text gives npos and an
  // empty unit, which means bytes. "-1" leaves number empty.
  const std::size_t digits = text.find_first_not_of("0123456789");
  const std::string_view number = text.substr(0, digits);
  const std::string_view unit = digits == std::string_view::npos ? std::string_view() : text.substr(digits);
  const std::optional<std::int64_t> value = OstrelCommon::wholeNumber(number);
  if (!value) return std::nullopt;
  struct Unit {
    const char* short_;
    const char* long_;
    int shift;
  };
  // Each shift accepts a short and a long spelling; "" and "b" both mean bytes, and "KB" matches
  // none.
  constexpr Unit kUnits[] = {
      {"", "b", 0}, {"k", "kib", 10}, {"m", "mib", 20}, {"g", "gib", 30}, {"t", "tib", 40}};
  for (const Unit& u : kUnits) {
    if (!equalIgnoringCase(unit, u.short_) && !equalIgnoringCase(unit, u.long_)) continue;
    // INT64_MAX >> 40 is 8388607, so "8388607T" passes and "8388608T" is refused before the shift
    // could overflow.
    if (*value > (std::numeric_limits<std::int64_t>::max() >> u.shift)) return std::nullopt;
    return *value << u.shift;
  }
  // A unit matching no entry, such as "KB" or ".5G", gives none.
  return std::nullopt;
}

std::optional<std::vector<std::string>> parseTypes(std::string_view text) {
  std::vector<std::string> types;
  for (;;) {
    const std::size_t comma = text.find(',');
    std::string_view type = text.substr(0, comma);
    // Only one dot is dropped, so "..gz" becomes ".gz".
    if (type.starts_with('.')) type.remove_prefix(1);
    // A single empty piece (from ",," or a trailing comma) or any "/" refuses the whole list.
    if (type.empty() || type.find('/') != std::string_view::npos) return std::nullopt;
    std::string folded;
    for (const char c : type) folded += lower(c);
    types.push_back(std::move(folded));
    // The piece after the last comma ends the loop; "ISO,mkv" gives {"iso", "mkv"}.
    if (comma == std::string_view::npos) return types;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace Ostrel
