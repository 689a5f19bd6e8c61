#include "OstrelCore/FileRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "OstrelCore/FileDescriptor.h"
#include "ScannedEntry.h"

// How a folder is removed
//
// The way to it and the folder itself are checked against the scan first
// (ScannedEntry.h). Then one descriptor is open at a time: the folder being emptied. Each folder is
// listed once; its subfolders are entered one by one with openat and
// O_NOFOLLOW, and after a folder is empty the walk goes back up through its
// ".." and checks that this is the folder it came from (same device and
// inode), and that the emptied one's name there still names it, before
// removing it, set aside under a private name first (removeEmptied). A
// folder moved elsewhere during the removal, or another put in its place,
// thus stops it instead of leading it out of the tree or removing what was
// put there, and
// a chain of folders deeper than PATH_MAX or than the descriptor limit is no
// harder than a flat one.

namespace OstrelCore::FileRemoval {
namespace {

using Descriptor = FileDescriptor;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& st) { return Identity{st.st_dev, st.st_ino}; }

// A folder being emptied: who it is, its name in its parent, and the names in
// it still to remove.
struct Frame {
  Identity identity;
  std::string name;
  std::vector<std::string> pending;
};

std::string join(const std::string& parent, std::string_view name) {
  std::string path = parent;
  path.push_back('/');
  path.append(name);
  return path;
}

RemovalError errorAt(std::string path, int errorNumber = errno) {
  return RemovalError{std::move(path), static_cast<std::int32_t>(errorNumber)};
}

// The names in the open folder `fd`, without "." and "..".
bool listNames(int fd, std::vector<std::string>& names) {
  const int copy = ::dup(fd);  // closedir closes the descriptor it was given
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return error == 0;
}

// Opens the folder `name` in `parent`, and checks it is the one that lstat
// saw there, so that a swap between the two calls is noticed.
std::optional<RemovalError> enter(int parent, const std::string& name, const struct stat& seen,
                                  const std::string& path, Descriptor& folder) {
  folder = Descriptor(::openat(parent, name.c_str(), kFolderFlags));
  if (!folder.isOpen()) return errorAt(path);
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return errorAt(path);
  if (identityOf(st) != identityOf(seen)) return errorAt(path, ESTALE);
  return std::nullopt;
}

// Removes the emptied folder `name` of `parent`, known by `identity`. A
// folder is removed by name only, so it is first set aside under a name of
// this process's own and looked at there: what another process put in its
// place in the meantime goes back to its name, and nothing but the emptied
// folder is removed. (Only a process that renames a folder of its own to that
// private name in the moment between the look and the removal gets past it,
// and only with an empty folder.)
std::optional<RemovalError> removeEmptied(int parent, const std::string& name, const Identity& identity,
                                          const std::string& path) {
  static std::atomic<std::uint64_t> removals{0};
  std::string aside;
  for (int attempt = 0;; ++attempt) {
    aside = ".removing-" + std::to_string(::getpid()) + "-" + std::to_string(removals.fetch_add(1));
    if (detail::renameNoReplace(parent, name, parent, aside) == 0) break;
    if (errno != EEXIST || attempt == 8) return errorAt(path);
  }
  struct stat st {};
  if (::fstatat(parent, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || identityOf(st) != identity) {
    (void)detail::renameNoReplace(parent, aside, parent, name);
    return errorAt(path, ESTALE);
  }
  if (::unlinkat(parent, aside.c_str(), AT_REMOVEDIR) != 0) {
    const int error = errno;
    (void)detail::renameNoReplace(parent, aside, parent, name);
    return errorAt(path, error);
  }
  return std::nullopt;
}

// Empties and removes the folder `name` of the open folder `parent`, whose
// identity is `parentIdentity`.
std::optional<RemovalError> removeFolder(Descriptor parent, const Identity& parentIdentity,
                                         const std::string& name, const struct stat& seen,
                                         const std::string& path,
                                         const std::function<bool()>& stopRequested) {
  const dev_t device = seen.st_dev;
  Descriptor current(-1);
  if (auto error = enter(parent.get(), name, seen, path, current)) return error;
  const std::optional<std::uint64_t> mount = detail::mountOf(current.get());
  if (mount && mount != detail::mountOf(parent.get())) return errorAt(path, EXDEV);
  parent = Descriptor(-1);

  std::vector<Frame> stack;
  stack.push_back(Frame{identityOf(seen), name, {}});
  std::string currentPath = path;
  if (!listNames(current.get(), stack.back().pending)) return errorAt(currentPath);

  while (!stack.empty()) {
    if (stopRequested && stopRequested()) return errorAt(currentPath, ECANCELED);
    Frame& frame = stack.back();
    if (!frame.pending.empty()) {
      const std::string entry = std::move(frame.pending.back());
      frame.pending.pop_back();
      const std::string entryPath = join(currentPath, entry);
      struct stat st {};
      if (::fstatat(current.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone meanwhile: nothing to do
        return errorAt(entryPath);
      }
      if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(current.get(), entry.c_str(), 0) != 0 && errno != ENOENT) return errorAt(entryPath);
        continue;
      }
      if (st.st_dev != device) return errorAt(entryPath, EXDEV);  // another file system mounted here
      Descriptor child(-1);
      if (auto error = enter(current.get(), entry, st, entryPath, child)) return error;
      if (mount && detail::mountOf(child.get()) != mount) return errorAt(entryPath, EXDEV);  // a bind mount
      Frame next{identityOf(st), entry, {}};
      if (!listNames(child.get(), next.pending)) return errorAt(entryPath);
      stack.push_back(std::move(next));
      current = std::move(child);
      currentPath = entryPath;
      continue;
    }

    // Empty now: go up and remove it by name, from the folder it was found
    // in, while that name still names it (another folder, maybe an empty one,
    // may have been put in its place meanwhile).
    const std::string emptied = std::move(frame.name);
    const Identity emptiedIdentity = frame.identity;
    stack.pop_back();
    const Identity expected = stack.empty() ? parentIdentity : stack.back().identity;
    Descriptor up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!up.isOpen()) return errorAt(currentPath);
    struct stat st {};
    if (::fstat(up.get(), &st) != 0) return errorAt(currentPath);
    if (identityOf(st) != expected) return errorAt(currentPath, ESTALE);
    if (::fstatat(up.get(), emptied.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errorAt(currentPath);
    if (identityOf(st) != emptiedIdentity) return errorAt(currentPath, ESTALE);
    if (auto error = removeEmptied(up.get(), emptied, emptiedIdentity, currentPath)) return error;
    current = std::move(up);
    currentPath.resize(currentPath.size() - emptied.size() - 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<RemovalError> removeScannedEntry(const ScanTree& tree, const TreeEditing::Place& place,
                                               const std::function<bool()>& stopRequested) {
  std::variant<detail::ScannedEntry, RemovalError> scanned = detail::scannedEntryAt(tree, place);
  if (RemovalError* error = std::get_if<RemovalError>(&scanned)) return std::move(*error);
  const detail::ScannedEntry& entry = std::get<detail::ScannedEntry>(scanned);
  detail::CheckedEntry checked;
  if (auto error = detail::openChecked(entry, checked)) return error;

  if (!S_ISDIR(checked.status.st_mode)) {
    if (::unlinkat(checked.parent.get(), entry.name.c_str(), 0) != 0) return errorAt(entry.path);
    return std::nullopt;
  }
  // A file system mounted on the folder would be emptied, then not removed.
  if (checked.status.st_dev != checked.parentStatus.st_dev) return errorAt(entry.path, EXDEV);
  return removeFolder(std::move(checked.parent), identityOf(checked.parentStatus), entry.name, checked.status,
                      entry.path, stopRequested);
}

}  // namespace OstrelCore::FileRemoval
