// Makes the tree of bench/hostile.sh: one folder that holds ENTRIES entries
// (default 1,000,000) directly. Most are empty files; every 16th file gets
// 4–12 KiB allocated through fallocate (no data written); every 200th entry is
// a subfolder holding one such file, every 200th a symbolic link, every 500th
// a hard link to an earlier file of the folder; every 1000th name carries a
// control character or a byte that is not UTF-8. The same count always gives
// the same tree. DIR must not exist.
//
//   make-hostile-tree ENTRIES DIR

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "make-hostile-tree: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void makeFile(const std::string& path, long size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) die("open " + path);
  if (size > 0 && ::fallocate(fd, 0, 0, size) != 0) die("fallocate " + path);
  ::close(fd);
}

std::string nameOf(long i) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "e%07ld", i);
  std::string name = buffer;
  if (i % 1000 == 7) name += i % 2000 == 7 ? "\n\x01" : "\xff\xfe";
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-hostile-tree ENTRIES DIR\n");
    return 2;
  }
  const long entries = std::strtol(argv[1], nullptr, 10);
  const std::string root = argv[2];
  if (::mkdir(root.c_str(), 0755) != 0) die("mkdir " + root);
  long files = 0, folders = 0, links = 0, hardLinks = 0;
  for (long i = 0; i < entries; ++i) {
    const std::string path = root + "/" + nameOf(i);
    if (i % 200 == 100) {
      if (::mkdir(path.c_str(), 0755) != 0) die("mkdir " + path);
      makeFile(path + "/inside", 4096);
      ++folders;
      ++files;
    } else if (i % 200 == 150) {
      if (::symlink(nameOf(i - 1).c_str(), path.c_str()) != 0) die("symlink " + path);
      ++links;
    } else if (i % 500 == 250) {
      if (::link((root + "/" + nameOf(i - 3)).c_str(), path.c_str()) != 0) die("link " + path);
      ++hardLinks;
    } else {
      makeFile(path, i % 16 == 0 ? 4096 * (1 + i / 16 % 3) : 0);
      ++files;
    }
  }
  std::printf("%ld entries: %ld files, %ld folders, %ld symbolic links, %ld further hard links\n", entries,
              files, folders, links, hardLinks);
  return 0;
}
