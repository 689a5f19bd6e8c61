#include "OstrelCore/BulkDirectoryReader.h"

#include <algorithm>
#include <system_error>
#include <utility>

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

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or, when it
// is ill-formed, the negated length of its maximal subpart (at least 1): the
// longest prefix that could still begin a well-formed sequence.
int sequenceLength(const unsigned char* bytes, std::size_t available) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  int needed;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;  // a continuation byte, C0, C1 or F5..FF
  }
  for (int i = 1; i <= needed; ++i) {
    if (static_cast<std::size_t>(i) >= available) return -i;
    const unsigned char byte = bytes[i];
    if (byte < low || byte > high) return -i;
    low = 0x80;
    high = 0xBF;
  }
  return needed + 1;
}

}  // namespace

BulkReadError::BulkReadError(Kind kind, std::string path, std::int32_t errorNumber)
    : kind_(kind),
      path_(std::move(path)),
      errorNumber_(errorNumber),
      message_(describe(kind, path_, errorNumber)) {}

BulkDirectoryReader::BulkDirectoryReader(std::int64_t bufferSize)
    : buffer_(static_cast<std::size_t>(std::max(bufferSize, kMinimumBufferSize)), 0) {}

BulkDirectoryReader::~BulkDirectoryReader() = default;
BulkDirectoryReader::BulkDirectoryReader(BulkDirectoryReader&&) noexcept = default;
BulkDirectoryReader& BulkDirectoryReader::operator=(BulkDirectoryReader&&) noexcept = default;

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
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();

  // Most names are well-formed: check first and copy them in one go.
  std::size_t valid = 0;
  while (valid < size) {
    const int length = sequenceLength(data + valid, size - valid);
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
    const int length = sequenceLength(data + at, size - at);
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
