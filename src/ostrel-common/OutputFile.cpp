#include "OutputFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

#include "OstrelCore/FileDescriptor.h"
#include "OstrelCore/NcduExportWriter.h"

namespace OstrelCommon {

using OstrelCore::FileDescriptor;

namespace {

// A name for a temporary file that no other writer picks: this process, a
// counter for the calls of this process, and random bits against a stale file
// of an earlier process with the same id.
std::string temporaryName() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char name[96];
  std::snprintf(name, sizeof name, ".ostrel-new-%ld-%llu-%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(counter.fetch_add(1, std::memory_order_relaxed)),
                static_cast<unsigned long long>(random));
  return name;
}

// Opens `file` for writing in place, lets `write` fill it and closes it,
// turning every failure into an OutputError naming the file.
void writeInPlace(const std::string& file, const std::function<void(int fd)>& write) {
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.isOpen()) throw OutputError(file, errno);
  write(fd.get());
  // Some file systems report a failed write only when the file is closed.
  if (fd.close() != 0 && errno != EINTR) throw OutputError(file, errno);
}

// The folder part of `file`, with its slash: a temporary file must lie in the
// target's folder, since rename(2) replaces a file in one step only within one
// file system.
std::string folderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// Lets `write` fill a new temporary file beside `file` and renames it over
// `file`; on any failure removes the temporary file and throws OutputError
// naming `file`.
void replaceWith(const std::string& file, const std::function<void(int fd)>& write) {
  const std::string folder = folderOf(file);
  for (int attempt = 0;; ++attempt) {
    const std::string temporary = folder + temporaryName();
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.isOpen()) {
      if (errno == EEXIST && attempt < 4) continue;
      throw OutputError(file, errno);
    }
    try {
      write(fd.get());
      if (fd.close() != 0 && errno != EINTR) throw OutputError(file, errno);
      if (::rename(temporary.c_str(), file.c_str()) != 0) throw OutputError(file, errno);
    } catch (const OutputError& e) {
      ::unlink(temporary.c_str());
      throw OutputError(file, e.errorNumber());
    } catch (...) {
      ::unlink(temporary.c_str());
      throw;
    }
    return;
  }
}

}  // namespace

OutputError::OutputError(std::string target, int errorNumber)
    : target_(std::move(target)),
      errorNumber_(errorNumber),
      message_("cannot write " + target_ + ": " + std::strerror(errorNumber)) {}

OutputError::OutputError(std::string target, std::string_view reason)
    : target_(std::move(target)), errorNumber_(0), message_("cannot write " + target_ + ": ") {
  message_ += reason;
}

void writeAll(int fd, std::string_view bytes, const std::string& target) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw OutputError(target, errno);
    }
    // write(2) returns 0 for a non-empty buffer only when nothing can be
    // written at all; don't spin on it.
    if (written == 0) throw OutputError(target, EIO);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void writeLine(int fd, std::string_view line) noexcept {
  // The line and its newline go out together, with nothing allocated: this
  // also reports running out of memory.
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>("\n"), 1}};
  iovec* part = parts;
  int count = 2;
  while (count > 0) {
    const ssize_t written = ::writev(fd, part, count);
    if (written < 0 && errno == EINTR) continue;
    // Standard error itself is gone: the exit status still tells the outcome.
    if (written <= 0) return;
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= part->iov_len) {
      left -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + left;
      part->iov_len -= left;
    }
  }
}

void writeTextFile(const std::string& file, std::string_view text) {
  writeInPlace(file, [&](int fd) { writeAll(fd, text, file); });
}

void writeTreeJSON(const std::string& file, const OstrelCore::ScanTree& tree) {
  if (const std::size_t depth = OstrelCore::depthBelow(tree.root); depth > OstrelCore::kMaxTreeDepth) {
    throw OutputError(file, "the tree is " + std::to_string(depth) + " folders deep, and a saved tree holds at most " +
                                std::to_string(OstrelCore::kMaxTreeDepth));
  }
  writeInPlace(file, [&](int fd) {
    OstrelCore::encodeJSON(tree, [&](std::string_view chunk) { writeAll(fd, chunk, file); });
  });
}

void writeExport(const std::string& file, const OstrelCore::ScanTree& tree) {
  const auto exportTo = [&tree](int fd, const std::string& target) {
    OstrelCore::NcduExportWriter::write(tree, static_cast<std::int64_t>(std::time(nullptr)),
                                        [&](std::string_view piece) { writeAll(fd, piece, target); });
  };
  if (file == "-") {
    exportTo(STDOUT_FILENO, "standard output");
    return;
  }
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    // A device or a pipe cannot be replaced (and /dev/null must not be).
    writeInPlace(file, [&](int fd) { exportTo(fd, file); });
    return;
  }
  replaceWith(file, [&](int fd) { exportTo(fd, file); });
}

bool replaceFile(const std::string& file, std::string_view bytes) noexcept {
  try {
    // The temporary file must lie in the target's directory: rename(2)
    // replaces a file in one step only within one file system.
    const std::size_t slash = file.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);

    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::string temporary = directory + temporaryName();
      FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (!fd.isOpen()) {
        if (errno == EEXIST) continue;
        return false;
      }
      bool written = true;
      try {
        writeAll(fd.get(), bytes, temporary);
      } catch (const OutputError&) {
        written = false;
      }
      written = fd.close() == 0 && written;
      if (written && ::rename(temporary.c_str(), file.c_str()) == 0) return true;
      ::unlink(temporary.c_str());
      return false;
    }
    return false;
  } catch (...) {
    // Out of memory while building a name: this replacement is skipped.
    return false;
  }
}

}  // namespace OstrelCommon
