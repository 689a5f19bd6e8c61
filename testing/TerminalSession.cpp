/*
 * Runs a program on a pseudo-terminal made by forkpty and feeds everything it writes into a
 * libvterm emulator, so tests read the screen a person would see. The constructor starts the child
 * and the emulator. send writes keys to the master side. pump reads one chunk of output into the
 * emulator and returns the emulator's answers to the program. waitFor alternates screen checks
 * with pump. wait reaps the child while still pumping. master_, child_ and terminal_ are shared by
 * every member, and the destructor kills and reaps the child only while child_ is still positive.
 */
#include "TerminalSession.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace OstrelTesting {

TerminalSession::TerminalSession(const std::vector<std::string>& argv, int rows, int columns,
                               const std::vector<std::string>& environment)
    : rows_(rows), columns_(columns) {
  if (argv.empty()) throw std::runtime_error("TerminalSession: no program");
  winsize size{};
  // The window size fields are unsigned short, so rows and columns are narrowed here.
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // Built before the fork: the child may only call async-signal-safe functions.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> settings = {"TERM=xterm-256color"};
  settings.insert(settings.end(), environment.begin(), environment.end());

  child_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) throw std::runtime_error("TerminalSession: forkpty failed");
  if (child_ == 0) {
    for (const std::string& s : settings) ::putenv(const_cast<char*>(s.c_str()));
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  terminal_ = vterm_new(rows, columns);
  vterm_set_utf8(terminal_, 1);
  vterm_screen_reset(vterm_obtain_screen(terminal_), 1);
}

TerminalSession::~TerminalSession() {
  // wait() sets child_ to -1 after reaping, so a program already waited for is neither killed nor
  // reaped twice.
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (terminal_ != nullptr) vterm_free(terminal_);
}

void TerminalSession::send(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = ::write(master_, keys.data(), keys.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("TerminalSession: cannot write to the terminal");
    }
    // A short write leaves the rest of keys, and the loop writes it again until nothing is left.
    keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool TerminalSession::pump(std::chrono::milliseconds timeout) {
  pollfd descriptor{master_, POLLIN, 0};
  const int ready = ::poll(&descriptor, 1, static_cast<int>(timeout.count()));
  // A timeout (0) means the program may still write, so it counts as success; a poll error
  // (negative) counts as the end.
  if (ready <= 0) return ready == 0;
  char buffer[4096];
  const ssize_t got = ::read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;  // EIO once the program has closed the terminal
  vterm_input_write(terminal_, buffer, static_cast<std::size_t>(got));
  // Answers to queries (cursor position, device attributes) go back to the program.
  char answer[256];
  // Replies are drained in chunks of up to 256 bytes until the emulator has none left, before
  // control goes back to the caller.
  for (std::size_t n; (n = vterm_output_read(terminal_, answer, sizeof answer)) > 0;) send({answer, n});
  return true;
}

bool TerminalSession::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (screen().find(text) != std::string::npos) return true;
    // Each pump waits at most 100 ms, so the deadline is checked often. For example, a 250 ms
    // timeout with a silent program pumps for 100, 100 and then 50 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // pump returning false means no more output can come, so the screen as it stands decides the
    // answer.
    if (!pump(std::min(left, std::chrono::milliseconds(100)))) return screen().find(text) != std::string::npos;
  }
}

std::string TerminalSession::screen() const {
  const VTermScreen* screen = vterm_obtain_screen(terminal_);
  std::string text;
  // Each cell may need up to four UTF-8 bytes, plus one spare; 80 columns give a 321-byte buffer.
  std::vector<char> row(static_cast<std::size_t>(columns_) * 4 + 1);
  for (int r = 0; r < rows_; ++r) {
    // The rectangle spans exactly row r, all columns.
    const VTermRect rect{r, r + 1, 0, columns_};
    const std::size_t length = vterm_screen_get_text(screen, row.data(), row.size(), rect);
    std::string line(row.data(), length);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (r > 0) text.push_back('\n');
    text += line;
  }
  return text;
}

int TerminalSession::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child_, &status, WNOHANG);
    if (done == child_) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
      break;
    }
    pump(std::chrono::milliseconds(20));  // keep draining, so the program never blocks on output
  }
  // Marks the child as reaped so the destructor leaves it alone.
  child_ = -1;
  // A normal exit gives its code; a death by signal gives 128 plus the signal, for example 137 for
  // SIGKILL.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace OstrelTesting
