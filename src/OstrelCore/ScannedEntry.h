#pragma once

// The entry of a scanned tree that a deletion or a move to the trash acts on,
// and the way to it checked against what the scan saw: what FileRemoval and
// Trash share. Private to the library. Any thread; no state between calls.
//
// openChecked opens the root as the scan opened it (a symbolic link to a
// folder given as the root is followed), then each folder on the way relative
// to the last with O_NOFOLLOW, and compares each folder's device and inode
// with the scan's; then it looks at the entry's name in the last folder and
// compares what is there with the scan's leaf or folder (isAsScanned). A
// difference anywhere is RemovalError::Kind::changedSinceScan (ESTALE) with
// the path of what differs, and nothing has been touched.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OstrelCore/FileDescriptor.h"
#include "OstrelCore/FileRemoval.h"
#include "OstrelCore/ScanLeaf.h"
#include "OstrelCore/ScanTree.h"
#include "OstrelCore/TreeEditing.h"

namespace OstrelCore::detail {

/// What the scan saw of one entry and of the folders on the way to it.
struct ScannedEntry {
  struct Step {
    std::string name;  ///< raw bytes
    FolderIdentity identity;
  };

  std::string rootPath;
  FolderIdentity rootIdentity;
  std::vector<Step> way;  ///< the folders below the root, down to the entry's folder
  std::string name;       ///< the entry's raw name
  std::string path;       ///< the entry's absolute path, for messages

  /// A folder's identity; none for a leaf, described by the fields below.
  std::optional<FolderIdentity> folder;
  LeafKind kind = LeafKind::file;
  bool shared = false;      ///< deviceID and fileID say which file it is
  bool unreadable = false;  ///< the scan could not examine it: its times and sizes are not known
  std::uint64_t deviceID = 0;
  std::uint64_t fileID = 0;
  std::int64_t modificationTime = 0;  ///< 0: not known
  std::int64_t apparentSize = 0;
};

/// The entry at `place`. EINVAL for the root and for a place the tree does
/// not hold or whose names could leave the folder they are in;
/// changedSinceScan when the tree does not say what the scan saw (a tree read
/// from a file).
[[nodiscard]] std::variant<ScannedEntry, FileRemoval::RemovalError> scannedEntryAt(
    const ScanTree& tree, const TreeEditing::Place& place);

/// The entry's folder, open and checked, and what is at the entry's name in it.
struct CheckedEntry {
  FileDescriptor parent;
  struct stat parentStatus {};
  struct stat status {};  ///< of the entry, not following a symbolic link
};

/// Opens and checks the way to `entry` and the entry itself, as above.
[[nodiscard]] std::optional<FileRemoval::RemovalError> openChecked(const ScannedEntry& entry,
                                                                   CheckedEntry& checked);

/// Whether `status` (not following a link) is what the scan saw of the entry.
[[nodiscard]] bool isAsScanned(const ScannedEntry& entry, const struct stat& status) noexcept;

/// `parent`/`name`, the root "/" written once.
[[nodiscard]] std::string joinPath(const std::string& parent, std::string_view name);

/// The system's error `errorNumber` at `path`.
[[nodiscard]] FileRemoval::RemovalError systemErrorAt(std::string path, int errorNumber);

/// The mount the open folder `fd` belongs to, so that a bind mount of the
/// same file system (whose device number is the same) is told apart too; no
/// value where the system does not say.
[[nodiscard]] std::optional<std::uint64_t> mountOf(int fd);

/// Renames `from` in `fromFolder` to `to` in `toFolder` without replacing
/// what is there (EEXIST); where the file system cannot be asked to, looks
/// first. 0, or -1 with errno set.
int renameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to);

/// ESTALE at `path`, of kind changedSinceScan.
[[nodiscard]] FileRemoval::RemovalError changedAt(std::string path);

}  // namespace OstrelCore::detail
