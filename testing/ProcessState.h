#pragma once

// What /proc tells about a running program, for end-to-end tests that must
// act at a given moment of its run, and a way to hold it still meanwhile.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace OstrelTesting {

// A line of /proc/PID/status ("Threads:", "SigCgt:"), without its name.
inline std::string statusLine(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name, 0) == 0) return line.substr(name.size());
  }
  return {};
}

// Whether process `pid` holds a descriptor of `folder` or of something in it.
inline bool opensBelow(pid_t pid, const std::string& folder) {
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target == folder || target.rfind(folder + "/", 0) == 0) return true;
  }
  return false;
}

// Whether child process `pid` of this process has ended (a zombie not yet
// reaped, or reaped already), asked of the kernel without reaping it.
inline bool hasEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
  return errno == ECHILD;
}

// Whether process `pid`, a child of this process or not, has exited (a
// zombie, or gone), as /proc tells without reaping it.
inline bool hasExited(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
         line[close + 2] == 'X';
}

// Stops process `pid` (a child of this process or not) and waits, up to ten
// seconds, until every thread of it has stopped; false if it ended first or
// did not stop in time.
inline bool freeze(pid_t pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (hasExited(pid)) return false;
    bool allStopped = true;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t close = line.rfind(')');
      if (close != std::string::npos && line.substr(close + 2, 1) != "T") allStopped = false;
    }
    if (allStopped && !error) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// Sends SIGINT to process `pid` while it is held still in the middle of its
// scan of `folder` (a descriptor of the tree open, and, unless `ignored`,
// its handler of SIGINT in place), so that the signal cannot come after the
// scan however fast the scan or slow this test. It is left alone until it
// has opened the tree: a program stopped while a sanitizer's runtime starts
// may not start at all. False if it ended first.
inline bool interruptDuringScan(pid_t pid, const std::string& folder, bool ignored) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!opensBelow(pid, folder)) {
    if (hasEnded(pid) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  while (std::chrono::steady_clock::now() < deadline) {
    if (!freeze(pid)) return false;
    const std::string caught = statusLine(pid, "SigCgt:");
    const bool handled = !caught.empty() && (std::stoull(caught, nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
    const bool ready = opensBelow(pid, folder) && (ignored || handled);
    if (ready) ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    if (ready) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

}  // namespace OstrelTesting
