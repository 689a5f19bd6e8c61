#pragma once

// The user's exclusions of a scan: shell glob patterns (fnmatch) on names or
// paths. A pattern without a slash is matched against an entry's name. A
// pattern with a slash is matched against the entry's absolute path and
// against every end of it that starts right after a slash, with "*" and "?"
// not matching a slash: "build/*.o" excludes "/src/build/a.o", and
// "/home/me/.cache" that one folder. A trailing slash limits a pattern to
// folders ("tmp/"). "*" also matches a leading dot. Built once per scan;
// matching is const and thread-safe.

#include <string>
#include <string_view>
#include <vector>

namespace OstrelCore::detail {

class ExcludePatterns {
 public:
  explicit ExcludePatterns(const std::vector<std::string>& patterns);

  [[nodiscard]] bool isEmpty() const noexcept { return names_.empty() && paths_.empty(); }

  /// Whether matching needs the entry's path, not only its name.
  [[nodiscard]] bool needsPath() const noexcept { return !paths_.empty(); }

  /// `path` is the entry's absolute path (may be empty when needsPath() is
  /// false); `name` its last component.
  [[nodiscard]] bool excludes(std::string_view path, std::string_view name, bool isDirectory) const;

 private:
  struct Pattern {
    std::string text;
    bool foldersOnly;
  };
  std::vector<Pattern> names_;
  std::vector<Pattern> paths_;
};

}  // namespace OstrelCore::detail
