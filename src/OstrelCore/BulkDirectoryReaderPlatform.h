#pragma once

// What BulkDirectoryReader asks of the platform: to open a directory and to
// list it. The portable part (BulkDirectoryReader.cpp) decides which
// directory to open relative to which, checks the one it opened and keeps the
// names; BulkDirectoryReaderLinux.cpp or BulkDirectoryReaderDarwin.cpp (CMake
// compiles one) does only the system calls. Private to the library.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/BulkDirectoryReader.h"
#include "OstrelCore/FileDescriptor.h"

namespace OstrelCore::detail {

/// Opens the directory `path` for listing: relative to `parent` when that is
/// open, else as given. A final symbolic link is not followed; the descriptor
/// is close-on-exec. On failure the result is closed and errno says why.
[[nodiscard]] FileDescriptor openDirectory(const FileDescriptor& parent, const char* path);

/// The device and file id of the open directory, as its parent's listing
/// reports them. Throws BulkReadError (listFailed, naming `path`).
[[nodiscard]] DirectoryIdentity identityOf(const FileDescriptor& directory, std::string_view path);

/// Lists the open directory into the empty `entries`, without "." and "..",
/// and appends the name bytes of each entry to `names`, each followed by a
/// NUL: each entry's name is a view whose size is right but whose pointer may
/// dangle once `names` has grown (the caller points them at `names` afterwards).
/// `scratch` is storage the listing may use, which the caller keeps from one
/// listing to the next (a thread's own storage would need memory the first
/// time each thread lists, with no way to fail but an abort). `ownDevice` is the
/// directory's device when the caller knows it. `examineEvery`: ask about
/// links, devices, sockets and pipes too (RawEntry). Throws BulkReadError
/// (listFailed, naming `path`); then `entries` and `names` hold anything.
void listDirectory(const FileDescriptor& directory, std::string_view path, std::span<unsigned char> buffer,
                   std::optional<std::uint64_t> ownDevice, bool examineEvery, std::vector<RawEntry>& entries,
                   std::string& names, std::vector<std::size_t>& scratch);

}  // namespace OstrelCore::detail
