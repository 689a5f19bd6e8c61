/*
 * Splits exclusion patterns once into name patterns and path patterns, then tests each entry with
 * fnmatch. Name patterns are tried first, and a path string is built only when path patterns
 * exist.
 */
#include "ExcludePatterns.h"

#include <fnmatch.h>

namespace OstrelCore::detail {

ExcludePatterns::ExcludePatterns(const std::vector<std::string>& patterns) {
  for (std::string text : patterns) {
    bool foldersOnly = false;
    // Strips every trailing slash but keeps at least one byte, so "tmp//" becomes "tmp" marked
    // folders only, while "/" stays a path pattern.
    while (text.size() > 1 && text.back() == '/') {
      text.pop_back();
      foldersOnly = true;
    }
    if (text.empty()) continue;
    const bool hasSlash = text.find('/') != std::string::npos;
    (hasSlash ? paths_ : names_).push_back(Pattern{std::move(text), foldersOnly});
  }
}

bool ExcludePatterns::excludes(std::string_view path, std::string_view name, bool isDirectory) const {
  // fnmatch wants terminated strings; names are short, paths are built anyway.
  const std::string nameText(name);
  for (const Pattern& pattern : names_) {
    if ((isDirectory || !pattern.foldersOnly) && ::fnmatch(pattern.text.c_str(), nameText.c_str(), 0) == 0) {
      return true;
    }
  }
  if (paths_.empty()) return false;
  const std::string pathText(path);
  for (const Pattern& pattern : paths_) {
    if (pattern.foldersOnly && !isDirectory) continue;
    // The whole path, then each end that follows a slash.
    for (std::size_t start = 0; start < pathText.size();) {
      if (::fnmatch(pattern.text.c_str(), pathText.c_str() + start, FNM_PATHNAME) == 0) return true;
      const std::size_t slash = pathText.find('/', start);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  return false;
}

}  // namespace OstrelCore::detail
