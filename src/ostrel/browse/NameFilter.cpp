#include "NameFilter.h"

#include <fnmatch.h>

#include <algorithm>

namespace Ostrel {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "*" and "?" over ASCII bytes, as fnmatch matches them in any locale: in a
// UTF-8 one, fnmatch widens both strings first, which costs more than the
// match for a million names. "*" goes back to its last try on a mismatch.
bool globMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

NameFilter::NameFilter(std::string pattern)
    : pattern_(std::move(pattern)),
      simple_(isAscii(pattern_) && pattern_.find_first_of("[\\") == std::string::npos) {}

bool NameFilter::matches(std::string_view rawName) const {
  if (pattern_.empty()) return true;
  if (simple_ && isAscii(rawName)) return globMatches(pattern_, rawName);
  name_.assign(rawName);
  return ::fnmatch(pattern_.c_str(), name_.c_str(), 0) == 0;
}

}  // namespace Ostrel
