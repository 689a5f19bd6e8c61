#pragma once

// Runs a program in a real pseudo-terminal and reads its screen through a
// terminal emulator (libvterm), as a person at the terminal would see it:
// tests send keys and wait for text to appear on the screen. The program runs
// with TERM=xterm-256color in a terminal of the given size; the emulator's
// answers to the program's queries go back to it.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;

namespace OstrelTesting {

class TerminalSession {
 public:
  /// Starts `argv` (the program is looked up in PATH) with `environment`
  /// added to the caller's. Throws std::runtime_error when it cannot start.
  TerminalSession(const std::vector<std::string>& argv, int rows = 24, int columns = 80,
                 const std::vector<std::string>& environment = {});
  ~TerminalSession();  // kills the program if it still runs
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Writes `keys` to the program's terminal, as typed.
  void send(std::string_view keys);

  /// Reads what the program writes until `text` is on the screen; false when
  /// it is not there after `timeout` or the program has ended.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  /// The screen's rows, trailing spaces removed, joined with "\n".
  [[nodiscard]] std::string screen() const;

  /// Waits for the program to end (at most `timeout`, then kills it) and
  /// returns its exit status, or 128 + the signal that ended it.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  // Feeds what the program wrote to the emulator; false at its end.
  bool pump(std::chrono::milliseconds timeout);

  int master_ = -1;
  pid_t child_ = -1;
  int rows_;
  int columns_;
  VTerm* terminal_ = nullptr;
};

}  // namespace OstrelTesting
