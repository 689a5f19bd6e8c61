#pragma once

// The filter of the list shown: a shell pattern (fnmatch(3): "*", "?",
// "[...]") that a name must match whole to be listed, in the case typed
// ("*.log" lists "a.log", not "a.LOG"). A "*" matches a leading dot too, and
// a "/" nothing, as names hold none. An empty pattern lets every name
// through. Main thread (it keeps a buffer).

#include <string>
#include <string_view>

namespace Ostrel {

class NameFilter {
 public:
  NameFilter() = default;
  explicit NameFilter(std::string pattern);

  [[nodiscard]] const std::string& pattern() const noexcept { return pattern_; }
  [[nodiscard]] bool isActive() const noexcept { return !pattern_.empty(); }
  /// Whether `rawName` (raw bytes) is listed.
  [[nodiscard]] bool matches(std::string_view rawName) const;

 private:
  std::string pattern_;
  bool simple_ = false;       // ASCII "*" and "?" only: matched here for ASCII names
  mutable std::string name_;  // rawName with its terminating NUL, for fnmatch
};

}  // namespace Ostrel
