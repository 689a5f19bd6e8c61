#pragma once

// Runs a program to its end for end-to-end tests: standard input from a file
// (or empty), standard output and error into memory files so that nothing
// blocks however much it writes, optionally as user and group 65534.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "UnprivilegedCopy.h"

namespace OstrelTesting {

struct ProgramRun {
  std::vector<std::string> args;   ///< args[0] is the program's path, or a name looked up in PATH
  std::string standardInput = {};  ///< a file; empty: /dev/null
  bool unprivileged = false;
  std::vector<int> ignoredSignals = {};  ///< started with these ignored, as a shell script may start it
  rlim_t addressSpace = 0;               ///< a limit of its address space in bytes (RLIMIT_AS); 0: none
};

struct ProgramOutcome {
  int status = -1;  ///< the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

inline std::string contentOfDescriptor(int fd) {
  std::string text;
  char buffer[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

/// Starts the program; `started` (if given) runs in the parent with the child's
/// pid before the wait, for tests that send it signals.
template <typename Started>
ProgramOutcome runProgram(const ProgramRun& run, Started started) {
  const int out = ::memfd_create("stdout", MFD_CLOEXEC);
  const int err = ::memfd_create("stderr", MFD_CLOEXEC);
  if (out < 0 || err < 0) throw std::runtime_error("cannot make output files");
  std::vector<std::string> strings = run.args;
  if (run.unprivileged && !strings.empty()) strings[0] = copyForUnprivileged(strings[0]);
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  if (run.unprivileged) environment = environmentForUnprivileged(std::move(environment));
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string input = run.standardInput.empty() ? "/dev/null" : run.standardInput;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int in = ::open(input.c_str(), O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(120);
    if (run.unprivileged && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(122);
    }
    for (const int ignored : run.ignoredSignals) ::signal(ignored, SIG_IGN);
    const rlimit limit{run.addressSpace, run.addressSpace};
    if (run.addressSpace != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(124);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(123);
  }
  started(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramOutcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                         contentOfDescriptor(out), contentOfDescriptor(err)};
  ::close(out);
  ::close(err);
  return outcome;
}

inline ProgramOutcome runProgram(const ProgramRun& run) {
  return runProgram(run, [](pid_t) {});
}

}  // namespace OstrelTesting
