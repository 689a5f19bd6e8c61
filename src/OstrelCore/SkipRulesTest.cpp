#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "SkipRules.h"
#include "TempTree.h"

namespace OstrelCore {
namespace {

using OstrelTesting::TempTree;

TEST(SkipRules, PathTests) {
  const ScanOptions noCloud{.crossMountPoints = true, .includeCloudStorage = false};
  const ScanOptions cloud{.crossMountPoints = true, .includeCloudStorage = true};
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
    EXPECT_EQ(detail::isSkippedPath(c.path, c.root, c.options), c.skipped) << c.path << " under " << c.root;
  }
}

TEST(SkipRules, KernelFileSystemsAreNotScannable) {
  const auto query = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    const FileDescriptor directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(directory.isOpen()) << path;
    return detail::queryFileSystem(directory, st.st_dev);
  };
  EXPECT_EQ(query("/proc"), detail::FileSystemAnswer::notScannable);
  EXPECT_EQ(detail::queryFileSystem(FileDescriptor(), 0), detail::FileSystemAnswer::failed);
  TempTree t;
  EXPECT_EQ(query(t.root()), detail::FileSystemAnswer::scannable);
  // devtmpfs reports tmpfs's magic number; the mount list tells whether /dev is one.
  std::FILE* mounts = std::fopen("/proc/mounts", "re");
  ASSERT_NE(mounts, nullptr);
  char source[256], target[256], type[64];
  bool devIsDevtmpfs = false;
  while (std::fscanf(mounts, "%255s %255s %63s %*[^\n]", source, target, type) == 3) {
    if (std::string(target) == "/dev") devIsDevtmpfs = std::string(type) == "devtmpfs";
  }
  std::fclose(mounts);
  EXPECT_EQ(query("/dev") == detail::FileSystemAnswer::notScannable, devIsDevtmpfs);
}

}  // namespace
}  // namespace OstrelCore
