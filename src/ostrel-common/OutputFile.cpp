#include "OutputFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "OstrelCore/FileDescriptor.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/NcduExportWriter.h"

namespace OstrelCommon {

using OstrelCore::FileDescriptor;

namespace {

// A name for a temporary file that no other writer picks: this process, a
// counter for the calls of this process, and random bits against a stale file
// of an earlier process with the same id.
std::string temporaryName() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char name[96];
  std::snprintf(name, sizeof name, ".ostrel-new-%ld-%llu-%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(counter.fetch_add(1, std::memory_order_relaxed)),
                static_cast<unsigned long long>(random));
  return name;
}

// Writes what `write` writes to the open `fd`, then closes it, turning every
// failure into an OutputError naming `file`.
void fill(FileDescriptor& fd, const std::string& file, const std::function<void(int fd)>& write) {
  write(fd.get());
  // Some file systems report a failed write only when the file is closed.
  if (fd.close() != 0 && errno != EINTR) throw OutputError(file, errno);
}

// What a path to write names, links followed.
struct Target {
  std::string path;  // the file itself: `file`, or where its links lead
  bool exists = false;
  struct stat status {};  // when it exists
};

Target targetOf(const std::string& file) {
  Target target{.path = file};
  if (::lstat(file.c_str(), &target.status) != 0) {
    if (errno != ENOENT) throw OutputError(file, errno);
    return target;
  }
  target.exists = true;
  if (!S_ISLNK(target.status.st_mode)) return target;
  // The system follows the links, with the protections it applies to links
  // in shared folders; a link whose target is missing is not followed into
  // creating a file wherever it points.
  const FileDescriptor resolved(::open(file.c_str(), O_PATH | O_CLOEXEC));
  if (!resolved.isOpen()) {
    if (errno == ENOENT) throw OutputError(file, "it is a symbolic link to a missing file");
    throw OutputError(file, errno);
  }
  if (::fstat(resolved.get(), &target.status) != 0) throw OutputError(file, errno);
  if (!S_ISREG(target.status.st_mode)) return target;  // written through the link, in place
  char path[PATH_MAX + 1];
  const std::string self = "/proc/self/fd/" + std::to_string(resolved.get());
  const ssize_t length = ::readlink(self.c_str(), path, sizeof path);
  if (length < 0) throw OutputError(file, errno);
  if (static_cast<std::size_t>(length) >= sizeof path) throw OutputError(file, ENAMETOOLONG);
  target.path.assign(path, static_cast<std::size_t>(length));
  return target;
}

// Links the unnamed file `fd` into `directory` as `name`.
bool linkUnnamed(const FileDescriptor& fd, const FileDescriptor& directory, const std::string& name) {
  if (::linkat(fd.get(), "", directory.get(), name.c_str(), AT_EMPTY_PATH) == 0) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  return ::linkat(AT_FDCWD, self.c_str(), directory.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Replaces the regular file `target` (or creates it) with what `write`
// writes, in one step: the content goes to an unnamed file in the target's
// folder (a named one where the file system has no unnamed files), which
// takes the target's name only once it is complete. On failure the target
// is left as it was. Returns false, having done nothing, when the folder lets
// no new file be made there.
bool replaceRegular(const std::string& file, const Target& target, const std::function<void(int fd)>& write) {
  const std::size_t slash = target.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.path.substr(0, slash);
  const std::string name = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
  if (name.empty()) throw OutputError(file, EISDIR);
  if (target.exists && ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
    throw OutputError(file, errno);
  }
  const FileDescriptor directory(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!directory.isOpen()) throw OutputError(file, errno);
  const mode_t mode = target.exists ? (target.status.st_mode & 07777) : 0666;

  for (bool unnamed : {true, false}) {
    std::string temporary;
    FileDescriptor fd(unnamed ? ::openat(directory.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)
                              : ::openat(directory.get(), (temporary = temporaryName()).c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd.isOpen()) {
      // No unnamed files on this file system: a named one, then.
      if (unnamed && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) continue;
      if (errno == EACCES || errno == EPERM) return false;
      throw OutputError(file, errno);
    }
    // The owner and the permissions of the file replaced stay, as far as the
    // system lets us keep them.
    if (target.exists) {
      (void)::fchmod(fd.get(), mode);
      if (target.status.st_uid != ::geteuid() || target.status.st_gid != ::getegid()) {
        (void)::fchown(fd.get(), target.status.st_uid, target.status.st_gid);
        (void)::fchmod(fd.get(), mode);
      }
    }
    const auto discard = [&] {
      if (!temporary.empty()) ::unlinkat(directory.get(), temporary.c_str(), 0);
    };
    try {
      write(fd.get());
      if (unnamed) {
        // A missing target takes the name at once; an existing one is
        // replaced below, as a named file would be.
        if (!target.exists && linkUnnamed(fd, directory, name)) {
          if (fd.close() != 0 && errno != EINTR) {
            const int error = errno;
            ::unlinkat(directory.get(), name.c_str(), 0);
            throw OutputError(file, error);
          }
          return true;
        }
        temporary = temporaryName();
        if (!linkUnnamed(fd, directory, temporary)) {
          temporary.clear();
          if (errno == ENOENT || errno == EPERM) continue;  // no /proc to link through: write a named file
          throw OutputError(file, errno);
        }
      }
      if (fd.close() != 0 && errno != EINTR) throw OutputError(file, errno);
      if (::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
        throw OutputError(file, errno);
      }
      return true;
    } catch (...) {
      discard();
      throw;
    }
  }
  return false;
}

enum class Special { writeInPlace, refuse };

// Writes `file` with what `write` writes: a regular file, or a missing one,
// is replaced in one step; a symbolic link is written through to its target;
// anything else (a device, a pipe) is written in place or refused, as
// `special` says.
void writeFile(const std::string& file, const std::function<void(int fd)>& write, Special special) {
  const Target target = targetOf(file);
  if (target.exists && S_ISDIR(target.status.st_mode)) throw OutputError(file, EISDIR);
  if (!target.exists || S_ISREG(target.status.st_mode)) {
    if (replaceRegular(file, target, write)) return;
    // A folder that lets no new file be made in it: the file is overwritten
    // in place, as the only way left.
    FileDescriptor fd(::open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd.isOpen()) throw OutputError(file, errno);
    fill(fd, file, write);
    return;
  }
  if (special == Special::refuse) throw OutputError(file, "it is not a regular file");
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd.isOpen()) throw OutputError(file, errno);
  fill(fd, file, write);
}

}  // namespace

OutputError::OutputError(std::string target, int errorNumber)
    : target_(std::move(target)),
      errorNumber_(errorNumber),
      message_("cannot write " + target_ + ": " + std::strerror(errorNumber)) {}

OutputError::OutputError(std::string target, std::string_view reason)
    : target_(std::move(target)), errorNumber_(0), message_("cannot write " + target_ + ": ") {
  message_ += reason;
}

void writeAll(int fd, std::string_view bytes, const std::string& target) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw OutputError(target, errno);
    }
    // write(2) returns 0 for a non-empty buffer only when nothing can be
    // written at all; don't spin on it.
    if (written == 0) throw OutputError(target, EIO);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void writeLine(int fd, std::string_view line) noexcept {
  // The line and its newline go out together, with nothing allocated: this
  // also reports running out of memory.
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>("\n"), 1}};
  iovec* part = parts;
  int count = 2;
  while (count > 0) {
    const ssize_t written = ::writev(fd, part, count);
    if (written < 0 && errno == EINTR) continue;
    // Standard error itself is gone: the exit status still tells the outcome.
    if (written <= 0) return;
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= part->iov_len) {
      left -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + left;
      part->iov_len -= left;
    }
  }
}

void writeTextFile(const std::string& file, std::string_view text) {
  writeFile(
      file, [&](int fd) { writeAll(fd, text, file); }, Special::writeInPlace);
}

void writeTreeJSON(const std::string& file, const OstrelCore::ScanTree& tree) {
  if (const std::size_t depth = OstrelCore::depthBelow(tree.root); depth > OstrelCore::kMaxTreeDepth) {
    throw OutputError(file, "the tree is " + std::to_string(depth) +
                                " folders deep, and a saved tree holds at most " +
                                std::to_string(OstrelCore::kMaxTreeDepth));
  }
  writeFile(
      file,
      [&](int fd) {
        OstrelCore::encodeJSON(tree, [&](std::string_view chunk) { writeAll(fd, chunk, file); });
      },
      Special::writeInPlace);
}

void writeExport(const std::string& file, const OstrelCore::ScanTree& tree) {
  // The reader takes kMaxDepth folders nested, the root's among them.
  constexpr std::size_t kMaxExportDepth = OstrelCore::NcduExportReader::kMaxDepth - 1;
  if (const std::size_t depth = OstrelCore::depthBelow(tree.root); depth > kMaxExportDepth) {
    throw OutputError(file == "-" ? "standard output" : file,
                      "the tree is " + std::to_string(depth) + " folders deep, and an export holds at most " +
                          std::to_string(kMaxExportDepth));
  }
  const auto exportTo = [&tree](int fd, const std::string& target) {
    OstrelCore::NcduExportWriter::write(tree, static_cast<std::int64_t>(std::time(nullptr)),
                                        [&](std::string_view piece) { writeAll(fd, piece, target); });
  };
  if (file == "-") {
    exportTo(STDOUT_FILENO, "standard output");
    return;
  }
  writeFile(
      file, [&](int fd) { exportTo(fd, file); }, Special::writeInPlace);
}

bool replaceFile(const std::string& file, std::string_view bytes) noexcept {
  try {
    writeFile(
        file, [&](int fd) { writeAll(fd, bytes, file); }, Special::refuse);
    return true;
  } catch (...) {
    // Out of memory, or the file cannot be replaced: this replacement is skipped.
    return false;
  }
}

}  // namespace OstrelCommon
