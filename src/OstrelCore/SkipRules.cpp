#include "SkipRules.h"

namespace OstrelCore::detail {

namespace {

bool startsWithComponent(std::string_view path, std::string_view prefix) {
  return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

}  // namespace

bool isSkippedPath(std::string_view path, std::string_view rootPath, const ScanOptions& options) {
  if (rootPath == "/") {
    for (std::string_view system : kSkippedSystemPaths) {
      if (path == system || startsWithComponent(path, system)) return true;
    }
  }
  if (!options.includeCloudStorage) {
    if (path.find("/Library/Mobile Documents/") != std::string_view::npos) return true;
    if (path.find("/Library/CloudStorage/") != std::string_view::npos) return true;
    if (path.ends_with("/Library/Mobile Documents")) return true;
    if (path.ends_with("/Library/CloudStorage")) return true;
  }
  return false;
}

bool FileSystemTypes::isScannable(const std::string& path, std::uint64_t deviceID) {
  {
    MutexLock lock(mutex_);
    if (auto it = byDevice_.find(deviceID); it != byDevice_.end()) return it->second;
  }
  FileSystemAnswer answer = queryFileSystem(path, deviceID);
  if (answer == FileSystemAnswer::failed) return false;
  bool scannable = answer == FileSystemAnswer::scannable;
  MutexLock lock(mutex_);
  byDevice_.emplace(deviceID, scannable);
  return scannable;
}

}  // namespace OstrelCore::detail
