#include "Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace Ostrel {
namespace {

constexpr const char* kLevelVariable = "OSTREL_LEVEL";

// The browser's environment for the shell: OSTREL_LEVEL one up, and PWD the
// folder, so the shell shows its path as scanned rather than a resolved one.
std::vector<std::string> shellEnvironment(const std::string& folder) {
  std::vector<std::string> variables;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    if (text.starts_with(std::string(kLevelVariable) + "=") || text.starts_with("PWD=")) continue;
    variables.emplace_back(text);
  }
  variables.push_back(std::string(kLevelVariable) + "=" + nextShellLevel(std::getenv(kLevelVariable)));
  variables.push_back("PWD=" + folder);
  return variables;
}

// In the child between fork and exec: only async-signal-safe calls, as the
// browser has other threads. Sends errno down `report` if exec fails.
[[noreturn]] void execShell(const char* shell, char* const* arguments, char* const* environment,
                            int directory, int input, int report) {
  // The signals the browser catches or ignores go back to their defaults.
  for (const int signalNumber :
       {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGTERM, SIGHUP, SIGWINCH, SIGCONT, SIGPIPE, SIGCHLD}) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (input >= 0) ::dup2(input, STDIN_FILENO);
  if (::fchdir(directory) == 0) ::execve(shell, arguments, environment);
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// Starts the shell and waits for it; 0, or the errno for which it could not
// start.
int startAndWait(const std::string& shell, const std::vector<std::string>& environment, int directory,
                 int input) {
  std::vector<char*> environmentPointers;
  for (const std::string& variable : environment)
    environmentPointers.push_back(const_cast<char*>(variable.c_str()));
  environmentPointers.push_back(nullptr);
  char* const arguments[] = {const_cast<char*>(shell.c_str()), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t child = ::fork();
  if (child == 0)
    execShell(shell.c_str(), arguments, environmentPointers.data(), directory, input, report[1]);
  const int forkError = errno;
  ::close(report[1]);
  int error = 0;
  if (child < 0) {
    error = forkError;
  } else {
    // Nothing comes down the pipe when exec closed it.
    ssize_t got = 0;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof error)) error = 0;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(report[0]);
  return error;
}

}  // namespace

std::string nextShellLevel(const char* current) {
  long level = 0;
  if (current != nullptr && *current != '\0') {
    char* end = nullptr;
    errno = 0;
    level = std::strtol(current, &end, 10);
    if (errno != 0 || *end != '\0' || level < 0 || level > 999999) level = 0;
  }
  return std::to_string(level + 1);
}

std::string runShell(Terminal& terminal, const std::string& folder, const Look& look) {
  const Language language = look.language;
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      return filled(say(language, {"{1} is gone: no shell opened", "{1} больше нет: оболочка не открыта"}),
                    {shown(folder, look)});
    }
    return filled(say(language, {"No shell opened in {1}: {2}", "Оболочка в {1} не открыта: {2}"}),
                  {shown(folder, look), std::strerror(error)});
  }
  const char* fromEnvironment = std::getenv("SHELL");
  const std::string shell =
      fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/bin/sh";
  const std::vector<std::string> environment = shellEnvironment(folder);
  const int input = ::isatty(STDIN_FILENO) != 0 ? -1 : terminal.inputFd();
  int error = 0;
  terminal.handOver([&] { error = startAndWait(shell, environment, directory, input); });
  ::close(directory);
  if (error != 0) {
    return filled(say(language, {"Could not start {1}: {2}", "Не удалось запустить {1}: {2}"}),
                  {shown(shell, look), std::strerror(error)});
  }
  return say(language, {"Back from the shell", "Возврат из оболочки"});
}

}  // namespace Ostrel
