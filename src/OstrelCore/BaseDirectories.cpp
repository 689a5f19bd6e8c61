/*
 * Resolves an XDG-style base folder: the variable's value when it is an absolute path, otherwise a
 * path below an absolute home. The home comes from HOME or, failing that, from the password
 * database entry for the effective user.
 */
#include "OstrelCore/BaseDirectories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace OstrelCore::BaseDirectories {
namespace {

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Stops at one character, so "///" becomes "/".
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::optional<std::string> folder(const char* xdgValue, const char* home, std::string_view belowHome) {
  if (isAbsolute(xdgValue)) return withoutTrailingSlashes(xdgValue);
  if (!isAbsolute(home)) return std::nullopt;
  std::string base = withoutTrailingSlashes(home);
  // Clearing a root home gives "/" plus belowHome rather than a doubled slash.
  if (base == "/") base.clear();
  return base + "/" + std::string(belowHome);
}

std::string home() {
  if (const char* variable = std::getenv("HOME"); isAbsolute(variable)) return variable;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      isAbsolute(found->pw_dir)) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace OstrelCore::BaseDirectories
