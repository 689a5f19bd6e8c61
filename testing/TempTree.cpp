#include "TempTree.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace OstrelTesting {
namespace fs = std::filesystem;

namespace {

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
  std::error_code ec;
  ::chmod(root.c_str(), 0755);
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
}

}  // namespace

TempTree::TempTree() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  root_ = pattern;
  if (::chmod(root_.c_str(), 0755) != 0) fail("chmod " + root_);
}

TempTree::~TempTree() {
  // Restore permissions first: a folder without search permission cannot be emptied.
  for (int pass = 0; pass < 3; ++pass) makeRemovable(root_);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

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
  std::string chunk(64 * 1024, 'x');
  while (size > 0) {
    std::size_t n = size < chunk.size() ? size : chunk.size();
    ssize_t written = ::write(fd, chunk.data(), n);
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
  if (::link(path(target).c_str(), p.c_str()) != 0) fail("link " + p);
  return p;
}

std::string TempTree::symlink(std::string_view target, std::string_view relative) {
  std::string p = path(relative);
  makeParents(p);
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
    int status = prepare();
    if (status == 0) {
      try {
        std::string out = body();
        const char* p = out.data();
        std::size_t left = out.size();
        while (left > 0) {
          ssize_t n = ::write(fds[1], p, left);
          if (n <= 0) {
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
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 20) return std::nullopt;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    throw std::runtime_error("test child failed with status " + std::to_string(wstatus));
  }
  return out;
}

}  // namespace

std::string runUnprivileged(const std::function<std::string()>& body) {
  auto drop = [] {
    if (::setgroups(0, nullptr) != 0 && errno != EPERM) return 10;
    if (::setresgid(65534, 65534, 65534) != 0) return 11;
    if (::setresuid(65534, 65534, 65534) != 0) return 12;
    if (::geteuid() != 65534) return 13;
    return 0;
  };
  std::optional<std::string> out = runInChild(drop, body);
  if (!out) throw std::runtime_error("could not drop privileges");
  return *out;
}

std::optional<std::string> runInPrivateMountNamespace(const std::function<std::string()>& body) {
  auto isolate = [] {
    if (::unshare(CLONE_NEWNS) != 0) return 20;
    // Keep every change in this namespace: nothing propagates back to the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 20;
    return 0;
  };
  return runInChild(isolate, body);
}

void bindMount(const std::string& source, const std::string& target) {
  if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) fail("bind " + source);
}

}  // namespace OstrelTesting
