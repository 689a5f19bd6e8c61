#pragma once

// Which files the browser's list of largest files may hold, as the command
// line (--min-age, --max-age, --min-size, --type) or the settings file asks:
// old or new enough, large enough, and of the given extensions. With nothing
// asked, every regular file passes. Parsing the values is here too, so the
// command line and the tests read them one way. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ostrel {

struct FileRestriction {
  std::optional<std::int64_t> minAgeDays = {};  ///< modified at least this many days ago
  std::optional<std::int64_t> maxAgeDays = {};  ///< modified at most this many days ago
  std::optional<std::int64_t> minSize = {};     ///< bytes, in the size kind shown
  std::vector<std::string> types = {};          ///< extensions in lower case, without the dot; empty: any

  bool operator==(const FileRestriction&) const = default;

  [[nodiscard]] bool restricts() const noexcept {
    return minAgeDays || maxAgeDays || minSize || !types.empty();
  }
  /// Whether a file passes. `size` is in the kind shown; `modified` and
  /// `now` are seconds since 1970, `modified` 0 when unknown (such a file
  /// fails any age). A file modified after `now` is 0 days old.
  [[nodiscard]] bool admits(std::string_view rawName, std::int64_t size, std::int64_t modified,
                            std::int64_t now) const noexcept;
  /// Whether `rawName`'s extension, as the file types see it
  /// (OstrelCore::extensionOf: the last dot's, in lower case; a library's
  /// version skipped, "libz.so.1.2" is "so"; ".profile" has none, ""), is
  /// one of the types.
  [[nodiscard]] bool hasType(std::string_view rawName) const noexcept;
};

/// A size as a user writes it: a whole number of bytes, optionally followed
/// by a unit K, M, G or T (powers of 1024), KiB, MiB, GiB or TiB, or B, in
/// any case ("512", "10M", "2GiB", "4k"). None for anything else (fractions,
/// signs, blanks, "KB") and for more than 2^63 - 1 bytes.
[[nodiscard]] std::optional<std::int64_t> parseSize(std::string_view text);

/// Extensions as --type takes them: separated by commas, each without a dot
/// (one leading dot is dropped) and without "/", folded to lower case ASCII.
/// None when one is empty ("log,,txt", ",", "") or holds a "/".
[[nodiscard]] std::optional<std::vector<std::string>> parseTypes(std::string_view text);

}  // namespace Ostrel
