#include "CommandLine.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"
#include "ScanReport.h"

namespace OstrelScan {

using OstrelCore::ScanTree;

namespace {

// Home directory of the named user, or of the current user when `user` is
// empty, from the password database.
std::optional<std::string> passwordHome(std::string_view user) {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384, '\0');
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = user.empty()
                    ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                    : ::getpwnam_r(std::string(user).c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    return std::string(found->pw_dir);
  }
}

std::optional<std::string> homeDirectory(std::string_view user) {
  if (user.empty()) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home);
  }
  return passwordHome(user);
}

// The root of a failed scan looks like this and like nothing else: the root is
// the only directory, it was denied, and its one failure names it.
bool isUnreadableRoot(const ScanTree& tree, const std::string& rootPath) {
  const OstrelCore::ScanResult& result = tree.result;
  return result.stats.directories == 1 && result.stats.denied == 1 && result.failures.size() == 1 &&
         result.failures.front().path == rootPath && tree.root.children().empty();
}

}  // namespace

std::optional<std::int64_t> parseCount(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // A negative count, "-0" included, is never a valid count.
  if (negative || value == 0) return std::nullopt;
  return value;
}

std::optional<Arguments> parseArguments(const std::vector<std::string>& args) {
  Arguments arguments;
  bool havePath = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      arguments.json = true;
    } else if (arg == "--top" || arg == "--tree-json" || arg == "--progress-file") {
      if (i + 1 == args.size()) return std::nullopt;
      const std::string& value = args[++i];
      if (arg == "--top") {
        std::optional<std::int64_t> top = parseCount(value);
        if (!top) return std::nullopt;
        arguments.top = *top;
      } else if (arg == "--tree-json") {
        arguments.treeJSON = value;
      } else {
        arguments.progressFile = value;
      }
    } else if (!havePath) {
      arguments.path = arg;
      havePath = true;
    } else {
      return std::nullopt;
    }
  }
  if (!havePath) return std::nullopt;
  arguments.path = expandTilde(arguments.path);
  return arguments;
}

std::string expandTilde(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  std::size_t slash = path.find('/');
  std::string_view user =
      path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  std::optional<std::string> home = homeDirectory(user);
  if (!home) return std::string(path);
  // "/home/me/" and "/home/me" expand alike; a home of "/" must not give "//x".
  while (home->size() > 1 && home->back() == '/') home->pop_back();
  if (*home == "/" && !rest.empty()) return std::string(rest);
  return *home + std::string(rest);
}

std::string absolutePath(std::string_view path, std::string_view currentDirectory) {
  std::string joined;
  if (path.empty() || path.front() != '/') {
    joined.assign(currentDirectory);
    joined.push_back('/');
  }
  joined.append(path);

  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  if (segments.empty()) return "/";
  std::string result;
  for (std::string_view segment : segments) {
    result.push_back('/');
    result.append(segment);
  }
  return result;
}

std::optional<std::string> absolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return absolutePath(path, "/");
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return absolutePath(path, buffer.data());
}

bool isExistingDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

OstrelCore::ScanOptions scanOptions(const Arguments& arguments) {
  return OstrelCore::ScanOptions{.crossMountPoints = arguments.path == "/", .includeCloudStorage = false};
}

void writeLine(int fd, std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  try {
    writeAll(fd, text, std::string());
  } catch (const OutputError&) {
    // Standard error itself is gone; the exit status still tells the outcome.
  }
}

int runScan(const Arguments& arguments, const std::string& rootPath,
            const OstrelCore::ScanEngine& scanner, const OstrelCore::ScanCancellationToken& token,
            int outFd, int errFd) {
  const auto started = std::chrono::steady_clock::now();
  OstrelCore::ProgressCallback progress;
  if (arguments.progressFile) {
    // Failures are ignored: the next report tries again, and the scan goes on.
    progress = [file = *arguments.progressFile](const OstrelCore::ScanProgress& snapshot) {
      (void)writeProgressFile(file, snapshot);
    };
  }

  const OstrelCore::FileURL url = OstrelCore::FileURL::directory(rootPath);
  ScanTree tree;
  try {
    tree = scanner.scanTree(url, token, progress);
  } catch (const OstrelCore::ScanError&) {
    writeLine(errFd, "cancelled");
    return kExitCancelled;
  } catch (const std::exception& e) {
    writeLine(errFd, std::string("scan failed: ") + e.what());
    return kExitScanFailed;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // A root the reader cannot list (no permission, or a symbolic link, which
  // the existence check follows and the reader does not) is an error, not an
  // empty report.
  const std::string path = url.path();
  if (isUnreadableRoot(tree, path)) {
    writeLine(errFd, "cannot read " + path + ": " + std::strerror(tree.result.failures.front().errorNumber));
    return kExitUsage;
  }

  try {
    if (arguments.treeJSON) {
      writeTreeJSON(*arguments.treeJSON, tree);
    } else {
      const std::string report = arguments.json ? jsonReport(path, tree, elapsed, arguments.top)
                                                : textReport(path, tree, elapsed, arguments.top);
      writeAll(outFd, report, "standard output");
      // Some file systems report a failed write only when the file is closed.
      if (::close(outFd) != 0 && errno != EINTR) throw OutputError("standard output", errno);
    }
  } catch (const OutputError& e) {
    writeLine(errFd, e.what());
    return kExitCannotWrite;
  }
  return kExitSuccess;
}

}  // namespace OstrelScan
