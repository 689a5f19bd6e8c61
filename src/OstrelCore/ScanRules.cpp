#include "OstrelCore/ScanRules.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "OstrelCore/FileDescriptor.h"
#include "SkipRules.h"

namespace OstrelCore::ScanRules {

namespace {

// Open only to be asked about: no read permission needed where the platform
// allows it.
#ifdef O_PATH
constexpr int kQueryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kQueryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

}  // namespace

bool skipsDirectory(const std::string& path, std::string_view rootPath, std::uint64_t deviceID,
                    const ScanOptions& options) {
  FileSystemMemo fresh;
  return skipsDirectory(path, rootPath, deviceID, options, fresh);
}

bool skipsDirectory(const std::string& path, std::string_view rootPath, std::uint64_t deviceID,
                    const ScanOptions& options, FileSystemMemo& memo) {
  if (detail::isSkippedPath(path, rootPath, options)) return true;
  // As a walk does: a directory that cannot be opened to be asked about is
  // not left out (opening it to list it tells what is wrong), and a query that
  // fails on an open descriptor leaves it out.
  const FileDescriptor directory(::open(path.c_str(), kQueryFlags));
  if (!directory.isOpen()) return false;
  struct stat status {};
  if (::fstat(directory.get(), &status) != 0) return true;
  if (static_cast<std::uint64_t>(status.st_dev) != deviceID) return false;  // not the directory meant
  if (const auto known = memo.scannable_.find(deviceID); known != memo.scannable_.end())
    return !known->second;
  const detail::FileSystemAnswer answer = detail::queryFileSystem(directory, deviceID);
  if (answer == detail::FileSystemAnswer::failed) return true;
  memo.scannable_.emplace(deviceID, answer == detail::FileSystemAnswer::scannable);
  return answer != detail::FileSystemAnswer::scannable;
}

}  // namespace OstrelCore::ScanRules
