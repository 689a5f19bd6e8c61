#pragma once

// FileRemoval deletes one entry of a scanned tree, a file or a folder with
// everything in it, the way a browser's "delete" should: every step is taken
// relative to an open folder, never through a path the system resolves again,
// and never through a symbolic link (a link is removed, not followed). It
// stays inside the folder being deleted: it does not enter another file
// system mounted below it, and when a folder it works in turns out to have
// been moved or replaced meanwhile, it stops. It stops at the first failure
// too, and reports it; what it had removed until then stays removed, nothing
// else is touched. Synchronous; any thread; no state between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace OstrelCore::FileRemoval {

struct RemovalError {
  std::string path;          ///< what could not be removed or entered (raw bytes)
  std::int32_t errorNumber;  ///< errno; EXDEV for a mount point, ESTALE for a folder that moved meanwhile

  bool operator==(const RemovalError&) const = default;
};

/// Removes the entry at `relativePath` below the folder `rootPath` (absolute;
/// opened as the scan opened it: a symbolic link to a folder given as the
/// root is followed). `relativePath` is one or more names joined by "/", none of them
/// empty, "." or ".."; the folders on the way are entered without following
/// symbolic links. No value means the entry is gone.
[[nodiscard]] std::optional<RemovalError> removeEntry(const std::string& rootPath,
                                                      std::string_view relativePath);

}  // namespace OstrelCore::FileRemoval
