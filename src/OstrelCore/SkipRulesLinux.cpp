// File-system types on Linux. statfs gives a magic number per file-system
// driver; the scannable ones are those that hold user data on local storage or
// in memory. Everything else (proc, sysfs, cgroup, debugfs, network and FUSE
// file systems, ...) is skipped. devtmpfs reports the tmpfs magic number, so
// for that number the mount table tells the two apart.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SkipRules.h"

namespace OstrelCore::detail {

namespace {

constexpr unsigned long kTmpfsMagic = 0x01021994;

constexpr unsigned long kScannableMagics[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0xF2F52010,  // f2fs
    0x2FC12FC1,  // zfs
    0xCA451A4E,  // bcachefs
    0x3153464A,  // jfs
    0x52654973,  // reiserfs
    0x3434,      // nilfs2
    0x4D44,      // vfat, msdos
    0x2011BAB0,  // exfat
    0x5346544E,  // ntfs, ntfs3
    0x4244,      // hfs
    0x482B,      // hfsplus
    0x9660,      // iso9660
    0x15013346,  // udf
    0x73717368,  // squashfs
    0xE0F5E1E2,  // erofs
    0x794C7630,  // overlay
    kTmpfsMagic, // tmpfs (and devtmpfs, told apart below)
    0x858458F6,  // ramfs
};

// One line of the mount table.
struct Mount {
  std::uint64_t id;
  std::uint64_t device;
  std::string_view mountPoint;  // with the table's octal escapes (\040 for a space)
  std::string_view type;
};

// Calls `visit` with each mount of /proc/self/mountinfo, in the table's order,
// until it returns false. False when the table cannot be read.
bool forEachMount(const std::function<bool(const Mount&)>& visit) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> table(std::fopen("/proc/self/mountinfo", "re"),
                                                              &std::fclose);
  if (!table) return false;
  char* line = nullptr;
  std::size_t capacity = 0;
  // getline grows the buffer as it needs; whatever it holds last is freed
  // here, however the loop ends.
  const auto freeLine = [](char** held) { std::free(*held); };
  const std::unique_ptr<char*, decltype(freeLine)> lineOwner(&line, freeLine);
  ssize_t length = 0;
  while ((length = ::getline(&line, &capacity, table.get())) > 0) {
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
    const std::string_view text(line, static_cast<std::size_t>(length));
    unsigned long long id = 0;
    unsigned major = 0, minor = 0;
    int mountPointAt = 0;
    if (std::sscanf(line, "%llu %*u %u:%u %*s %n", &id, &major, &minor, &mountPointAt) != 3 ||
        mountPointAt == 0)
      continue;
    std::string_view mountPoint = text.substr(static_cast<std::size_t>(mountPointAt));
    mountPoint = mountPoint.substr(0, mountPoint.find(' '));
    const std::size_t separator = text.find(" - ");
    std::string_view type;
    if (separator != std::string_view::npos) {
      type = text.substr(separator + 3);
      type = type.substr(0, type.find_first_of(" \n"));
    }
    if (!visit(Mount{.id = id, .device = makedev(major, minor), .mountPoint = mountPoint, .type = type}))
      break;
  }
  return true;
}

// The type name of the mount whose device is `deviceID`, from the mount table;
// empty when it cannot be found.
std::string mountTypeOf(std::uint64_t deviceID) {
  std::string type;
  (void)forEachMount([&](const Mount& mount) {
    if (mount.device != deviceID || mount.type.empty()) return true;
    type = mount.type;
    return false;
  });
  return type;
}

// Undoes the octal escapes (\040 for a space) of a mount-table path field.
std::string unescapeMountPath(std::string_view field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      int value = 0;
      bool octal = true;
      for (std::size_t k = 1; k <= 3; ++k) {
        char c = field[i + k];
        octal = octal && c >= '0' && c <= '7';
        value = value * 8 + (c - '0');
      }
      if (octal) {
        path.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    path.push_back(field[i]);
  }
  return path;
}

// The device that a walk meets at `mountPoint`, as statx reports it, when the
// mount on top there is the one numbered `mountID`; nothing for a mount
// hidden under another or a mount point out of reach (a walk cannot list
// its parent either).
std::optional<std::uint64_t> visibleDevice(const std::string& mountPoint, std::uint64_t mountID) {
  struct statx status {};
  if (::statx(AT_FDCWD, mountPoint.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &status) !=
      0)
    return std::nullopt;
  if ((status.stx_mask & STATX_MNT_ID) != 0 && status.stx_mnt_id != mountID) return std::nullopt;
  return makedev(status.stx_dev_major, status.stx_dev_minor);
}

}  // namespace

bool mountsMayRepeatFiles(const std::string& rootPath, std::uint64_t rootDevice, bool crossMountPoints) {
  const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(rootPath.c_str(), nullptr), &std::free);
  if (!resolved) return true;
  const std::string root = resolved.get();
  std::vector<std::uint64_t> devices{rootDevice};
  bool repeats = false;
  const bool readable = forEachMount([&](const Mount& mount) {
    const std::string mountPoint = unescapeMountPath(mount.mountPoint);
    const bool below = root == "/" ? mountPoint.size() > 1
                                   : mountPoint.size() > root.size() && mountPoint.starts_with(root) &&
                                         mountPoint[root.size()] == '/';
    if (!below) return true;
    // The table's device numbers need not be the ones a walk sees: btrfs
    // gives each subvolume a device number of its own, which stat reports and
    // the table does not. So the mount point itself is asked.
    const std::optional<std::uint64_t> device = visibleDevice(mountPoint, mount.id);
    if (!device) return true;
    if (crossMountPoints) {
      for (std::uint64_t seen : devices) repeats = repeats || seen == *device;
      devices.push_back(*device);
    } else {
      repeats = *device == rootDevice;
    }
    return !repeats;
  });
  return !readable || repeats;
}

FileSystemAnswer queryFileSystem(const FileDescriptor& directory, std::uint64_t deviceID) {
  struct statfs info {};
  if (::fstatfs(directory.get(), &info) != 0) return FileSystemAnswer::failed;
  const auto magic = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFUL;
  bool known = false;
  for (unsigned long m : kScannableMagics) known = known || m == magic;
  if (!known) return FileSystemAnswer::notScannable;
  if (magic == kTmpfsMagic && mountTypeOf(deviceID) == "devtmpfs") return FileSystemAnswer::notScannable;
  return FileSystemAnswer::scannable;
}

FileDescriptor openToQuery(const FileDescriptor& parent, const char* name) {
  // O_PATH asks for no permission on the directory itself, only for search
  // permission on its parent, which listing the parent already needed.
  return FileDescriptor(::openat(parent.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace OstrelCore::detail
