#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "OstrelCore/FileDescriptor.h"
#include "OstrelCore/ScanModel.h"

namespace OstrelCommon {
namespace {

using OstrelCore::FileDescriptor;

[[noreturn]] void throwReadError(const std::string& path, int errorNumber) {
  throw InputError("cannot read " + path + ": " + std::strerror(errorNumber));
}

}  // namespace

std::string readWholeFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throwReadError(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throwReadError(path, errno);
  if (S_ISDIR(info.st_mode)) throwReadError(path, EISDIR);

  // Read straight into a string of the file's size; the size is a hint only
  // (the file may grow while we read, or be a pipe), so what comes after it
  // goes through a small buffer, which also sees the end of the file.
  std::string content(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0, '\0');
  std::size_t filled = 0;
  char extra[16 * 1024];
  for (;;) {
    const bool intoContent = filled < content.size();
    const ssize_t count = intoContent ? ::read(fd.get(), content.data() + filled, content.size() - filled)
                                      : ::read(fd.get(), extra, sizeof extra);
    if (count < 0) {
      if (errno == EINTR) continue;
      throwReadError(path, errno);
    }
    if (count == 0) break;
    if (!intoContent) content.append(extra, static_cast<std::size_t>(count));
    filled += static_cast<std::size_t>(count);
  }
  content.resize(filled);
  return content;
}

OstrelCore::ScanTree loadSavedTree(const std::string& path) {
  const std::string document = readWholeFile(path);
  try {
    return OstrelCore::decodeScanTree(document);
  } catch (const OstrelCore::JSONDecodingError& e) {
    throw InputError("cannot decode " + path + ": " + e.what());
  }
}

}  // namespace OstrelCommon
