// File-system types on Apple platforms: statfs names the type, and only the
// local disk formats are walked.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/param.h>

#include <cstring>
#include <string_view>

#include "SkipRules.h"

namespace OstrelCore::detail {

FileSystemAnswer queryFileSystem(const FileDescriptor& directory, std::uint64_t /*deviceID*/) {
  struct statfs info {};
  if (::fstatfs(directory.get(), &info) != 0) return FileSystemAnswer::failed;
  constexpr std::string_view kScannable[] = {"apfs", "hfs", "exfat", "msdos", "cd9660", "udf"};
  std::string_view type(info.f_fstypename, ::strnlen(info.f_fstypename, sizeof info.f_fstypename));
  for (std::string_view name : kScannable) {
    if (type == name) return FileSystemAnswer::scannable;
  }
  return FileSystemAnswer::notScannable;
}

FileDescriptor openToQuery(const FileDescriptor& parent, const char* name) {
  return FileDescriptor(::openat(parent.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Link counts are not read on this platform, so every file is remembered.
bool mountsMayRepeatFiles(const std::string& /*rootPath*/, std::uint64_t /*rootDevice*/, bool /*crossMountPoints*/) {
  return true;
}

}  // namespace OstrelCore::detail
