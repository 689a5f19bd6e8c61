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

// Length of the UTF-8 sequence at `at`: positive when well-formed, else the
// negated length of the maximal subpart that one U+FFFD replaces.
std::ptrdiff_t sequenceLength(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) < 0x80 ? 1 : UTF8::sequenceAt(bytes, at);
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

std::string lossyUTF8(std::string_view bytes) {
  const std::size_t size = bytes.size();

  // Most names are well-formed: check first and copy them in one go.
  std::size_t valid = 0;
  while (valid < size) {
    const std::ptrdiff_t length = sequenceLength(bytes, valid);
    if (length < 0) break;
    valid += static_cast<std::size_t>(length);
  }
  if (valid == size) return std::string(bytes);

  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string result;
  result.reserve(size + 2 * (size - valid));
  result.append(bytes.substr(0, valid));
  std::size_t at = valid;
  while (at < size) {
    const std::ptrdiff_t length = sequenceLength(bytes, at);
    if (length > 0) {
      result.append(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      result.append(kReplacement);
      at += static_cast<std::size_t>(-length);
    }
  }
  return result;
}

}  // namespace OstrelCore
