/*
 * Finds the entry a tree place names and checks it on disk before a removal or a move to the trash
 * acts on it. scannedEntryAt follows the place's child indices from the root, keeping each
 * folder's raw name and identity, then the entry's folder identity or the facts its leaf recorded.
 * openChecked walks those names again from a descriptor of the root, opening each folder relative
 * to the last and comparing device and inode, then compares what is at the entry's name
 * (isAsScanned). Only when every check passes does the caller get the open parent folder.
 */
#include "ScannedEntry.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "ScanNodeAccess.h"

namespace OstrelCore::detail {
namespace {

using FileRemoval::RemovalError;

// O_DIRECTORY makes a file in a folder's place fail with ENOTDIR and O_NOFOLLOW makes a symbolic
// link fail with ELOOP, which openFailure reports as a change.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A name the system could list: nothing that leads out of its folder.
bool isPlainName(std::string_view name) {
  // A name holding a NUL would be cut short by c_str() when handed to openat or fstatat.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool isFolder(const struct stat& status, const FolderIdentity& identity) {
  // Both numbers must match, since an inode number alone can repeat on another device.
  return S_ISDIR(status.st_mode) && static_cast<std::uint64_t>(status.st_dev) == identity.deviceID &&
         static_cast<std::uint64_t>(status.st_ino) == identity.fileID;
}

// A folder on the way could not be opened as one. A symbolic link or a file
// in its place (ELOOP, ENOTDIR), or nothing there (ENOENT), is a change;
// anything else is the system's.
RemovalError openFailure(std::string path, int errorNumber) {
  if (errorNumber == ELOOP || errorNumber == ENOTDIR || errorNumber == ENOENT) {
    return changedAt(std::move(path));
  }
  return systemErrorAt(std::move(path), errorNumber);
}

}  // namespace

RemovalError systemErrorAt(std::string path, int errorNumber) {
  return RemovalError{std::move(path), static_cast<std::int32_t>(errorNumber)};
}

std::string joinPath(const std::string& parent, std::string_view name) {
  // Parent "/" and name "a" give "/a", not "//a"; parent "/x" gives "/x/a".
  std::string path = parent == "/" ? std::string() : parent;
  path.push_back('/');
  path.append(name);
  return path;
}

std::optional<std::uint64_t> mountOf(int fd) {
  struct statx st {};
  // With AT_EMPTY_PATH and an empty path, statx describes the descriptor itself.
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) != 0) return std::nullopt;
  // The id counts only when the system marks it as filled in.
  if ((st.stx_mask & STATX_MNT_ID) == 0) return std::nullopt;
  return st.stx_mnt_id;
}

int renameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
  if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors mean the flag cannot be used; any other failure is returned with errno
  // as it is.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat status {};
  // Without following links, even a dangling symbolic link at `to` counts as present and gives
  // EEXIST.
  if (::fstatat(toFolder, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str());
}

RemovalError changedAt(std::string path) {
  return RemovalError{std::move(path), ESTALE, RemovalError::Kind::changedSinceScan};
}

std::variant<ScannedEntry, RemovalError> scannedEntryAt(const ScanTree& tree,
                                                        const TreeEditing::Place& place) {
  ScannedEntry entry;
  entry.rootPath = tree.root.url().path();
  // An empty folder path with no leaf names the root itself.
  if (place.folder.empty() && !place.leaf) return systemErrorAt(entry.rootPath, EINVAL);  // the root stays

  // The nodes from the root down to the entry's folder (or to the folder
  // that is the entry).
  std::vector<const ScanNode*> spine{&tree.root};
  std::string path = entry.rootPath;
  for (const std::size_t index : place.folder) {
    const auto children = spine.back()->children();
    if (index >= children.size()) return systemErrorAt(path, EINVAL);
    const ScanNode& child = children[index];
    const std::string_view name = ScanNodeAccess::rawName(child);
    path = joinPath(path, name);
    // The path is joined first so that the error names the offending entry.
    if (!isPlainName(name)) return systemErrorAt(path, EINVAL);
    spine.push_back(&child);
  }
  const std::optional<FolderIdentity> root = tree.root.identity();
  // Without recorded identities nothing could be checked on disk, so the whole entry counts as
  // changed.
  if (!root) return changedAt(entry.rootPath);
  entry.rootIdentity = *root;
  // Without a leaf, the last folder is the entry itself.
  const std::size_t folders = place.leaf ? spine.size() : spine.size() - 1;
  // Level 0 is the root, kept apart in rootIdentity.
  for (std::size_t level = 1; level < folders; ++level) {
    const std::optional<FolderIdentity> identity = spine[level]->identity();
    if (!identity) return changedAt(spine[level]->url().path());
    entry.way.push_back(ScannedEntry::Step{std::string(ScanNodeAccess::rawName(*spine[level])), *identity});
  }

  if (!place.leaf) {
    entry.folder = spine.back()->identity();
    if (!entry.folder) return changedAt(path);
    entry.name = ScanNodeAccess::rawName(*spine.back());
    entry.path = std::move(path);
    return entry;
  }
  const std::optional<ScanLeaf> leaf = TreeEditing::leafAt(*spine.back(), *place.leaf);
  if (!leaf) return systemErrorAt(path, EINVAL);
  entry.path = joinPath(path, leaf->rawName);
  if (!isPlainName(leaf->rawName)) return systemErrorAt(entry.path, EINVAL);
  entry.name = leaf->rawName;
  entry.kind = leaf->kind;
  entry.shared = leaf->shared;
  entry.unreadable = leaf->unreadable;
  entry.deviceID = leaf->deviceID;
  entry.fileID = leaf->fileID;
  entry.modificationTime = leaf->modificationTime;
  entry.apparentSize = leaf->apparentSize;
  return entry;
}

bool isAsScanned(const ScannedEntry& entry, const struct stat& status) noexcept {
  if (entry.folder) return isFolder(status, *entry.folder);
  // A folder where the scan saw a leaf is a change, unless that leaf was excluded.
  if (S_ISDIR(status.st_mode) && entry.kind != LeafKind::excluded) return false;
  // A shared leaf is identified by device and inode alone; times and sizes are not compared.
  if (entry.shared) {
    return static_cast<std::uint64_t>(status.st_dev) == entry.deviceID &&
           static_cast<std::uint64_t>(status.st_ino) == entry.fileID;
  }
  if (entry.kind == LeafKind::file && !S_ISREG(status.st_mode)) return false;
  if (entry.kind == LeafKind::notRegular && S_ISREG(status.st_mode)) return false;
  if (entry.unreadable) return true;
  // Example: a recorded time of 0 skips this test.
  if (entry.modificationTime != 0 &&
      static_cast<std::int64_t>(status.st_mtim.tv_sec) != entry.modificationTime) {
    return false;
  }
  // Sizes are compared only for regular files.
  return entry.kind != LeafKind::file || static_cast<std::int64_t>(status.st_size) == entry.apparentSize;
}

std::optional<RemovalError> openChecked(const ScannedEntry& entry, CheckedEntry& checked) {
  // The root as the scan opened it: a symbolic link to a folder given as the
  // root is followed (a trailing slash has it followed), nothing below it.
  const std::string rootFollowed = entry.rootPath.ends_with('/') ? entry.rootPath : entry.rootPath + "/";
  FileDescriptor folder(::open(rootFollowed.c_str(), kFolderFlags));
  if (!folder.isOpen()) return openFailure(entry.rootPath, errno);
  struct stat status {};
  if (::fstat(folder.get(), &status) != 0) return systemErrorAt(entry.rootPath, errno);
  if (!isFolder(status, entry.rootIdentity)) return changedAt(entry.rootPath);

  std::string path = entry.rootPath;
  for (const ScannedEntry::Step& step : entry.way) {
    path = joinPath(path, step.name);
    // Each folder is opened relative to the one already checked, so a change to a folder above it
    // after that check does not redirect the walk.
    FileDescriptor next(::openat(folder.get(), step.name.c_str(), kFolderFlags));
    if (!next.isOpen()) return openFailure(path, errno);
    if (::fstat(next.get(), &status) != 0) return systemErrorAt(path, errno);
    if (!isFolder(status, step.identity)) return changedAt(path);
    folder = std::move(next);
  }

  // With an empty way this is the root's status.
  checked.parentStatus = status;
  if (::fstatat(folder.get(), entry.name.c_str(), &checked.status, AT_SYMLINK_NOFOLLOW) != 0) {
    return systemErrorAt(entry.path, errno);
  }
  if (!isAsScanned(entry, checked.status)) return changedAt(entry.path);
  // The parent is handed over only after every check passed, though status fields may already have
  // been written on a failure.
  checked.parent = std::move(folder);
  return std::nullopt;
}

}  // namespace OstrelCore::detail
