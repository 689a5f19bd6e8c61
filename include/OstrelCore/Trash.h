#pragma once

// Trash moves one entry of a scanned tree, a file or a folder, into a trash
// where the freedesktop.org trash rules place it, so that the desktop's
// file manager lists it and can put it back. The entry is checked against the
// scan as FileRemoval checks it (FileRemoval.h), and is renamed relative to
// its checked folder: nothing else is moved, and nothing is ever copied, so
// an entry whose file system offers no trash stays where it is. Synchronous;
// any thread; no state between calls.

#include <optional>
#include <string>

#include "OstrelCore/FileRemoval.h"
#include "OstrelCore/ScanTree.h"
#include "OstrelCore/TreeEditing.h"

namespace OstrelCore::Trash {

/// The home trash: $XDG_DATA_HOME/Trash when XDG_DATA_HOME is an absolute
/// path, else Trash in $HOME/.local/share (HOME, or when it is not set the
/// user's home in the password database); empty when there is no home.
[[nodiscard]] std::string homeTrash();

/// Moves the entry of the scanned `tree` at `place` (as
/// FileRemoval::removeScannedEntry takes it) into the trash of its own file
/// system:
/// - `homeTrash` (homeTrash()) when it lies on the entry's device;
/// - else, on the top folder of the entry's mount ($topdir), $topdir/.Trash/$uid
///   when $topdir/.Trash is a folder with the sticky bit, not a link;
/// - else $topdir/.Trash-$uid.
/// Folders of the trash are made as needed, with mode 0700; a $uid folder
/// that belongs to someone else is not used. First info/NAME.trashinfo is
/// made (O_EXCL) with the entry's original path (percent-encoded; absolute
/// in the home trash, relative to $topdir in the others) and the local time
/// of deletion, then the entry is renamed to files/NAME. NAME is the entry's
/// name, or NAME.2, NAME.3, … when that is taken. An entry no trash can take
/// without a copy (another file system, or none this user may use or make
/// there) is refused with Kind::noTrash, whose path is the top folder where
/// the trash was looked for. What was renamed is looked at once more in the
/// trash: when it is not the entry (a swap in the instant before the rename)
/// it is put back and the entry is refused as changed; when it cannot be put
/// back (a mount made on it as it moved), a system error names the entry.
/// No value means the entry is in the trash, and
/// then `usedTrash`, when given, is set to the trash's folder (the one that
/// holds files/ and info/: `homeTrash`, or $topdir/.Trash/$uid or
/// $topdir/.Trash-$uid as the mount's top folder was found at the time).
[[nodiscard]] std::optional<FileRemoval::RemovalError> moveToTrash(const ScanTree& tree,
                                                                   const TreeEditing::Place& place,
                                                                   const std::string& homeTrash,
                                                                   std::string* usedTrash = nullptr);

}  // namespace OstrelCore::Trash
