#include "OstrelCore/BulkDirectoryReader.h"

#include <algorithm>
#include <system_error>
#include <unistd.h>

#include <utility>

#include "UTF8.h"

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

BulkDirectoryReader::~BulkDirectoryReader() {
  if (lastDirectory_ >= 0) ::close(lastDirectory_);
}

BulkDirectoryReader::BulkDirectoryReader(BulkDirectoryReader&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      lastDirectory_(std::exchange(other.lastDirectory_, -1)),
      lastPath_(std::move(other.lastPath_)),
      entries_(std::move(other.entries_)),
      names_(std::move(other.names_)) {}

BulkDirectoryReader& BulkDirectoryReader::operator=(BulkDirectoryReader&& other) noexcept {
  if (this != &other) {
    if (lastDirectory_ >= 0) ::close(lastDirectory_);
    buffer_ = std::move(other.buffer_);
    lastDirectory_ = std::exchange(other.lastDirectory_, -1);
    lastPath_ = std::move(other.lastPath_);
    entries_ = std::move(other.entries_);
    names_ = std::move(other.names_);
  }
  return *this;
}

std::vector<BulkEntry> BulkDirectoryReader::readEntries(std::string_view path) {
  const std::vector<RawEntry>& raw = listRaw(path);
  std::vector<BulkEntry> entries;
  entries.reserve(raw.size());
  for (const RawEntry& entry : raw) {
    entries.push_back(BulkEntry{.name = lossyUTF8(entry.name),
                                .kind = entry.kind,
                                .fileID = entry.fileID,
                                .deviceID = entry.deviceID,
                                .allocatedSize = entry.allocatedSize});
  }
  return entries;
}

void BulkDirectoryReader::pointNamesIntoStorage() noexcept {
  // The names were appended to names_ in entry order without separators, so
  // each one starts where the previous one ended. Only the sizes of the old
  // views are read: their pointers may refer to storage that has moved.
  const char* next = names_.data();
  for (RawEntry& entry : entries_) {
    entry.name = std::string_view(next, entry.name.size());
    next += entry.name.size();
  }
}

}  // namespace OstrelCore
