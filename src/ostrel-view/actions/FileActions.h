#pragma once

// What the viewer does with files on the user's behalf: show a folder in the
// file manager, open a terminal in it, move a file or folder to the trash
// (the freedesktop trash), delete one for good. Each returns an
// empty text on success and otherwise the message for the user, which names
// the path and the reason. Paths are the tree's, raw bytes. GUI thread.

#include <QString>
#include <optional>
#include <string>

#include "OstrelCore/ScanTree.h"

namespace OstrelView::FileActions {

/// Opens `folder` with the desktop's handler for folders (xdg-open).
[[nodiscard]] QString showInFileManager(const std::string& folder);

/// Starts a terminal whose working directory is `folder`: $TERMINAL when
/// set, else the first of x-terminal-emulator, gnome-terminal, konsole,
/// xfce4-terminal and xterm found on PATH.
[[nodiscard]] QString openTerminal(const std::string& folder);

/// Moves the entry of the scanned `tree` at `path` to the trash of its own
/// file system (OstrelCore::Trash, the home trash in the user's data folder
/// when it lies on the same device), if it is still what the scan saw:
/// otherwise, or when its file system has no trash, it stays and the message
/// says so.
[[nodiscard]] QString moveToTrash(const OstrelCore::ScanTree& tree, const std::string& path);

/// Removes the entry of the scanned `tree` at `path`, and for a folder
/// everything in it, as FileRemoval does: only if it is still what the scan
/// saw, never through a symbolic link, never into another file system. A
/// failure after a part of a folder went says that a part may be gone.
[[nodiscard]] QString deletePermanently(const OstrelCore::ScanTree& tree, const std::string& path);

/// The path as a QString that Qt's file functions turn back into the same
/// bytes; none when the bytes are no valid UTF-8.
[[nodiscard]] std::optional<QString> qtPath(const std::string& path);

}  // namespace OstrelView::FileActions
