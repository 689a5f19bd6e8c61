#pragma once

// Test helpers for real directories. TempTree makes a fresh folder under the
// system's temporary directory, offers small builders for files, hard links,
// symbolic links and folders, and removes everything when it goes away, also
// after a failed test (folders made unreadable are made readable again first).
// runUnprivileged runs a piece of a test in a child process as the user and
// group "nobody" (65534), so permission checks apply even when the tests run
// as root. census adds up a real tree independently of the library, for tests
// to compare the scanner's totals with.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace OstrelTesting {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  /// Absolute path of the root, without a trailing slash. Mode 0755, so an
  /// unprivileged user may enter it.
  [[nodiscard]] const std::string& root() const noexcept { return root_; }
  /// root() + "/" + relative.
  [[nodiscard]] std::string path(std::string_view relative) const;

  /// Creates the folder and its missing parents (mode 0755). Returns its path.
  std::string dir(std::string_view relative);
  /// Writes `size` bytes of non-zero data (parents created). Returns its path.
  std::string file(std::string_view relative, std::size_t size);
  /// A hard link `relative` to the existing `target` (both relative to root).
  std::string hardLink(std::string_view target, std::string_view relative);
  /// A symbolic link `relative` whose content is `target` as given.
  std::string symlink(std::string_view target, std::string_view relative);
  /// A chain of `levels` folders named `name`, one inside the other, each
  /// holding a file "f" of `fileSize` bytes; made relative to each folder, so
  /// the chain may outgrow PATH_MAX. Returns the deepest folder's path.
  std::string deepChain(std::string_view name, int levels, std::size_t fileSize);
  /// Changes the mode of `relative`; the destructor restores 0755 on folders.
  void chmod(std::string_view relative, mode_t mode);

 private:
  std::string root_;
};

/// Allocated bytes of the file at `path` as lstat reports them (st_blocks × 512).
std::int64_t allocatedSize(const std::string& path);

/// Runs `body` in a forked child as uid/gid 65534 with no supplementary groups
/// and returns what the body returned. Throws std::runtime_error when the
/// child cannot drop its privileges or dies.
std::string runUnprivileged(const std::function<std::string()>& body);

/// Like runUnprivileged, as user and group `id`. A user id that no process
/// has lets a test set per-user limits (RLIMIT_NPROC) that nothing else shares.
std::string runAsUser(uid_t id, const std::function<std::string()>& body);

/// Runs `body` in a forked child with the caller's privileges, so that it may
/// change process-wide settings (resource limits, descriptors) freely. Throws
/// std::runtime_error when the child dies or the body throws.
std::string runForked(const std::function<std::string()>& body);

/// What a folder's subtree holds: allocated bytes and number of its regular
/// files, and its folders, itself included.
struct FolderTotals {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  std::int64_t folders = 0;

  bool operator==(const FolderTotals&) const = default;
};

/// The totals of every folder below and including `root`, keyed by path
/// (`root`, then "/" and the names, byte for byte as listed). Found with
/// readdir and fstatat while moving the working directory through the tree,
/// so depth beyond PATH_MAX costs no descriptors. A regular file counts once
/// per (device, inode), in the first folder met (depth first, listing order);
/// symbolic links are not followed. Throws when a folder cannot be read. Not
/// for use while other threads depend on the working directory.
std::map<std::string, FolderTotals> census(const std::string& root);

/// Runs `body` in a forked child inside a private mount namespace, where
/// bindMount may change the mount table without touching the machine's. Gives
/// no value when the system refuses a private namespace (no privilege), so the
/// caller can skip and say why.
std::optional<std::string> runInPrivateMountNamespace(const std::function<std::string()>& body);

/// Bind-mounts `source` onto the folder `target`; throws on failure.
void bindMount(const std::string& source, const std::string& target);

}  // namespace OstrelTesting
