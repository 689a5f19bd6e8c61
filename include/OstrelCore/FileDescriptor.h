#pragma once

// FileDescriptor owns one open file descriptor and closes it when it goes
// away, so no path out of a function, thrown or returned, leaves one open. A
// closed FileDescriptor holds -1. Move-only. Not thread-safe: one owner uses
// it at a time.
//
//   FileDescriptor fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
//   if (!fd.isOpen()) throw ...;        // errno says why
//   ... write to fd.get() ...
//   if (fd.close() != 0) throw ...;      // a late write error shows here

#include <utility>

namespace OstrelCore {

class FileDescriptor {
 public:
  /// A closed descriptor.
  FileDescriptor() noexcept = default;
  /// Takes ownership of `fd`; a negative value gives a closed descriptor.
  explicit FileDescriptor(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
  /// Closes the descriptor; an error is ignored (call close() to see it).
  ~FileDescriptor() { closeQuietly(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      closeQuietly();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  [[nodiscard]] bool isOpen() const noexcept { return fd_ >= 0; }
  /// The descriptor, or -1 when closed. Ownership stays here.
  [[nodiscard]] int get() const noexcept { return fd_; }
  /// Gives up ownership: the caller closes the descriptor.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  /// Closes now and returns close(2)'s result: 0, or -1 with errno set (a
  /// write error that the file system reports only now, say). The descriptor
  /// is closed afterwards in either case and is never closed twice: close(2)
  /// is not retried on EINTR. Closing a closed descriptor returns 0.
  int close() noexcept;

 private:
  void closeQuietly() noexcept;
  int fd_ = -1;
};

}  // namespace OstrelCore
