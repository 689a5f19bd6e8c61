#pragma once

// FileDescriptor owns one open descriptor of a file the tool (or the viewer)
// writes or reads, and closes it when it goes away unless close() already did,
// so a write error found at close can still be reported.

#include <unistd.h>

#include <utility>

namespace OstrelScan {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] int get() const noexcept { return fd_; }

  /// Closes now; returns close's result, errno set on failure.
  [[nodiscard]] int close() noexcept { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

}  // namespace OstrelScan
