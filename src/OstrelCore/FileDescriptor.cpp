#include "OstrelCore/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

namespace OstrelCore {

int FileDescriptor::close() noexcept {
  if (fd_ < 0) return 0;
  return ::close(std::exchange(fd_, -1));
}

void FileDescriptor::closeQuietly() noexcept {
  if (fd_ < 0) return;
  // The destructor may run while errno still tells the caller why something
  // failed (a descriptor closed on the way out of a failed call): keep it.
  const int saved = errno;
  ::close(std::exchange(fd_, -1));
  errno = saved;
}

}  // namespace OstrelCore
