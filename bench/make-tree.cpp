// Makes the benchmark trees: deterministic directory trees of a named shape,
// with file sizes allocated through fallocate so that allocated sizes are real
// without writing data.
//
//   make-tree SHAPE DIR
//
// Shapes:
//   wide       about 1,000,000 files in about 60,000 folders, depth up to 8, sizes 0–16 KiB
//   skewed     the same, with 95% of it under one top-level folder
//   hardlinks  about 200,000 files with 2–5 links each, spread across top-level folders
//   deep       a chain of 1,500 folders, a few files at each level
//   small      about 50,000 files in about 3,000 folders
//   flat       one folder "many" of 100,000 files, beside a few small folders
//   wide8      wide at eight times the scale: 8,000,000 files under 128 top-level
//              folders. Only one file in six gets its space allocated; the others
//              are sparse files of the same length, so the tree takes about 16 GB
//              rather than 84 GB. A scan reads an inode either way. The top-level
//              folders are made by 8 processes at once, each with a generator of
//              its own per folder.
//
// The same shape always gives the same names, sizes and links. DIR must not exist.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "make-tree: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::uint64_t foldersMade = 0;

void makeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) {
    ++foldersMade;
  } else if (errno != EEXIST) {
    die("mkdir " + path);
  }
}

// One file in `sparseRatio` (1: every file) gets `size` bytes allocated; the
// others only get the length.
std::uint64_t sparseRatio = 1;

void makeFile(const std::string& path, std::uint64_t size, Random& rng) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) die("open " + path);
  const bool allocate = sparseRatio <= 1 || rng.below(sparseRatio) == 0;
  if (size > 0 && allocate && ::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0) die("fallocate " + path);
  if (size > 0 && !allocate && ::ftruncate(fd, static_cast<off_t>(size)) != 0) die("ftruncate " + path);
  ::close(fd);
}

void makeFile(const std::string& path, std::uint64_t size) {
  Random unused{0};
  makeFile(path, size, unused);
}

struct Counts {
  std::uint64_t files = 0;
};

// A random tree below `path`: `files` files spread over folders of 12–56
// entries, branching until `depth` levels or the budget is spent.
void grow(const std::string& path, std::uint64_t files, int depth, Random& rng, Counts& counts) {
  makeDir(path);
  std::uint64_t here = depth <= 1 || files <= 56 ? files : std::min<std::uint64_t>(files, 12 + rng.below(24));
  for (std::uint64_t i = 0; i < here; ++i) {
    const std::uint64_t size = rng.below(16 * 1024 + 1);
    makeFile(path + "/file" + std::to_string(i) + ".dat", size, rng);
    ++counts.files;
  }
  std::uint64_t rest = files - here;
  if (rest == 0) return;
  std::uint64_t branches = std::min<std::uint64_t>(rest, 2 + rng.below(13));
  for (std::uint64_t b = 0; b < branches; ++b) {
    std::uint64_t share = b + 1 == branches ? rest : rest / (branches - b);
    rest -= share;
    grow(path + "/dir" + std::to_string(b), share, depth - 1, rng, counts);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-tree wide|wide8|skewed|hardlinks|deep|small|flat DIR\n");
    return 2;
  }
  std::string shape = argv[1];
  std::string root = argv[2];
  Random rng{0x05EED5EEDULL};
  Counts counts;
  makeDir(root);
  if (shape == "wide" || shape == "small") {
    std::uint64_t total = shape == "wide" ? 1'000'000 : 50'000;
    for (int top = 0; top < 16; ++top) grow(root + "/top" + std::to_string(top), total / 16, 8, rng, counts);
  } else if (shape == "wide8") {
    // 8 processes, each making every 8th top-level folder; a folder's content
    // depends only on its own seed, so the tree is the same however they interleave.
    constexpr int kTops = 128;
    constexpr int kProcesses = 8;
    sparseRatio = 6;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = ::fork();
      if (pid < 0) die("fork");
      if (pid == 0) {
        for (int top = p; top < kTops; top += kProcesses) {
          Random own{0x05EED5EEDULL + static_cast<std::uint64_t>(top) * 0x100000001B3ULL};
          grow(root + "/top" + std::to_string(top), 8'000'000 / kTops, 8, own, counts);
        }
        std::printf("%llu %llu\n", static_cast<unsigned long long>(counts.files),
                    static_cast<unsigned long long>(foldersMade));
        std::fflush(stdout);
        ::_exit(0);
      }
      children.push_back(pid);
    }
    bool failed = false;
    for (pid_t pid : children) {
      int status = 0;
      if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
    }
    if (failed) {
      std::fprintf(stderr, "make-tree: a process making %s failed\n", shape.c_str());
      return 1;
    }
    std::printf(
        "%s: 8000000 files in 128 top-level folders (each process printed its files and folders above)\n",
        shape.c_str());
    return 0;
  } else if (shape == "skewed") {
    grow(root + "/big", 950'000, 8, rng, counts);
    for (int top = 0; top < 15; ++top) grow(root + "/top" + std::to_string(top), 50'000 / 15, 8, rng, counts);
  } else if (shape == "hardlinks") {
    for (int top = 0; top < 16; ++top) makeDir(root + "/top" + std::to_string(top));
    for (std::uint64_t i = 0; i < 200'000; ++i) {
      std::string dir = root + "/top" + std::to_string(i % 16) + "/d" + std::to_string(i / 16 / 100);
      makeDir(dir);
      std::string first = dir + "/f" + std::to_string(i);
      makeFile(first, rng.below(16 * 1024 + 1));
      ++counts.files;
      std::uint64_t links = 1 + rng.below(4);
      for (std::uint64_t l = 0; l < links; ++l) {
        std::string other = root + "/top" + std::to_string(rng.below(16)) + "/links" + std::to_string(i / 1000);
        makeDir(other);
        if (::link(first.c_str(), (other + "/l" + std::to_string(i) + "-" + std::to_string(l)).c_str()) != 0) {
          die("link " + first);
        }
      }
    }
  } else if (shape == "deep") {
    std::string dir = root;
    for (int level = 0; level < 1500; ++level) {
      // Relative steps keep every call short of PATH_MAX however deep the chain gets.
      if (::chdir(dir.c_str()) != 0) die("chdir " + dir);
      makeDir("d");
      for (int f = 0; f < 3; ++f) makeFile("f" + std::to_string(f), rng.below(16 * 1024 + 1));
      counts.files += 3;
      dir = "d";
    }
  } else if (shape == "flat") {
    makeDir(root + "/many");
    for (int i = 0; i < 100'000; ++i) {
      makeFile(root + "/many/entry" + std::to_string(i), rng.below(64 * 1024 + 1));
      ++counts.files;
    }
    grow(root + "/few", 500, 3, rng, counts);
  } else {
    std::fprintf(stderr, "make-tree: unknown shape %s\n", shape.c_str());
    return 2;
  }
  std::printf("%s: %llu files, %llu folders\n", shape.c_str(), static_cast<unsigned long long>(counts.files),
              static_cast<unsigned long long>(foldersMade));
  return 0;
}
