#include "SkipRules.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace OstrelCore::detail {

namespace {

bool startsWithComponent(std::string_view path, std::string_view prefix) {
  // The character after the prefix must be '/', so "/devices" does not match "/dev". An exact
  // match is left to the caller's equality test.
  return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

}  // namespace

bool isSkippedPath(std::string_view path, std::string_view rootPath, const ScanOptions& options) {
  // System paths are only skipped when the scan root is "/".
  if (rootPath == "/") {
    for (std::string_view system : kSkippedSystemPaths) {
      if (path == system || startsWithComponent(path, system)) return true;
    }
  }
  if (!options.includeCloudStorage) {
    // Containing the folder name with a trailing slash catches anything below it, and ends_with
    // catches the folder itself.
    if (path.find("/Library/Mobile Documents/") != std::string_view::npos) return true;
    if (path.find("/Library/CloudStorage/") != std::string_view::npos) return true;
    if (path.ends_with("/Library/Mobile Documents")) return true;
    if (path.ends_with("/Library/CloudStorage")) return true;
  }
  return false;
}

FileSystemTypes::Check FileSystemTypes::check(const FileDescriptor& parent, std::string_view name,
                                              DirectoryIdentity identity) {
  {
    // The lock covers only the lookup, so the system query runs unlocked. Two threads may then ask
    // about one device at once.
    MutexLock lock(mutex_);
    if (auto it = byDevice_.find(identity.deviceID); it != byDevice_.end()) return Check{it->second};
  }
  FileSystemAnswer answer = FileSystemAnswer::failed;
  struct stat status {};
  // When the parent lies on the listed device, it shares the file system, so its descriptor gives
  // the answer.
  if (::fstat(parent.get(), &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == identity.deviceID) {
    // A directory on its parent's device: the parent's descriptor answers,
    // with no second descriptor.
    answer = queryFileSystem(parent, identity.deviceID);
  } else {
    const FileDescriptor directory = openToQuery(parent, std::string(name).c_str());
    // An unopenable directory passes as scannable with its errno, leaving the walk to report the
    // error when it opens it.
    if (!directory.isOpen()) return Check{.scannable = true, .openError = errno};
    if (::fstat(directory.get(), &status) != 0) return Check{false};
    if (static_cast<std::uint64_t>(status.st_dev) != identity.deviceID ||
        static_cast<std::uint64_t>(status.st_ino) != identity.fileID) {
      // Not the directory that was listed: it says nothing of that one.
      return Check{.scannable = true, .openError = ENOENT};
    }
    answer = queryFileSystem(directory, identity.deviceID);
  }
  // Failures are never cached, so a later directory on that device asks again.
  if (answer == FileSystemAnswer::failed) return Check{false};
  const bool scannable = answer == FileSystemAnswer::scannable;
  MutexLock lock(mutex_);
  // emplace keeps an answer another thread stored first.
  byDevice_.emplace(identity.deviceID, scannable);
  return Check{scannable};
}

}  // namespace OstrelCore::detail
