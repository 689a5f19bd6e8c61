#pragma once

// What the programs make of a folder the user names: the path as the user
// meant it (tilde expanded, made absolute, cleaned up as text), whether it is
// an existing directory, and the options its scan takes. Any thread, except
// that the absolute path of a relative one reads the process's current
// directory and the tilde reads $HOME.

#include <optional>
#include <string>
#include <string_view>

#include "OstrelCore/ScanModel.h"

namespace OstrelCommon {

/// "~" and "~/x" become the home directory ($HOME, else the password entry of
/// the current user); "~name" and "~name/x" use that user's home directory.
/// Any other path, and "~name" of an unknown user, comes back unchanged.
[[nodiscard]] std::string expandTilde(std::string_view path);

/// `path` made absolute against `currentDirectory` (itself absolute) and
/// cleaned up as text: repeated slashes and "." segments dropped, ".." taking
/// away the segment before it (never above "/"), no trailing slash except "/".
/// Symbolic links are not resolved.
[[nodiscard]] std::string absolutePath(std::string_view path, std::string_view currentDirectory);

/// absolutePath against the process's current directory. No value when the
/// path is relative and the current directory cannot be determined (removed).
[[nodiscard]] std::optional<std::string> absolutePath(std::string_view path);

/// Whether `path` names a directory, following symbolic links. Anything that
/// cannot be reached is no directory.
[[nodiscard]] bool isExistingDirectory(const std::string& path);

/// The folder the user named `given`: tilde expanded, made absolute against
/// the current directory and cleaned up as text (a symbolic link stays as
/// given). Throws NotAFolder (Exit.h) when that is no existing directory or
/// the current directory is needed and gone.
[[nodiscard]] std::string resolveFolder(std::string_view given);

/// Where `path` leads when it is a symbolic link to a folder (the folder's
/// real path, links resolved); none for anything else.
[[nodiscard]] std::optional<std::string> linkedFolder(const std::string& path);

/// Why the folder `path` could not be listed, for "cannot read <path>:
/// <reason>": the text of `errorNumber`, except for a symbolic link, which a
/// scan does not follow at its root (so "Not a directory" would puzzle for a
/// link to one): "it is a symbolic link to <target>".
[[nodiscard]] std::string unreadableFolderReason(const std::string& path, int errorNumber);

/// The options of a scan of the folder the user named `path`: mount points are
/// crossed only when `path` is exactly "/", cloud storage is never included.
/// Which text counts is the caller's: the command-line tool passes the path as
/// given (after tilde expansion, so "//" does not count), the viewer the
/// absolute path it scans.
[[nodiscard]] OstrelCore::ScanOptions scanOptionsFor(std::string_view path);

}  // namespace OstrelCommon
