/*
 * Builds real directory trees for tests and runs pieces of tests in forked children. TempTree
 * keeps one temporary root and creates files, links and folders below it. On destruction it
 * restores folder permissions and removes everything. runInChild is the shared fork step: a
 * preparation runs first, then the body, whose string comes back through a pipe; runUnprivileged,
 * runAsUser, runForked and runInPrivateMountNamespace differ only in that preparation. census
 * walks a tree by moving the working directory, and failures are thrown from errno by fail.
 */
#include "TempTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace OstrelTesting {
namespace fs = std::filesystem;

namespace {

// Reads errno at the moment it is called, so no call that may change errno may come between the
// failing call and fail.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void makeParents(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) throw std::system_error(ec, "create_directories " + parent.string());
}

// Makes every folder below `root` searchable and writable again so removal works.
void makeRemovable(const std::string& root) {
  // Errors only end the walk early; whatever stays unremovable is left to remove_all and the rm
  // fallback.
  std::error_code ec;
  ::chmod(root.c_str(), 0755);
  // The root is made searchable before the iterator opens it; each folder is chmodded while it is
  // the current entry, before increment descends into it.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows symbolic links, so links are excluded; otherwise chmod could change a
    // folder outside the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
}

}  // namespace

TempTree::TempTree() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X in place, so pattern
  // becomes the new folder's path.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  root_ = pattern;
  // mkdtemp creates the folder as 0700; 0755 lets a child running as another user enter it.
  if (::chmod(root_.c_str(), 0755) != 0) fail("chmod " + root_);
}

TempTree::~TempTree() {
  // Restore permissions first: a folder without search permission cannot be
  // emptied, except by root. Each folder is made searchable before the walk enters it.
  if (::geteuid() != 0) makeRemovable(root_);
  std::error_code ec;
  fs::remove_all(root_, ec);
  // Nothing is thrown from the destructor; the exit status of rm is ignored as well.
  if (ec) {
    // Trees deeper than PATH_MAX defeat remove_all; rm walks them relative to each folder.
    pid_t pid = 0;
    const char* argv[] = {"rm", "-rf", "--", root_.c_str(), nullptr};
    if (::posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }
}

// Holds one folder descriptor at a time: each new folder is opened through its parent, then the
// parent is closed. For name "d" and levels 3 the result is root/d/d/d, each level holding f;
// levels of 0 or less create nothing and return the root.
std::string TempTree::deepChain(std::string_view name, int levels, std::size_t fileSize) {
  // Made relative to each new folder, since the full paths outgrow PATH_MAX.
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open " + root_);
  std::string path = root_;
  const std::string n(name);
  for (int level = 0; level < levels; ++level) {
    if (::mkdirat(fd, n.c_str(), 0755) != 0) fail("mkdirat " + n);
    int next = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (next < 0) fail("openat " + n);
    fd = next;
    path += "/" + n;
    int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) fail("openat f");
    std::string data(fileSize, 'x');
    // A fileSize of 0 skips the write and leaves f empty.
    if (fileSize > 0 && ::write(file, data.data(), data.size()) != static_cast<ssize_t>(data.size())) fail("write f");
    ::close(file);
  }
  ::close(fd);
  return path;
}

// No normalisation: an empty relative gives the root plus "/", and a leading slash gives a double
// slash.
std::string TempTree::path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

std::string TempTree::dir(std::string_view relative) {
  std::string p = path(relative);
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) throw std::system_error(ec, "create_directories " + p);
  ::chmod(p.c_str(), 0755);
  return p;
}

std::string TempTree::file(std::string_view relative, std::size_t size) {
  std::string p = path(relative);
  makeParents(p);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + p);
  // Writes in 64 KiB chunks of 'x' and counts down by what write accepted, so short writes are
  // continued: 150000 bytes go out as 65536, 65536 and 18928.
  std::string chunk(64 * 1024, 'x');
  while (size > 0) {
    std::size_t n = size < chunk.size() ? size : chunk.size();
    ssize_t written = ::write(fd, chunk.data(), n);
    // A write of zero bytes counts as failure, so the loop cannot spin forever.
    if (written <= 0) {
      ::close(fd);
      fail("write " + p);
    }
    size -= static_cast<std::size_t>(written);
  }
  ::close(fd);
  return p;
}

std::string TempTree::hardLink(std::string_view target, std::string_view relative) {
  std::string p = path(relative);
  makeParents(p);
  // Both names are resolved under the root; only the link's parents are created.
  if (::link(path(target).c_str(), p.c_str()) != 0) fail("link " + p);
  return p;
}

std::string TempTree::symlink(std::string_view target, std::string_view relative) {
  std::string p = path(relative);
  makeParents(p);
  // target is stored as given, so a relative target resolves from the link's folder, not from the
  // root.
  if (::symlink(std::string(target).c_str(), p.c_str()) != 0) fail("symlink " + p);
  return p;
}

void TempTree::chmod(std::string_view relative, mode_t mode) {
  std::string p = path(relative);
  if (::chmod(p.c_str(), mode) != 0) fail("chmod " + p);
}

std::int64_t allocatedSize(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) fail("lstat " + path);
  // lstat reports a symbolic link itself, not its target; st_blocks counts 512-byte units, so 8
  // blocks give 4096.
  return static_cast<std::int64_t>(st.st_blocks) * 512;
}

namespace {

// Forks, runs `prepare` then `body` in the child, and hands back what the body
// returned. The child's exit status 20 means `prepare` was refused.
std::optional<std::string> runInChild(const std::function<int()>& prepare,
                                      const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::close(fds[0]);
    // A nonzero prepare status skips the body and becomes the child's exit status.
    int status = prepare();
    if (status == 0) {
      try {
        std::string out = body();
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
          ssize_t n = ::write(fds[1], p, left);
          if (n <= 0) {
            // Exit codes 14 (pipe write failed) and 15 (body threw) make the parent throw; no
            // exception may leave the child, where it would unwind the forked copy of the caller's
            // frames.
            status = 14;
            break;
          }
          p += n;
          left -= static_cast<std::size_t>(n);
        }
      } catch (...) {
        status = 15;
      }
    }
    ::_exit(status);
  }
  ::close(fds[1]);
  // The parent closed its write end first and reads to end of file before waiting, so it sees EOF
  // once the child exits and the child never blocks on a full pipe.
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Only status 20, from prepare, means refused; every other nonzero status or a signal throws.
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 20) return std::nullopt;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    throw std::runtime_error("test child failed with status " + std::to_string(wstatus));
  }
  return out;
}

}  // namespace

std::string runUnprivileged(const std::function<std::string()>& body) { return runAsUser(65534, body); }

std::string runAsUser(uid_t id, const std::function<std::string()>& body) {
  auto drop = [id] {
    // EPERM from setgroups is tolerated; setresgid, setresuid and the geteuid check still decide,
    // and a failure exits with 10 to 13, which runInChild reports by throwing.
    if (::setgroups(0, nullptr) != 0 && errno != EPERM) return 10;
    if (::setresgid(id, id, id) != 0) return 11;
    if (::setresuid(id, id, id) != 0) return 12;
    if (::geteuid() != id) return 13;
    return 0;
  };
  std::optional<std::string> out = runInChild(drop, body);
  if (!out) throw std::runtime_error("could not drop privileges");
  return *out;
}

std::string runForked(const std::function<std::string()>& body) {
  return *runInChild([] { return 0; }, body);
}

namespace {

// The walk of census(): the working directory is the folder at `path`.
struct Census {
  // Totals per folder path, stored as each folder's walk finishes, so subfolders are stored before
  // their parent.
  std::map<std::string, FolderTotals> folders;
  // Shared by the whole walk: a file whose device and inode were already seen adds nothing, so
  // hard links count once, in the first folder met.
  std::set<std::pair<dev_t, ino_t>> seen;

  // Lists the current folder completely and closes it before descending, so only one directory
  // stream is open at a time; recursion depth equals tree depth.
  FolderTotals walk(const std::string& path) {
    DIR* dir = ::opendir(".");
    if (dir == nullptr) fail("opendir " + path);
    // folders starts at 1 to count this folder itself.
    FolderTotals totals{.bytes = 0, .files = 0, .folders = 1};
    std::vector<std::string> subfolders;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // closedir may change errno, so the fstatat error is saved and restored for fail.
        const int error = errno;
        ::closedir(dir);
        errno = error;
        fail("fstatat " + path + "/" + name);
      }
      // fstatat does not follow links, so symbolic links and other non-regular, non-folder entries
      // are neither counted nor entered.
      if (S_ISREG(st.st_mode) && seen.insert({st.st_dev, st.st_ino}).second) {
        totals.bytes += static_cast<std::int64_t>(st.st_blocks) * 512;
        totals.files += 1;
      } else if (S_ISDIR(st.st_mode)) {
        subfolders.push_back(name);
      }
    }
    ::closedir(dir);
    for (const std::string& name : subfolders) {
      if (::chdir(name.c_str()) != 0) fail("chdir " + path + "/" + name);
      const FolderTotals sub = walk(path + "/" + name);
      // Each chdir into a subfolder is paired with chdir .. so the working directory is back at
      // path for the next name.
      if (::chdir("..") != 0) fail("chdir .. from " + path + "/" + name);
      totals.bytes += sub.bytes;
      totals.files += sub.files;
      totals.folders += sub.folders;
    }
    folders[path] = totals;
    return totals;
  }
};

}  // namespace

std::map<std::string, FolderTotals> census(const std::string& root) {
  // O_PATH is enough for fchdir, so the original working directory can be restored after an error
  // deep in the walk.
  const int home = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (home < 0) fail("open .");
  Census c;
  std::exception_ptr error;
  try {
    if (::chdir(root.c_str()) != 0) fail("chdir " + root);
    c.walk(root);
  } catch (...) {
    error = std::current_exception();
  }
  // The working directory is restored before a walk error is rethrown; a walk error takes
  // precedence over a failed fchdir.
  const int back = ::fchdir(home);
  ::close(home);
  if (error) std::rethrow_exception(error);
  if (back != 0) fail("fchdir back");
  return std::move(c.folders);
}

std::optional<std::string> runInPrivateMountNamespace(const std::function<std::string()>& body) {
  // Runs only in the child, so the parent keeps its namespace; both failures return 20, which
  // runInChild turns into an empty value.
  auto isolate = [] {
    if (::unshare(CLONE_NEWNS) != 0) return 20;
    // Keep every change in this namespace: nothing propagates back to the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 20;
    return 0;
  };
  return runInChild(isolate, body);
}

void bindMount(const std::string& source, const std::string& target) {
  // Without MS_REC, mounts below source are not carried over to target.
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) fail("bind " + source);
}

}  // namespace OstrelTesting
