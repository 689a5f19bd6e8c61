/*
 * Tests how directories are judged for skipping during a scan. A table of path, root and options
 * cases checks `detail::isSkippedPath`. Real descriptors for /proc, a temporary tree and /dev
 * check `detail::queryFileSystem`, with /dev's expected answer read from /proc/mounts. A final
 * test mounts proc and tmpfs inside a private mount namespace and compares
 * `ScanRules::skipsDirectory` with and without a shared `FileSystemMemo`.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "OstrelCore/ScanRules.h"
#include "SkipRules.h"
#include "TempTree.h"

namespace OstrelCore {
namespace {

using OstrelTesting::TempTree;

TEST(SkipRules, PathTests) {
  const ScanOptions noCloud{.crossMountPoints = true, .includeCloudStorage = false};
  const ScanOptions cloud{.crossMountPoints = true, .includeCloudStorage = true};
  // Each case holds its options by reference; `noCloud` and `cloud` outlive the array, so the
  // references stay valid for the loop.
  const struct {
    const char* path;
    const char* root;
    const ScanOptions& options;
    bool skipped;
  } cases[] = {
      {"/Volumes", "/", cloud, true},
      {"/Volumes/Data", "/", cloud, true},
      {"/Volumesx", "/", cloud, false},
      {"/System/Volumes/Data", "/", cloud, true},
      {"/private/var/vm", "/", cloud, true},
      {"/dev/shm", "/", cloud, true},
      {"/dev/shm", "/dev", cloud, false},
      {"/.vol", "/", cloud, true},
      {"/Users/u/Library/Mobile Documents", "/Users", noCloud, true},
      {"/Users/u/Library/Mobile Documents/x", "/Users", noCloud, true},
      {"/Users/u/Library/CloudStorage/Drive", "/Users", noCloud, true},
      {"/Users/u/Library/CloudStorage", "/Users", noCloud, true},
      {"/Users/u/Library/CloudStorageX", "/Users", noCloud, false},
      {"/Users/u/Library/CloudStorage/Drive", "/Users", cloud, false},
  };
  for (const auto& c : cases) {
    // The message names both path and root, because the same path can have different answers under
    // different roots, as /dev/shm does.
    EXPECT_EQ(detail::isSkippedPath(c.path, c.root, c.options), c.skipped) << c.path << " under " << c.root;
  }
}

TEST(SkipRules, KernelFileSystemsAreNotScannable) {
  const auto query = [](const std::string& path) {
    struct stat st {};
    // A failed lstat or open only records a failure and goes on, so `queryFileSystem` may still be
    // reached with an unopened descriptor.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    const FileDescriptor directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(directory.isOpen()) << path;
    return detail::queryFileSystem(directory, st.st_dev);
  };
  EXPECT_EQ(query("/proc"), detail::FileSystemAnswer::notScannable);
  // A default-constructed descriptor with device 0 must come back as `failed`, not as either scan
  // answer.
  EXPECT_EQ(detail::queryFileSystem(FileDescriptor(), 0), detail::FileSystemAnswer::failed);
  TempTree t;
  EXPECT_EQ(query(t.root()), detail::FileSystemAnswer::scannable);
  // devtmpfs reports tmpfs's magic number; the mount list tells whether /dev is one.
  std::FILE* mounts = std::fopen("/proc/mounts", "re");
  ASSERT_NE(mounts, nullptr);
  char source[256], target[256], type[64];
  bool devIsDevtmpfs = false;
  // The field widths leave room for each buffer's terminator, and `%*[^\n]` discards the rest of
  // the line; the next `%s` skips the newline.
  while (std::fscanf(mounts, "%255s %255s %63s %*[^\n]", source, target, type) == 3) {
    // Later /dev entries overwrite earlier ones, so the last mount listed for /dev decides.
    if (std::string(target) == "/dev") devIsDevtmpfs = std::string(type) == "devtmpfs";
  }
  std::fclose(mounts);
  EXPECT_EQ(query("/dev") == detail::FileSystemAnswer::notScannable, devIsDevtmpfs);
}

// One memo shared by the folders of several file systems answers for each
// device what asking afresh answers, whatever the order of asking.
TEST(ScanRules, AMemoAnswersForEachDeviceAsAskingAfreshDoes) {
  TempTree t;
  for (const char* folder : {"r/local", "r/proc", "r/tmp", "r/local2"}) t.dir(folder);
  const std::string root = t.path("r");
  // The mounts made here stay inside the private namespace; the lambda returns a report naming any
  // failed step, or the folders that were answered wrongly.
  const std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&] {
    if (::mount("proc", t.path("r/proc").c_str(), "proc", 0, nullptr) != 0) return std::string("mount proc");
    if (::mount("ostrel-test", t.path("r/tmp").c_str(), "tmpfs", 0, "size=1m") != 0)
      return std::string("mount tmpfs");
    const ScanOptions options{.crossMountPoints = true, .includeCloudStorage = false};
    ScanRules::FileSystemMemo memo;
    std::string report;
    // /proc and /tmp are each asked twice, with other devices in between, so a memo that kept only
    // the last device would give itself away.
    for (const char* folder : {"r/proc", "r/local", "r/tmp", "r/proc", "r/local2", "r/tmp"}) {
      struct stat st {};
      if (::stat(t.path(folder).c_str(), &st) != 0) return std::string("stat ") + folder;
      const auto device = static_cast<std::uint64_t>(st.st_dev);
      const bool fresh = ScanRules::skipsDirectory(t.path(folder), root, device, options);
      const bool remembered = ScanRules::skipsDirectory(t.path(folder), root, device, options, memo);
      // Only the proc mount is expected to be skipped; the tmpfs mount and the two local folders
      // are not.
      const bool expected = std::string_view(folder) == "r/proc";
      if (fresh != expected || remembered != expected) report += std::string(folder) + " ";
    }
    return report;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  EXPECT_EQ(*outcome, "") << "answered wrongly for these";
}

}  // namespace
}  // namespace OstrelCore
