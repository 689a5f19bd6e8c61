/*
 * Turns the text a user gives for a folder into the path used for it. expandTilde swaps a leading
 * "~" or "~name" for a home directory, from $HOME or the password database. absolutePath joins a
 * relative path to a current directory and cleans it up as text. resolveFolder chains the two and
 * checks with stat for a directory. linkedFolder and unreadableFolderReason use lstat, which sees
 * a symbolic link itself rather than its target.
 */
#include "UserPath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Exit.h"

namespace OstrelCommon {

namespace {

// Home directory of the named user, or of the current user when `user` is
// empty, from the password database.
std::optional<std::string> passwordHome(std::string_view user) {
  // sysconf gives -1 when the system sets no limit; 16384 bytes is then the first size tried.
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384, '\0');
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = user.empty()
                    ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                    : ::getpwnam_r(std::string(user).c_str(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit: the buffer doubles while under 1 MiB, so from 16384 it
    // grows to 1048576, and an ERANGE at that size gives no value.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An unknown user is no error here: the call returns 0 with `found` null. An empty home counts
    // as none too, so the tilde stays.
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    return std::string(found->pw_dir);
  }
}

std::optional<std::string> homeDirectory(std::string_view user) {
  // $HOME speaks only for the current user; unset or empty, it leaves the password entry of the
  // uid to decide.
  if (user.empty()) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home);
  }
  return passwordHome(user);
}

}  // namespace

std::string expandTilde(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  std::size_t slash = path.find('/');
  // For "~root/x" the slash is at 5, so user is "root" and rest "/x"; for "~" both are empty.
  std::string_view user =
      path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  std::optional<std::string> home = homeDirectory(user);
  if (!home) return std::string(path);
  // "/home/me/" and "/home/me" expand alike; a home of "/" must not give "//x".
  while (home->size() > 1 && home->back() == '/') home->pop_back();
  // With a home of "/", "~/x" gives "/x" and "~" gives "/".
  if (*home == "/" && !rest.empty()) return std::string(rest);
  return *home + std::string(rest);
}

std::string absolutePath(std::string_view path, std::string_view currentDirectory) {
  std::string joined;
  // An empty or relative path goes after the current directory; a doubled slash from this is
  // dropped below.
  if (path.empty() || path.front() != '/') {
    joined.assign(currentDirectory);
    joined.push_back('/');
  }
  joined.append(path);

  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // ".." at the root has nothing to take away: "/a/../../b" keeps only b and gives "/b".
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  if (segments.empty()) return "/";
  std::string result;
  for (std::string_view segment : segments) {
    result.push_back('/');
    result.append(segment);
  }
  return result;
}

std::optional<std::string> absolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return absolutePath(path, "/");
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // A buffer too small gives ERANGE and is doubled; any other failure, such as a removed current
    // directory, gives no value.
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return absolutePath(path, buffer.data());
}

bool isExistingDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string resolveFolder(std::string_view given) {
  const std::string expanded = expandTilde(given);
  std::optional<std::string> folder = absolutePath(expanded);
  if (!folder || !isExistingDirectory(*folder)) throw NotAFolder(folder.value_or(expanded));
  return std::move(*folder);
}

std::optional<std::string> linkedFolder(const std::string& path) {
  struct stat status {};
  // lstat sees the link itself and isExistingDirectory follows it, so only a link leading to a
  // directory passes.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) || !isExistingDirectory(path)) {
    return std::nullopt;
  }
  // realpath with a null buffer allocates its result with malloc, so free releases it.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

std::string unreadableFolderReason(const std::string& path, int errorNumber) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    // A link's st_size is its target's length; the spare 256 bytes let a result that fills the
    // buffer be treated as possibly cut off, and the error text is given instead.
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 0) + 256, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length >= 0 && static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return "it is a symbolic link to " + target;
    }
  }
  return std::strerror(errorNumber);
}

OstrelCore::ScanOptions scanOptionsFor(std::string_view path) {
  return OstrelCore::ScanOptions{.crossMountPoints = path == "/", .includeCloudStorage = false};
}

}  // namespace OstrelCommon
