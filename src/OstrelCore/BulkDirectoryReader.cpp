#include "OstrelCore/BulkDirectoryReader.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "BulkDirectoryReaderPlatform.h"
#include "UTF8.h"

// A listing opens the directory (relative to the one listed last when it lies
// directly inside it, so a deep walk costs no lookup of its whole path), checks
// that it is the directory the parent's listing reported when the caller says
// which, and hands it to the platform's listing: on Linux getdents64 for the
// names and one statx per entry relative to the directory's descriptor, with
// no automount (symbolic links, devices, sockets and pipes need none); on
// Apple platforms getattrlistbulk, which returns every attribute in bulk.

namespace OstrelCore {

namespace {

constexpr std::int64_t kMinimumBufferSize = 4096;

std::string describe(BulkReadError::Kind kind, const std::string& path, std::int32_t errorNumber) {
  std::string message = kind == BulkReadError::Kind::openFailed ? "cannot open " : "cannot list ";
  message += path;
  message += ": ";
  message += std::generic_category().message(errorNumber);
  return message;
}

}  // namespace

BulkReadError::BulkReadError(Kind kind, std::string path, std::int32_t errorNumber)
    : kind_(kind),
      path_(std::move(path)),
      errorNumber_(errorNumber),
      message_(describe(kind, path_, errorNumber)) {}

BulkDirectoryReader::BulkDirectoryReader(std::int64_t bufferSize)
    : buffer_(static_cast<std::size_t>(std::max(bufferSize, kMinimumBufferSize)), 0) {}

std::vector<BulkEntry> BulkDirectoryReader::readEntries(std::string_view path) {
  const std::vector<RawEntry>& raw = listRaw(path);
  std::vector<BulkEntry> entries;
  entries.reserve(raw.size());
  for (const RawEntry& entry : raw) {
    entries.push_back(BulkEntry{.name = lossyUTF8(entry.name),
                                .kind = entry.kind,
                                .fileID = entry.fileID,
                                .deviceID = entry.deviceID,
                                .allocatedSize = entry.kind == EntryKind::directory ? 0 : entry.allocatedSize});
  }
  return entries;
}

const std::vector<RawEntry>& BulkDirectoryReader::listRaw(std::string_view path,
                                                          std::optional<DirectoryIdentity> expected) {
  entries_.clear();
  names_.clear();

  // A NUL inside the path would silently open a different, shorter path.
  if (path.find('\0') != std::string_view::npos) throw BulkReadError::openFailed(std::string(path), EINVAL);

  // The directory listed last, if this one lies directly inside it: opened
  // relative to it. It is let go now, so that no path out of here keeps it.
  FileDescriptor parent = std::move(lastDirectory_);
  std::string_view childName;
  if (parent.isOpen()) {
    const std::size_t prefix = lastPath_.size() + (lastPath_.ends_with('/') ? 0 : 1);
    if (path.size() > prefix && path.starts_with(lastPath_) && path[prefix - 1] == '/' &&
        path.find('/', prefix) == std::string_view::npos) {
      childName = path.substr(prefix);
    }
  }

  // names_ doubles as the NUL-terminated copy of the path (or name), so
  // opening costs no allocation once the reader has listed a few directories.
  FileDescriptor directory;
  if (!childName.empty()) {
    names_.assign(childName);
    directory = detail::openDirectory(parent, names_.c_str());
  }
  if (childName.empty() || (!directory.isOpen() && (errno == EMFILE || errno == ENFILE))) {
    // Short of descriptors, the kept one is given back before a second try.
    parent = FileDescriptor();
    names_.assign(path);
    directory = detail::openDirectory(parent, names_.c_str());
  }
  const int openError = errno;
  parent = FileDescriptor();
  names_.clear();
  if (!directory.isOpen()) throw BulkReadError::openFailed(std::string(path), openError);

  std::optional<std::uint64_t> ownDevice;
  if (expected) {
    const DirectoryIdentity own = detail::identityOf(directory, path);
    if (own.deviceID != expected->deviceID || own.fileID != expected->fileID) {
      throw BulkReadError::openFailed(std::string(path), ENOENT);
    }
    ownDevice = own.deviceID;
  }

  try {
    detail::listDirectory(directory, path, buffer_, ownDevice, examinesEveryEntry_, entries_, names_, scratch_);
  } catch (...) {
    entries_.clear();
    names_.clear();
    throw;
  }
  pointNamesIntoStorage();
  lastDirectory_ = std::move(directory);
  lastPath_.assign(path);
  return entries_;
}

void BulkDirectoryReader::pointNamesIntoStorage() noexcept {
  // The names were appended to names_ in entry order, each ended by a NUL,
  // so each one starts after the previous one's NUL. Only the sizes of the
  // old views are read: their pointers may refer to storage that has moved.
  const char* next = names_.data();
  for (RawEntry& entry : entries_) {
    entry.name = std::string_view(next, entry.name.size());
    next += entry.name.size() + 1;
  }
}

}  // namespace OstrelCore
