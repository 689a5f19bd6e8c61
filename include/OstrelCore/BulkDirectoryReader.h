#pragma once

// BulkDirectoryReader lists one directory and returns, for every entry, its
// name, kind, file id (inode), device id and allocated size on disk. A reader
// owns one reusable buffer and serves one thread at a time; a scan gives each
// of its workers a reader of its own.
//
// The directory is opened without following a final symbolic link. "." and
// ".." are never returned. An entry that vanishes while it is listed is still
// returned, with its kind and file id and zero for the rest; an entry that
// cannot be examined for any other reason (in a directory that may be read but
// not searched) fails the listing with that error. Linux asks for each entry's
// attributes apart, Apple platforms for all of them in bulk.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/FileDescriptor.h"

namespace OstrelCore {

enum class EntryKind { file, directory, symlink, other };

struct BulkEntry {
  std::string name;  ///< UTF-8, each ill-formed sequence replaced by U+FFFD
  EntryKind kind;
  std::uint64_t fileID;
  std::uint64_t deviceID;
  std::int64_t allocatedSize;  ///< bytes on disk; 0 for directories; never negative

  bool operator==(const BulkEntry&) const = default;
};

class BulkReadError : public std::exception {
 public:
  enum class Kind { openFailed, listFailed };

  BulkReadError(Kind kind, std::string path, std::int32_t errorNumber);
  static BulkReadError openFailed(std::string path, std::int32_t errorNumber) {
    return {Kind::openFailed, std::move(path), errorNumber};
  }
  static BulkReadError listFailed(std::string path, std::int32_t errorNumber) {
    return {Kind::listFailed, std::move(path), errorNumber};
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The path exactly as passed to readEntries.
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  /// The system's error number (`errno` is a macro).
  [[nodiscard]] std::int32_t errorNumber() const noexcept { return errorNumber_; }
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const BulkReadError& other) const noexcept {
    return kind_ == other.kind_ && path_ == other.path_ && errorNumber_ == other.errorNumber_;
  }

 private:
  Kind kind_;
  std::string path_;
  std::int32_t errorNumber_;
  std::string message_;
};

/// One entry of a raw listing: the name as the bytes the system returned, and
/// views into the reader's storage that stay valid until its next listing.
struct RawEntry {
  std::string_view name;
  EntryKind kind;
  std::uint64_t fileID;
  std::uint64_t deviceID;
  /// Bytes on disk of the entry, a directory's own included (unlike
  /// BulkEntry's); 0 for an entry the reader did not examine (see
  /// setExaminesEveryEntry) and when the system did not say.
  std::int64_t allocatedSize;
  /// Hard links of the entry, or 0 when the system did not say or the entry
  /// was not examined. A file with one link can be met only once in a walk
  /// (unless the walk sees one file system twice, through a bind mount),
  /// which lets a scan skip remembering it.
  std::uint64_t linkCount = 0;
  /// Length in bytes (st_size) of the entry; 0 when it was not examined and
  /// when the system did not say (Apple platforms, for now).
  std::int64_t apparentSize = 0;
  /// Last modification in seconds since 1970; 0 when the entry was not
  /// examined and when the system did not say.
  std::int64_t modificationTime = 0;
};

/// Which directory a listing reported: its device and file id.
struct DirectoryIdentity {
  std::uint64_t deviceID;
  std::uint64_t fileID;
};

class BulkDirectoryReader {
 public:
  /// Buffer size of the readers that scans create.
  static constexpr std::int64_t kScanBufferSize = 262'144;

  /// Allocates the buffer once: max(bufferSize, 4096) bytes.
  explicit BulkDirectoryReader(std::int64_t bufferSize);
  BulkDirectoryReader(BulkDirectoryReader&&) noexcept = default;
  BulkDirectoryReader& operator=(BulkDirectoryReader&&) noexcept = default;
  BulkDirectoryReader(const BulkDirectoryReader&) = delete;
  BulkDirectoryReader& operator=(const BulkDirectoryReader&) = delete;

  [[nodiscard]] std::size_t bufferSize() const noexcept { return buffer_.size(); }

  /// Whether a raw listing asks the system about every entry. By default
  /// symbolic links, devices, sockets and pipes are not examined, as a scan
  /// of regular files needs nothing of them; a scan that counts every inode
  /// needs their sizes and links too.
  void setExaminesEveryEntry(bool every) noexcept { examinesEveryEntry_ = every; }

  /// The entries of the directory at `path` in the order the system lists
  /// them. Throws BulkReadError (openFailed or listFailed) with the system's
  /// error number.
  [[nodiscard]] std::vector<BulkEntry> readEntries(std::string_view path);

  /// Like readEntries, but keeps raw names and reuses the reader's storage: the
  /// returned entries are valid until the next listing by this reader. This is
  /// what a scan uses, so that a name that is not valid UTF-8 still builds a
  /// path that opens. Throws BulkReadError.
  ///
  /// With `expected`, the directory opened must be the one its parent's
  /// listing reported (the same device and file id); otherwise the listing
  /// fails with openFailed and ENOENT. So a folder that was renamed, or
  /// replaced by a symbolic link anywhere along its path, after its parent
  /// was listed is not walked in place of the folder that was listed.
  ///
  /// The reader keeps the descriptor of the directory it listed last until its
  /// next listing: a directory inside that one is opened relative to it, with
  /// no lookup of the whole path, which keeps a deep walk linear in its depth.
  const std::vector<RawEntry>& listRaw(std::string_view path,
                                       std::optional<DirectoryIdentity> expected = std::nullopt);

  /// The directory of the last listing, still open; closed when there is none
  /// (the last listing failed, or releaseDirectory was called).
  [[nodiscard]] const FileDescriptor& listedDirectory() const noexcept { return lastDirectory_; }

  /// Closes the directory of the last listing, so that its descriptor is free
  /// for others while this reader has no use for it.
  void releaseDirectory() noexcept { lastDirectory_ = FileDescriptor(); }

 private:
  // After a listing has appended every name to names_, makes each entry's
  // name view point at its bytes there (names_ may have moved while growing).
  void pointNamesIntoStorage() noexcept;

  std::vector<unsigned char> buffer_;
  bool examinesEveryEntry_ = false;
  // The directory listed last, still open (or closed: none), and its path.
  FileDescriptor lastDirectory_;
  std::string lastPath_;
  // Storage of the last raw listing: entries point into names_.
  std::vector<RawEntry> entries_;
  std::string names_;
  // Storage a listing may use meanwhile, kept for the next one.
  std::vector<std::size_t> scratch_;
};

}  // namespace OstrelCore
