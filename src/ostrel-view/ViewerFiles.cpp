/*
 * Reads whole files through raw POSIX descriptors and turns a saved scan's JSON into a tree,
 * wrapping read and decode failures in FileError with the path and the reason. Writing goes
 * through the scanner's own output helpers: the tree JSON directly, and the CSV text through a
 * descriptor whose close result is checked, since a late write error can surface only there.
 */
#include "ViewerFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "OstrelCore/CSVExporter.h"
#include "OstrelCore/ScanModel.h"
#include "ScanReport.h"

namespace OstrelView {
namespace {

// Owns one open descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // Closes only a descriptor still held, so one already closed through close() is not closed a
  // second time.
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }
  /// Closes now; close's result, errno set on failure.
  [[nodiscard]] int close() noexcept { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

[[noreturn]] void throwReadError(const std::string& path, int errorNumber) {
  throw FileError("cannot read " + path + ": " + std::strerror(errorNumber));
}

}  // namespace

std::string readWholeFile(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throwReadError(path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throwReadError(path, errno);
  // Opening a directory read-only succeeds, so it is refused here with EISDIR before any read is
  // tried.
  if (S_ISDIR(info.st_mode)) throwReadError(path, EISDIR);

  std::string content;
  // The size is a hint only: the file may change while we read, or be a pipe.
  if (info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      // A read interrupted by a signal is retried; a count of 0 means the end of the file.
      if (errno == EINTR) continue;
      throwReadError(path, errno);
    }
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return content;
}

OstrelCore::ScanTree loadSavedTree(const std::string& path) {
  const std::string document = readWholeFile(path);
  try {
    return OstrelCore::decodeScanTree(document);
  } catch (const OstrelCore::JSONDecodingError& e) {
    throw FileError("cannot decode " + path + ": " + e.what());
  }
}

void saveTree(const std::string& path, const OstrelCore::ScanTree& tree) {
  OstrelScan::writeTreeJSON(path, tree);
}

void exportCSV(const std::string& path, const OstrelCore::ScanTree& tree) {
  const std::string text = OstrelCore::CSVExporter::exportTree(tree);
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw OstrelScan::OutputError(path, errno);
  OstrelScan::writeAll(fd.get(), text, path);
  // An EINTR from close is not taken as a failure.
  if (fd.close() != 0 && errno != EINTR) throw OstrelScan::OutputError(path, errno);
}

}  // namespace OstrelView
