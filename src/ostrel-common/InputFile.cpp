#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "OstrelCore/FileDescriptor.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/ScanModel.h"

namespace OstrelCommon {
namespace {

using OstrelCore::FileDescriptor;

[[noreturn]] void throwReadError(const std::string& path, int errorNumber) {
  throw InputError("cannot read " + path + ": " + std::strerror(errorNumber));
}

// Thrown by the export reader's source when the file cannot be read further.
struct ReadFailure {
  int errorNumber;
};

// Thrown by the export reader's source when the reading is cancelled.
struct ReadCancelled {};

// Reads up to `capacity` bytes, retrying interruptions; 0 at the end.
std::size_t readSome(int fd, char* buffer, std::size_t capacity, const std::atomic<bool>* cancelled) {
  for (;;) {
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) throw ReadCancelled{};
    const ssize_t count = ::read(fd, buffer, capacity);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) throw ReadFailure{errno};
  }
}

}  // namespace

std::string readWholeFile(const std::string& path, const std::atomic<bool>* cancelled) {
  // O_NONBLOCK: opening a FIFO without a writer would wait for one for ever.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throwReadError(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throwReadError(path, errno);
  if (S_ISDIR(info.st_mode)) throwReadError(path, EISDIR);
  if (!S_ISREG(info.st_mode)) throw InputError("cannot read " + path + ": not a regular file");

  // Read straight into a string of the file's size, a piece at a time so a
  // cancellation is seen; the size is a hint only (the file may grow while we
  // read), so what comes after it goes through a small buffer, which also sees
  // the end of the file.
  constexpr std::size_t kPiece = 16 << 20;
  std::string content(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0, '\0');
  std::size_t filled = 0;
  char extra[16 * 1024];
  for (;;) {
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) throw InputError("cancelled");
    const bool intoContent = filled < content.size();
    const ssize_t count =
        intoContent ? ::read(fd.get(), content.data() + filled, std::min(kPiece, content.size() - filled))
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

OstrelCore::ScanTree loadSavedTree(const std::string& path, const std::atomic<bool>* cancelled) {
  const std::string document = readWholeFile(path, cancelled);
  try {
    return OstrelCore::decodeScanTree(document);
  } catch (const OstrelCore::JSONDecodingError& e) {
    throw InputError("cannot decode " + path + ": " + e.what());
  }
}

OstrelCore::ScanTree loadSavedScan(const std::string& path, SavedScanReading how) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  FileDescriptor owned;
  int fd = STDIN_FILENO;
  if (!standardInput) {
    // O_NONBLOCK: opening a FIFO without a writer would wait for one for ever.
    const int nonBlocking = how.regularFilesOnly ? O_NONBLOCK | O_NOCTTY : 0;
    owned = FileDescriptor(::open(path.c_str(), O_RDONLY | nonBlocking | O_CLOEXEC));
    if (!owned.isOpen()) throwReadError(name, errno);
    struct stat info {};
    if (::fstat(owned.get(), &info) != 0) throwReadError(name, errno);
    if (S_ISDIR(info.st_mode)) throwReadError(name, EISDIR);
    if (how.regularFilesOnly && !S_ISREG(info.st_mode))
      throw InputError("cannot read " + name + ": not a regular file");
    fd = owned.get();
  }
  try {
    // Enough of the start to see past leading whitespace, then the format decides.
    std::string start;
    char buffer[64 * 1024];
    while (start.find_first_not_of(" \t\r\n") == std::string::npos || start.size() < 64) {
      const std::size_t count = readSome(fd, buffer, sizeof buffer, how.cancelled);
      if (count == 0) break;
      start.append(buffer, count);
    }
    if (OstrelCore::NcduExportReader::looksLikeExport(start)) {
      std::size_t served = 0;
      try {
        return OstrelCore::NcduExportReader::read([&](char* out, std::size_t capacity) {
          if (served < start.size()) {
            const std::size_t count = std::min(capacity, start.size() - served);
            std::memcpy(out, start.data() + served, count);
            served += count;
            return count;
          }
          return readSome(fd, out, capacity, how.cancelled);
        });
      } catch (const OstrelCore::NcduImportError& e) {
        throw InputError("cannot decode " + name + ": " + e.what());
      }
    }
    // A saved tree is one JSON object: anything else is refused at its first
    // byte, without reading the rest (which may never end: /dev/zero).
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || start[first] == '{') {
      for (std::size_t count; (count = readSome(fd, buffer, sizeof buffer, how.cancelled)) > 0;)
        start.append(buffer, count);
    }
    try {
      return OstrelCore::decodeScanTree(start);
    } catch (const OstrelCore::JSONDecodingError& e) {
      throw InputError("cannot decode " + name + ": " + e.what());
    }
  } catch (const ReadFailure& failure) {
    throwReadError(name, failure.errorNumber);
  } catch (const ReadCancelled&) {
    throw InputError("cancelled");
  }
}

}  // namespace OstrelCommon
