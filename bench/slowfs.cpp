// A slow file system for benchmarks: serves SOURCE read-only at MOUNTPOINT,
// each metadata call (lookup and getattr, opendir, readdir, readlink, statfs)
// waiting a set latency first, and at most a set number of calls answered at
// once (the request slots of a network file system's client); further calls
// wait for a slot. So a scan of it is bounded by latency as on a network file
// system, not by this machine's cores. Data calls (open, read) are passed
// through at once. The kernel may keep what a lookup or getattr answered for
// --cache seconds (0: it asks again every time); a fresh mount starts empty.
// --stats writes how many calls of each kind it answered when unmounted.
//
//   ostrel-bench-slowfs [--latency-us N] [--slots N] [--cache SECONDS] [--stats FILE]
//                       SOURCE MOUNTPOINT [FUSE OPTION...]
//
// Runs until unmounted (umount MOUNTPOINT). bench/slowfs-run.sh
// mounts it in a mount namespace of its own around one command.

#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum Call { kGetattr, kReadlink, kOpendir, kReaddir, kStatfs, kCallKinds };
constexpr std::array<const char*, kCallKinds> kCallNames{"getattr", "readlink", "opendir", "readdir",
                                                         "statfs"};

struct Settings {
  std::string source;
  long latencyNs = 200'000;
  int slots = 8;
  double cacheSeconds = 0;
  std::string stats;
};

Settings settings;
std::counting_semaphore<4096>* slots = nullptr;
std::array<std::atomic<std::uint64_t>, kCallKinds> calls{};

// Holds one of the request slots for a call, from after its latency has
// passed until it has been answered.
class SlowCall {
 public:
  explicit SlowCall(Call kind) {
    calls[kind].fetch_add(1, std::memory_order_relaxed);
    slots->acquire();
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += settings.latencyNs;
    until.tv_sec += until.tv_nsec / 1'000'000'000;
    until.tv_nsec %= 1'000'000'000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }
  ~SlowCall() { slots->release(); }
  SlowCall(const SlowCall&) = delete;
  SlowCall& operator=(const SlowCall&) = delete;
};

std::string sourcePath(const char* path) { return settings.source + path; }

void* init(fuse_conn_info* connection, fuse_config* config) {
  // Attributes come with lookups only: a listing carries names, as a plain
  // READDIR does.
  connection->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS);
  config->use_ino = 1;  // the source's inode numbers: hard links stay visible
  config->entry_timeout = settings.cacheSeconds;
  config->attr_timeout = settings.cacheSeconds;
  config->negative_timeout = settings.cacheSeconds;
  return nullptr;
}

int getattr(const char* path, struct stat* st, fuse_file_info* /*file*/) {
  SlowCall call(kGetattr);
  return ::lstat(sourcePath(path).c_str(), st) == 0 ? 0 : -errno;
}

int readlink(const char* path, char* buffer, size_t size) {
  SlowCall call(kReadlink);
  if (size == 0) return -EINVAL;
  const ssize_t length = ::readlink(sourcePath(path).c_str(), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

int opendir(const char* path, fuse_file_info* file) {
  SlowCall call(kOpendir);
  DIR* dir = ::opendir(sourcePath(path).c_str());
  if (dir == nullptr) return -errno;
  file->fh = reinterpret_cast<std::uintptr_t>(dir);
  return 0;
}

// One call per reply: the kernel asks again, from the offset reached, for as
// long as the listing goes on, so a large folder costs several calls.
int readdir(const char* /*path*/, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* file,
            fuse_readdir_flags /*flags*/) {
  SlowCall call(kReaddir);
  DIR* dir = reinterpret_cast<DIR*>(file->fh);
  ::seekdir(dir, offset);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) return errno == 0 ? 0 : -errno;
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, ::telldir(dir), static_cast<fuse_fill_dir_flags>(0)) != 0) return 0;
  }
}

int releasedir(const char* /*path*/, fuse_file_info* file) {
  ::closedir(reinterpret_cast<DIR*>(file->fh));
  return 0;
}

int open(const char* path, fuse_file_info* file) {
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = ::open(sourcePath(path).c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return -errno;
  file->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int read(const char* /*path*/, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  const ssize_t got = ::pread(static_cast<int>(file->fh), buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int release(const char* /*path*/, fuse_file_info* file) {
  ::close(static_cast<int>(file->fh));
  return 0;
}

int statfs(const char* path, struct statvfs* out) {
  SlowCall call(kStatfs);
  return ::statvfs(sourcePath(path).c_str(), out) == 0 ? 0 : -errno;
}

void destroy(void* /*data*/) {
  if (settings.stats.empty()) return;
  FILE* out = std::fopen(settings.stats.c_str(), "w");
  if (out == nullptr) return;
  for (int kind = 0; kind < kCallKinds; ++kind) {
    std::fprintf(out, "%s %llu\n", kCallNames[static_cast<std::size_t>(kind)],
                 static_cast<unsigned long long>(calls[static_cast<std::size_t>(kind)].load()));
  }
  std::fclose(out);
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: ostrel-bench-slowfs [--latency-us N] [--slots N] [--cache SECONDS] [--stats FILE]\n"
      "                           SOURCE MOUNTPOINT [FUSE OPTION...]\n",
      stderr);
  std::exit(2);
}

double number(const char* text, double low, double high) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= low && value <= high)) usage();
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  for (; at + 1 < argc && std::string_view(argv[at]).starts_with("--"); at += 2) {
    const std::string_view option = argv[at];
    if (option == "--latency-us") {
      settings.latencyNs = static_cast<long>(number(argv[at + 1], 0, 1e6) * 1000);
    } else if (option == "--slots") {
      settings.slots = static_cast<int>(number(argv[at + 1], 1, 4096));
    } else if (option == "--cache") {
      settings.cacheSeconds = number(argv[at + 1], 0, 1e6);
    } else if (option == "--stats") {
      settings.stats = argv[at + 1];
    } else {
      usage();
    }
  }
  if (argc - at < 2) usage();
  char* real = ::realpath(argv[at], nullptr);
  if (real == nullptr) {
    std::perror(argv[at]);
    return 1;
  }
  settings.source = std::strcmp(real, "/") == 0 ? "" : real;
  std::free(real);
  std::counting_semaphore<4096> slotsHeld(settings.slots);
  slots = &slotsHeld;
  // Sleeps end when they are due, not up to 50 µs later: the threads that
  // answer calls inherit this.
  ::prctl(PR_SET_TIMERSLACK, 1UL);

  std::vector<char*> args{argv[0], const_cast<char*>("-o"), const_cast<char*>("ro,fsname=ostrel-slowfs")};
  for (int i = at + 2; i < argc; ++i) args.push_back(argv[i]);
  fuse_args fuseArgs = FUSE_ARGS_INIT(static_cast<int>(args.size()), args.data());
  fuse_operations operations{};
  operations.init = init;
  operations.getattr = getattr;
  operations.readlink = readlink;
  operations.opendir = opendir;
  operations.readdir = readdir;
  operations.releasedir = releasedir;
  operations.open = open;
  operations.read = read;
  operations.release = release;
  operations.statfs = statfs;
  operations.destroy = destroy;
  fuse* server = fuse_new(&fuseArgs, &operations, sizeof operations, nullptr);
  if (server == nullptr) return 1;
  if (fuse_mount(server, argv[at + 1]) != 0) {
    fuse_destroy(server);
    return 1;
  }
  fuse_set_signal_handlers(fuse_get_session(server));
  // Enough threads that every slot can be busy while more calls queue.
  fuse_loop_config* loop = fuse_loop_cfg_create();
  const auto threads = static_cast<unsigned>(settings.slots * 2 + 8);
  fuse_loop_cfg_set_max_threads(loop, threads);
  fuse_loop_cfg_set_idle_threads(loop, threads);
  const int status = fuse_loop_mt(server, loop);
  fuse_loop_cfg_destroy(loop);
  fuse_remove_signal_handlers(fuse_get_session(server));
  fuse_unmount(server);
  fuse_destroy(server);
  return status == 0 ? 0 : 1;
}
