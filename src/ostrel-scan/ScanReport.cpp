#include "ScanReport.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "FileDescriptor.h"
#include "OstrelCore/ByteFormatting.h"
#include "OstrelCore/JSONWriter.h"

namespace OstrelScan {

using OstrelCore::JSONWriter;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;

namespace {

constexpr std::size_t kSizeFieldWidth = 10;

// Code points in UTF-8 text: every byte that does not continue a sequence.
std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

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
  std::snprintf(name, sizeof name, ".ostrel-progress-%ld-%llu-%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(counter.fetch_add(1, std::memory_order_relaxed)),
                static_cast<unsigned long long>(random));
  return name;
}

}  // namespace

OutputError::OutputError(std::string target, int errorNumber)
    : target_(std::move(target)),
      errorNumber_(errorNumber),
      message_("cannot write " + target_ + ": " + std::strerror(errorNumber)) {}

std::string textReport(std::string_view rootPath, const ScanTree& tree, double elapsed, std::int64_t top) {
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.2f", elapsed);
  std::string out = "Ostrel: ";
  out.append(rootPath);
  out += " — ";
  out += OstrelCore::ByteFormatting::human(tree.result.totalBytes);
  out += ", " + std::to_string(tree.result.stats.files) + " файлов, " + seconds + " с\n";

  for (const ScanNode& child : tree.root.topChildren(top)) {
    std::string size = OstrelCore::ByteFormatting::human(child.size());
    std::size_t width = characterCount(size);
    out += "  ";
    if (width < kSizeFieldWidth) out.append(kSizeFieldWidth - width, ' ');
    out += size;
    out += "  ";
    out += child.name();
    out += '\n';
  }
  return out;
}

std::string jsonReport(std::string_view rootPath, const ScanTree& tree, double elapsed, std::int64_t top) {
  JSONWriter writer(JSONWriter::Style::pretty);
  writer.beginObject();
  writer.key("bytes");
  writer.integer(tree.result.totalBytes);
  writer.key("children");
  writer.beginArray();
  for (const ScanNode& child : tree.root.topChildren(top)) {
    writer.beginObject();
    writer.key("bytes");
    writer.integer(child.size());
    writer.key("name");
    writer.string(child.name());
    writer.endObject();
  }
  writer.endArray();
  writer.key("elapsed");
  writer.number(elapsed);
  writer.key("files");
  writer.integer(tree.result.stats.files);
  writer.key("path");
  writer.string(rootPath);
  writer.endObject();
  std::string out = writer.take();
  out.push_back('\n');
  return out;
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

void writeTreeJSON(const std::string& file, const ScanTree& tree) {
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw OutputError(file, errno);
  OstrelCore::encodeJSON(tree, [&](std::string_view chunk) { writeAll(fd.get(), chunk, file); });
  if (fd.close() != 0 && errno != EINTR) throw OutputError(file, errno);
}

std::string progressDocument(const OstrelCore::ScanProgress& progress) {
  JSONWriter writer;
  writer.beginObject();
  writer.key("files");
  writer.integer(progress.files);
  writer.key("bytes");
  writer.integer(progress.bytes);
  writer.endObject();
  return writer.take();
}

bool writeProgressFile(const std::string& file, const OstrelCore::ScanProgress& progress) noexcept {
  try {
    const std::string document = progressDocument(progress);
    // The temporary file must lie in the target's directory: rename(2)
    // replaces a file in one step only within one file system.
    const std::size_t slash = file.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);

    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::string temporary = directory + temporaryName();
      FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd.get() < 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      bool written = true;
      try {
        writeAll(fd.get(), document, temporary);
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
    // Out of memory while building a name or the document: skip this report.
    return false;
  }
}

}  // namespace OstrelScan
