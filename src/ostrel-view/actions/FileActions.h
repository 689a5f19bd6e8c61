#pragma once

// What the viewer does with files on the user's behalf: show a folder in the
// file manager, open a terminal in it, move a file or folder to the trash
// (the freedesktop trash, through Qt), delete one for good. Each returns an
// empty text on success and otherwise the message for the user, which names
// the path and the reason. Paths are the tree's, raw bytes. GUI thread.

#include <QString>
#include <optional>
#include <string>

namespace OstrelView::FileActions {

/// Opens `folder` with the desktop's handler for folders (xdg-open).
[[nodiscard]] QString showInFileManager(const std::string& folder);

/// Starts a terminal whose working directory is `folder`: $TERMINAL when
/// set, else the first of x-terminal-emulator, gnome-terminal, konsole,
/// xfce4-terminal and xterm found on PATH.
[[nodiscard]] QString openTerminal(const std::string& folder);

/// Moves `path` to the trash (QFile::moveToTrash).
[[nodiscard]] QString moveToTrash(const std::string& path);

/// Removes `path`, an entry below the scanned folder `root`, and for a
/// folder everything in it, as FileRemoval does: never through a symbolic
/// link, never into another file system. On a failure part of a folder may
/// be gone already.
[[nodiscard]] QString deletePermanently(const std::string& root, const std::string& path);

/// The path as a QString that Qt's file functions turn back into the same
/// bytes; none when the bytes are no valid UTF-8.
[[nodiscard]] std::optional<QString> qtPath(const std::string& path);

}  // namespace OstrelView::FileActions
