#pragma once

// FileRemoval deletes one entry of a scanned tree, a file or a folder with
// everything in it, the way a browser's "delete" should: it acts on the entry
// the scan saw or on nothing.
//
// Before anything is removed, the way to the entry is checked against the
// scan: the root is opened as the scan opened it (a symbolic link to a folder
// given as the root is followed) and must be the folder the scan listed (the
// same device and inode), then each folder on the way is opened relative to
// the last, never through a symbolic link, and must be the one the scan saw
// there; last the entry itself is looked at in its checked folder. A folder
// above the root swapped for a link, a folder on the way gone, or renamed
// and another put in its place, a bind mount over the root or over a folder
// on the way (which shows the mounted folder's device and inode) are all
// told apart, and nothing is removed. A bind mount that shows the same device and inode
// shows the same folder, so what is removed through it is the entry chosen.
//
// Below the entry, every step is taken relative to an open folder, never
// through a path the system resolves again, and never through a symbolic
// link (a link is removed, not followed). It stays inside the folder being
// deleted: it does not enter another file system mounted below it, nor a
// bind mount, and when a folder it works in turns out to have been moved or
// replaced meanwhile, it stops. It stops at the first failure too, and
// reports it; what it had removed until then stays removed, nothing else is
// touched. Synchronous; any thread; no state between calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "OstrelCore/ScanTree.h"
#include "OstrelCore/TreeEditing.h"

namespace OstrelCore::FileRemoval {

struct RemovalError {
  enum class Kind : std::uint8_t {
    /// The system refused (errorNumber says why; EXDEV for a mount point,
    /// ESTALE for a folder that moved while it was being emptied). Part of
    /// a folder may be gone.
    system,
    /// The entry, or a folder on the way to it, is not what the scan saw
    /// there (errorNumber is ESTALE), or the tree holds nothing to check it
    /// with: nothing was touched.
    changedSinceScan,
    /// Trash::moveToTrash only: the entry's file system has no trash this
    /// user may use; nothing was touched.
    noTrash,
  };

  std::string path;          ///< what could not be removed or entered, or what changed (raw bytes)
  std::int32_t errorNumber;  ///< errno
  Kind kind = Kind::system;

  bool operator==(const RemovalError&) const = default;
};

/// Removes the entry of the scanned `tree` at `place` (see
/// TreeEditing::find): the folder at place.folder, or its leaf place.leaf;
/// never the root. A folder must be the one the scan saw (device and inode).
/// A leaf of a file with several links must be that file (device and inode);
/// any other leaf must be of the same kind (a regular file, or another entry
/// that is no folder) with the modification time the scan saw (in seconds)
/// and, for a regular file, the same length: a file replaced by another one
/// with the same length in the same second, or swapped between this check
/// and the removal, is not told apart, but only one who may change its
/// folder can do either. No value means the entry is gone.
///
/// `stopRequested`, when given, is asked before each entry inside a folder
/// being emptied; once it says yes the removal ends with ECANCELED (kind
/// system) and what it had removed stays removed: a folder of a million
/// files can be stopped part-way. It is called on the calling thread.
[[nodiscard]] std::optional<RemovalError> removeScannedEntry(const ScanTree& tree,
                                                             const TreeEditing::Place& place,
                                                             const std::function<bool()>& stopRequested = {});

}  // namespace OstrelCore::FileRemoval
