/*
 * Checks names and paths against file-system byte limits, with every measure going through
 * bytesOnDisk, which counts each U+FFFD as one byte. shown shortens long text for messages.
 */
#include "FileNames.h"

#include <algorithm>

#include "UTF8.h"

namespace OstrelCore::FileNames {

std::size_t bytesOnDisk(std::string_view text) noexcept {
  std::size_t replacements = 0;
  for (std::size_t at = text.find(UTF8::kReplacementCharacter); at != std::string_view::npos;
       at = text.find(UTF8::kReplacementCharacter, at + UTF8::kReplacementCharacter.size())) {
    ++replacements;
  }
  return text.size() - replacements * (UTF8::kReplacementCharacter.size() - 1);
}

NameProblem problemWith(std::string_view name) noexcept {
  if (name.empty()) return NameProblem::empty;
  if (name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return NameProblem::notAName;
  }
  if (bytesOnDisk(name) > kMaxNameBytes) return NameProblem::tooLong;
  return NameProblem::none;
}

std::string problemWithRoot(std::string_view path) {
  if (path.empty() || path.front() != '/') return "is not an absolute path";
  if (path.find('\0') != std::string_view::npos) return "holds a NUL byte";
  if (const std::size_t bytes = bytesOnDisk(path); bytes > kMaxPathBytes) {
    return "is " + std::to_string(bytes) + " bytes long; a path is at most " + std::to_string(kMaxPathBytes);
  }
  // Starts past the leading slash, and each segment runs to the next slash or the end. An empty
  // segment, as in "/a//b", passes.
  for (std::size_t start = 1; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (const std::size_t bytes = bytesOnDisk(path.substr(start, end - start)); bytes > kMaxNameBytes) {
      return "holds a name of " + std::to_string(bytes) + " bytes; a name is at most " +
             std::to_string(kMaxNameBytes);
    }
    start = end + 1;
  }
  return {};
}

std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 64;
  if (text.size() <= kMaxNameBytes) return std::string(text);
  return std::string(text.substr(0, kShown)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace OstrelCore::FileNames
