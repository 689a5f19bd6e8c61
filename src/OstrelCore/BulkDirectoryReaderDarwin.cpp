// Apple listing: getattrlistbulk fills the reader's buffer with packed records
// that already carry every attribute the reader needs, so listing a directory
// costs one open, one call per buffer-full, one final call that returns 0 and
// one close, and nothing per entry.

#include <fcntl.h>
#include <sys/attr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

#include "AttributeRecords.h"
#include "Descriptor.h"
#include "OstrelCore/BulkDirectoryReader.h"

namespace OstrelCore {

namespace {

using detail::Descriptor;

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

const std::vector<RawEntry>& BulkDirectoryReader::listRaw(std::string_view path) {
  entries_.clear();
  names_.clear();

  // A NUL inside the path would silently open a different, shorter path.
  if (path.find('\0') != std::string_view::npos) throw BulkReadError::openFailed(std::string(path), EINVAL);

  // names_ doubles as the NUL-terminated copy of the path.
  names_.assign(path);
  const Descriptor directory(::open(names_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!directory.isOpen()) {
    const int error = errno;
    names_.clear();
    throw BulkReadError::openFailed(std::string(path), error);
  }
  names_.clear();

  attrlist request = attributeRequest();
  for (;;) {
    // No retry: an interrupted listing fails like any other.
    const int count = ::getattrlistbulk(directory.get(), &request, buffer_.data(), buffer_.size(), 0);
    if (count < 0) {
      const int error = errno;
      entries_.clear();
      names_.clear();
      throw BulkReadError::listFailed(std::string(path), error);
    }
    if (count == 0) break;

    // The decoded names point into buffer_, which the next call overwrites:
    // copy them into names_ now.
    const std::size_t first = entries_.size();
    AttributeRecords::parseAttributeRecords(buffer_, static_cast<std::uint32_t>(count), entries_);
    for (std::size_t i = first; i < entries_.size(); ++i) {
      const std::string_view name = entries_[i].name;
      names_.append(name);
      entries_[i].name = std::string_view(names_.data() + names_.size() - name.size(), name.size());
    }
  }

  pointNamesIntoStorage();
  return entries_;
}

}  // namespace OstrelCore
