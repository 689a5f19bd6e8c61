// Apple listing: getattrlistbulk fills the reader's buffer with packed records
// that already carry every attribute the reader needs, so listing a directory
// costs one open, one call per buffer-full, one final call that returns 0 and
// one close, and nothing per entry.

#include <fcntl.h>
#include <sys/attr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

#include "AttributeRecords.h"
#include "BulkDirectoryReaderPlatform.h"

namespace OstrelCore::detail {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

attrlist attributeRequest() {
  attrlist request{};
  request.bitmapcount = ATTR_BIT_MAP_COUNT;
  request.reserved = 0;
  request.commonattr =
      ATTR_CMN_RETURNED_ATTRS | ATTR_CMN_NAME | ATTR_CMN_DEVID | ATTR_CMN_OBJTYPE | ATTR_CMN_FILEID;
  request.volattr = 0;
  request.dirattr = 0;
  request.fileattr = ATTR_FILE_ALLOCSIZE;
  request.forkattr = 0;
  return request;
}

static_assert(ATTR_CMN_NAME == AttributeRecords::kNameAttribute);
static_assert(ATTR_CMN_DEVID == AttributeRecords::kDeviceAttribute);
static_assert(ATTR_CMN_OBJTYPE == AttributeRecords::kObjectTypeAttribute);
static_assert(ATTR_CMN_FILEID == AttributeRecords::kFileIDAttribute);
static_assert(ATTR_CMN_RETURNED_ATTRS == AttributeRecords::kReturnedAttributes);
static_assert(ATTR_FILE_ALLOCSIZE == AttributeRecords::kAllocSizeAttribute);

}  // namespace

FileDescriptor openDirectory(const FileDescriptor& parent, const char* path) {
  return FileDescriptor(parent.isOpen() ? ::openat(parent.get(), path, kOpenFlags)
                                        : ::open(path, kOpenFlags));
}

DirectoryIdentity identityOf(const FileDescriptor& directory, std::string_view path) {
  struct stat own {};
  if (::fstat(directory.get(), &own) != 0) throw BulkReadError::listFailed(std::string(path), errno);
  // Device ids come from the listing as 32-bit numbers widened without sign.
  return DirectoryIdentity{.deviceID = static_cast<std::uint64_t>(static_cast<std::uint32_t>(own.st_dev)),
                           .fileID = static_cast<std::uint64_t>(own.st_ino)};
}

void listDirectory(const FileDescriptor& directory, std::string_view path, std::span<unsigned char> buffer,
                   std::optional<std::uint64_t> /*ownDevice*/, bool /*examineEvery*/, std::vector<RawEntry>& entries,
                   std::string& names, std::vector<std::size_t>& /*scratch*/) {
  attrlist request = attributeRequest();
  for (;;) {
    // No retry: an interrupted listing fails like any other.
    const int count = ::getattrlistbulk(directory.get(), &request, buffer.data(), buffer.size(), 0);
    if (count < 0) throw BulkReadError::listFailed(std::string(path), errno);
    if (count == 0) break;

    // The decoded names point into the buffer, which the next call
    // overwrites: copy them into `names` now.
    const std::size_t first = entries.size();
    AttributeRecords::parseAttributeRecords(buffer, static_cast<std::uint32_t>(count), entries);
    for (std::size_t i = first; i < entries.size(); ++i) {
      const std::string_view name = entries[i].name;
      names.append(name);
      names.push_back('\0');
      entries[i].name = std::string_view(names.data() + names.size() - 1 - name.size(), name.size());
    }
  }
}

}  // namespace OstrelCore::detail
