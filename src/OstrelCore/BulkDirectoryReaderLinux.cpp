// Linux listing: getdents64 fills the reader's buffer with many names at once,
// and one statx per entry, relative to the directory's descriptor, supplies
// what the listing lacks (device, sizes, link count and modification time, all
// from the same call). Entries that rarely hold blocks (links, devices,
// sockets, pipes) get no statx unless the reader is asked to examine every
// entry, for a scan that counts every inode. The names
// come first, then the statx calls, which a folder of thousands of entries
// shares among threads.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BulkDirectoryReaderPlatform.h"
#include "OstrelCore/Mutex.h"
#include "OstrelCore/UsableCores.h"
#include "ThreadRoom.h"
#include "Unaligned.h"

namespace OstrelCore::detail {

namespace {

// Layout of a record written by getdents64 (struct linux_dirent64): the kernel
// aligns each record to 8 bytes and ends the name with a NUL.
constexpr std::size_t kInodeOffset = 0;
constexpr std::size_t kRecordLengthOffset = 16;
constexpr std::size_t kTypeOffset = 18;
constexpr std::size_t kNameOffset = 19;

EntryKind kindOfDirentType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryKind::file;
    case DT_DIR:
      return EntryKind::directory;
    case DT_LNK:
      return EntryKind::symlink;
    default:
      return EntryKind::other;
  }
}

EntryKind kindOfMode(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return EntryKind::file;
    case S_IFDIR:
      return EntryKind::directory;
    case S_IFLNK:
      return EntryKind::symlink;
    default:
      return EntryKind::other;
  }
}

// Kinds whose listing type is enough: nothing about them is worth a statx.
bool needsNoStatx(unsigned char type) {
  return type == DT_LNK || type == DT_CHR || type == DT_BLK || type == DT_FIFO || type == DT_SOCK;
}

bool isDotOrDotDot(const char* name, std::size_t length) {
  return name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
}

std::int64_t bytesOfBlocks(std::uint64_t blocks) {
  constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 512;
  return blocks > kLimit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(blocks * 512);
}

std::int64_t lengthOf(std::uint64_t size) {
  constexpr auto kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return size > kLimit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(size);
}

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The entries of a listing still to examine, kept in the caller's scratch
// storage as pairs: the entry's index, and where its name (ended by a NUL)
// starts in the listing's names.
class Unexamined {
 public:
  explicit Unexamined(std::vector<std::size_t>& pairs) : pairs_(pairs) { pairs_.clear(); }
  void add(std::size_t entry, std::size_t nameAt) {
    pairs_.push_back(entry);
    pairs_.push_back(nameAt);
  }
  [[nodiscard]] std::size_t size() const { return pairs_.size() / 2; }
  [[nodiscard]] std::size_t entry(std::size_t i) const { return pairs_[2 * i]; }
  [[nodiscard]] std::size_t nameAt(std::size_t i) const { return pairs_[2 * i + 1]; }

 private:
  std::vector<std::size_t>& pairs_;
};

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The first entry that could not be examined (kNone: none), and why.
struct Examination {
  std::size_t failedAt = kNone;
  int error = 0;
};

// Fills in what statx says about the unexamined entries from `from` to `to`.
Examination examine(const FileDescriptor& directory, const std::string& names,
                    const Unexamined& unexamined, std::vector<RawEntry>& entries, std::size_t from,
                    std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    RawEntry& entry = entries[unexamined.entry(i)];
    // DONT_SYNC: on network file systems, cached attributes are good
    // enough for a usage scan; local file systems ignore the flag.
    // The kernel writes every field of `status`.
    struct statx status;
    if (::statx(directory.get(), names.data() + unexamined.nameAt(i),
                AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                STATX_TYPE | STATX_INO | STATX_BLOCKS | STATX_NLINK | STATX_SIZE | STATX_MTIME, &status) != 0) {
      // Vanished since the listing: it keeps the listing's kind and inode and zero elsewhere.
      if (errno == ENOENT) continue;
      return Examination{.failedAt = i, .error = errno};
    }
    if ((status.stx_mask & STATX_TYPE) != 0) entry.kind = kindOfMode(status.stx_mode);
    if ((status.stx_mask & STATX_INO) != 0) entry.fileID = status.stx_ino;
    if ((status.stx_mask & STATX_NLINK) != 0) entry.linkCount = status.stx_nlink;
    if ((status.stx_mask & STATX_MTIME) != 0) entry.modificationTime = status.stx_mtime.tv_sec;
    entry.deviceID = makedev(status.stx_dev_major, status.stx_dev_minor);
    if ((status.stx_mask & STATX_BLOCKS) != 0) entry.allocatedSize = bytesOfBlocks(status.stx_blocks);
    if ((status.stx_mask & STATX_SIZE) != 0) entry.apparentSize = lengthOf(status.stx_size);
  }
  return {};
}

// A folder of many thousands of entries would keep one thread examining them
// long after the rest of a walk is done, most of all when their inodes are
// still on disk: from this many on, threads of their own share the work.
constexpr std::size_t kExamineTogetherFrom = 4096;
// What each thread takes at a time.
constexpr std::size_t kExaminedAtOnce = 256;

// How many helper threads to examine `count` entries with: none for a usual
// folder; else up to one per further core, each with a few takes of work.
std::size_t helpersFor(std::size_t count) {
  if (count < kExamineTogetherFrom) return 0;
  const std::size_t takes = count / (4 * kExaminedAtOnce);
  return std::min(static_cast<std::size_t>(usableCores() - 1), takes);
}

// The failure of the first entry in listing order among those that the
// threads of examineTogether meet. Any thread.
class FirstFailure {
 public:
  void offer(const Examination& seen) OSTREL_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (seen.failedAt < first_.failedAt) first_ = seen;
  }
  [[nodiscard]] Examination first() OSTREL_EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return first_;
  }

 private:
  Mutex mutex_;
  Examination first_ OSTREL_GUARDED_BY(mutex_);
};

// Examines all of `unexamined` on this thread and up to `helpers` more, each
// taking the next kExaminedAtOnce entries until none are left. A helper that
// cannot be started leaves its share to the others.
Examination examineTogether(const FileDescriptor& directory, const std::string& names,
                            const Unexamined& unexamined, std::vector<RawEntry>& entries,
                            std::size_t helpers) {
  std::atomic<std::size_t> next{0};
  FirstFailure firstFailure;
  const auto work = [&] {
    for (;;) {
      const std::size_t from = next.fetch_add(kExaminedAtOnce, std::memory_order_relaxed);
      if (from >= unexamined.size()) return;
      const Examination seen =
          examine(directory, names, unexamined, entries, from, std::min(from + kExaminedAtOnce, unexamined.size()));
      if (seen.failedAt != kNone) firstFailure.offer(seen);
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers && roomForThread(); ++i) threads.emplace_back(work);
  } catch (const std::exception&) {
    // No memory, no thread or no address space (ThreadRoom.h) for more
    // helpers: fewer do the work.
  }
  work();
  for (std::thread& thread : threads) thread.join();
  return firstFailure.first();
}

// Opens a directory whose path is longer than the system takes in one call
// (PATH_MAX): the path is cut at slashes into pieces that fit, the first is
// opened and each further one is opened relative to the previous descriptor.
// As with one call, every component but the last may be a symbolic link.
// Returns a closed descriptor with errno set on failure.
FileDescriptor openLongPath(const std::string& path) {
  constexpr std::size_t kPiece = 3072;  // well below PATH_MAX, leaving room for long names
  FileDescriptor fd;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.size();
    if (end - at > kPiece) {
      end = path.rfind('/', at + kPiece);
      if (end == std::string::npos || end <= at) {
        // One name longer than a piece: the system refuses such names anyway.
        errno = ENAMETOOLONG;
        return FileDescriptor();
      }
    }
    const std::string piece = path.substr(at, end - at);
    const bool last = end == path.size();
    // Pieces on the way need only be searchable, as in one call: O_PATH asks no read permission.
    const int flags = last ? kOpenFlags : O_PATH | O_DIRECTORY | O_CLOEXEC;
    // Assigning closes the previous piece; FileDescriptor keeps errno meanwhile.
    fd =
        FileDescriptor(fd.isOpen() ? ::openat(fd.get(), piece.c_str(), flags) : ::open(piece.c_str(), flags));
    if (!fd.isOpen()) return fd;
    at = end;
    while (at < path.size() && path[at] == '/') ++at;  // the next piece is relative
  }
  return fd;
}

}  // namespace

FileDescriptor openDirectory(const FileDescriptor& parent, const char* path) {
  if (parent.isOpen()) return FileDescriptor(::openat(parent.get(), path, kOpenFlags));
  const int fd = ::open(path, kOpenFlags);
  if (fd < 0 && errno == ENAMETOOLONG) return openLongPath(path);
  return FileDescriptor(fd);
}

DirectoryIdentity identityOf(const FileDescriptor& directory, std::string_view path) {
  struct stat own {};
  if (::fstat(directory.get(), &own) != 0) throw BulkReadError::listFailed(std::string(path), errno);
  return DirectoryIdentity{.deviceID = own.st_dev, .fileID = own.st_ino};
}

void listDirectory(const FileDescriptor& directory, std::string_view path, std::span<unsigned char> buffer,
                   std::optional<std::uint64_t> ownDevice, bool examineEvery, std::vector<RawEntry>& entries,
                   std::string& names, std::vector<std::size_t>& scratch) {
  const auto fail = [&](int error) { throw BulkReadError::listFailed(std::string(path), error); };

  // First every name, then the examinations.
  Unexamined unexamined(scratch);
  for (;;) {
    // No retry: an interrupted listing fails like any other.
    const long filled = ::syscall(SYS_getdents64, directory.get(), buffer.data(), buffer.size());
    if (filled < 0) fail(errno);
    if (filled == 0) break;

    const auto end = static_cast<std::size_t>(filled);
    std::size_t recordLength = 0;
    for (std::size_t at = 0; at < end; at += recordLength) {
      const unsigned char* const record = buffer.data() + at;
      recordLength = readAt<std::uint16_t>(record + kRecordLengthOffset);
      if (recordLength <= kNameOffset || recordLength > end - at) fail(EIO);  // not what the kernel writes

      const char* const name = reinterpret_cast<const char*>(record + kNameOffset);
      const std::size_t nameLength = ::strnlen(name, recordLength - kNameOffset);
      if (nameLength == 0 || isDotOrDotDot(name, nameLength)) continue;

      const auto inode = readAt<std::uint64_t>(record + kInodeOffset);
      const unsigned char type = record[kTypeOffset];
      RawEntry entry{
          .name = {}, .kind = kindOfDirentType(type), .fileID = inode, .deviceID = 0, .allocatedSize = 0};
      if (!examineEvery && needsNoStatx(type)) {
        // The directory's own device, asked for only when an entry needs it.
        if (!ownDevice) ownDevice = identityOf(directory, path).deviceID;
        entry.deviceID = *ownDevice;
      } else {
        unexamined.add(entries.size(), names.size());
      }
      names.append(name, nameLength);
      names.push_back('\0');
      entry.name = std::string_view(names.data() + names.size() - 1 - nameLength, nameLength);
      entries.push_back(entry);
    }
  }

  const std::size_t helpers = helpersFor(unexamined.size());
  const Examination result =
      helpers == 0 ? examine(directory, names, unexamined, entries, 0, unexamined.size())
                   : examineTogether(directory, names, unexamined, entries, helpers);
  // An entry that cannot be examined fails the listing: the directory may
  // be read but not searched (EACCES), or worse. Its size and device are
  // unknown, and a scan would silently leave it out as an empty file or a
  // folder on no device. With several failures, the first in listing order
  // tells, as if the entries had been examined one by one.
  if (result.failedAt != kNone) fail(result.error);
}

}  // namespace OstrelCore::detail
