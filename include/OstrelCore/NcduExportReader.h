#pragma once

// Reads the JSON export format that ncdu (1.9 and later) and gdu write, up to
// version 1.2 (`[1, minor, {metadata}, [root info, entries...]]`), into a tree
// that keeps files. The text streams through a fixed window (256 KiB, more
// only for an entry longer than that) and simdjson parses the entries, so
// memory is the tree plus a few MiB whatever the size of the file.
//
// What the tree gets:
// - A folder (an array) gets its own sizes from its info object ("dsize",
//   "asize"); its size() adds everything counted below it. A file whose
//   metadata names gdu as its writer holds folder sizes that already include
//   the contents (gdu 5.22 writes none, later versions the totals), so there a
//   folder's own size is what it says minus what its entries add up to, never
//   below 0. Every other writer's folder sizes are its own, as the format says.
// - A file is a leaf with its sizes, "mtime" when given, and "read_error" as
//   unreadable. A file marked "hlnkc" (or with "nlink" above 1) that has an
//   "ino" is shared: with (device, inode), the device being "dev" or else its
//   folder's, inherited from the root (0 when nobody says), it is counted in
//   the first place the file lists it and only marked at the others. gdu marks
//   only the places it did not count (the counted one has no "ino"), so in a
//   file written by gdu a marked entry is never counted.
// - "notreg" entries are leaves of that kind and count their sizes, as both
//   tools do; "excluded" entries are leaves with the reason ("otherfs"/"othfs",
//   "kernfs", "pattern", anything else as other) and count nothing.
// - A folder with "read_error" is marked unreadable and listed in the result's
//   failures with error number 5 (EIO): the format does not say why.
// - Names are kept as the bytes the file holds: ncdu writes names that are not
//   valid UTF-8 as raw bytes, which JSON does not allow; they are read as they
//   are, and each node's name() and each leaf's name give their UTF-8 form.
// - The root's name is its path; one that does not start with "/" is taken as
//   relative to "/". The root's subfolders come largest first, as a scan's do.
// - Unknown keys, and everything in the metadata but "progname", are skipped.
//
// What is refused, with NcduImportError naming the byte offset in the text and
// the path of the entry (or its folder): text that is not JSON or not this
// format (a version other than 1, a folder without its info object, an entry
// that is neither an object nor an array), a truncated file, a missing or
// empty "name", a name with "/" or NUL or that is "." or "..", a name longer
// than a file system's 255 bytes (each U+FFFD counting as one: it stands for
// bytes that were not UTF-8), a name that another entry of its folder has too
// (unless it holds U+FFFD: names that differed only in bytes that were not
// UTF-8 are written alike, and stay separate entries), a root whose path is
// longer than 4,095 bytes or holds a name longer than 255, a known key
// with a value of the wrong type, a size or time that is not an integer or is
// out of range (sizes from 0 to 2^63-1, dev, ino and nlink from 0 to 2^64-1),
// a known key given twice in one object, folders nested deeper than kMaxDepth
// and an entry longer than kMaxEntryBytes.
//
// Reading is synchronous: the tree is built on the calling thread while a
// second thread of its own reads and parses ahead (not for a text in memory
// that fits one window). The source is called from that thread, one call at a
// time; nothing else is shared.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

class NcduImportError : public std::exception {
 public:
  NcduImportError(std::uint64_t byteOffset, std::string entryPath, std::string problem);

  /// Offset from the start of the text of the first byte that is wrong (for a
  /// wrong value: of the entry that holds it).
  [[nodiscard]] std::uint64_t byteOffset() const noexcept { return byteOffset_; }
  /// The entry's path when its name is known, else its folder's; empty before the root.
  [[nodiscard]] const std::string& entryPath() const noexcept { return entryPath_; }
  [[nodiscard]] const std::string& problem() const noexcept { return problem_; }
  /// "byte 812 (/data/photos/x.jpg): \"asize\" must be an integer"
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::uint64_t byteOffset_;
  std::string entryPath_;
  std::string problem_;
  std::string message_;
};

namespace NcduExportReader {

/// Deepest nesting of folders accepted.
inline constexpr std::size_t kMaxDepth = 65'536;
/// Longest single entry (info object) accepted, in bytes.
inline constexpr std::size_t kMaxEntryBytes = 64 * 1024 * 1024;

/// Fills up to `capacity` bytes at `buffer` and returns how many it filled; 0
/// only at the end of the text. What it throws propagates out of read(). It is
/// called from the reader's own thread, never from two at once.
using Source = std::function<std::size_t(char* buffer, std::size_t capacity)>;

/// Throws NcduImportError.
[[nodiscard]] ScanTree read(const Source& source);
[[nodiscard]] ScanTree read(std::string_view text);

/// Whether `start` (the first bytes of a saved scan) looks like this format
/// rather than another JSON document: an array whose first element is a number.
[[nodiscard]] bool looksLikeExport(std::string_view start) noexcept;

}  // namespace NcduExportReader

}  // namespace OstrelCore
