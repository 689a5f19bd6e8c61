#pragma once

// PseudoTerminal runs a real program on a pseudo-terminal of a given size, as
// a person at a terminal would: keys go in, and what the program writes goes
// through a terminal emulator (libvterm), so a test reads the screen's rows as
// text, as the person would see them. Every byte the program wrote is kept
// too, for tests about what must never reach a terminal. Nothing here sleeps
// for a fixed time: waits poll the terminal until the screen shows what the
// test expects or a generous timeout passes, so the tests stay both fast and
// robust on a loaded machine. One thread at a time.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OstrelTesting {

struct TerminalLaunch {
  std::string binary;  ///< a path, or a name looked up in PATH
  std::vector<std::string> args = {};
  int rows = 24;
  int columns = 80;
  /// Set (or, with an empty value, removed) over the test's own environment,
  /// after TERM=xterm-256color, LANG=C.UTF-8 and no LC_* or NO_COLOR.
  std::map<std::string, std::string> environment = {};
  std::string workingDirectory = {};  ///< empty: the test's own
  bool unprivileged = false;          ///< run as user and group 65534
  /// A file for standard input instead of the terminal (keys then reach the
  /// program only through /dev/tty); empty: the terminal.
  std::string standardInput = {};
  /// false: the program runs in a session of its own without a controlling
  /// terminal, so the kernel sends it no SIGHUP when the terminal goes away.
  bool controllingTerminal = true;
};

/// Keys that send escape sequences, as the terminal's current mode encodes them.
enum class Key { up, down, left, right, home, end, pageUp, pageDown, enter, escape, backspace };

/// One cell's looks, for tests of colour and emphasis.
struct CellStyle {
  bool bold = false;
  bool reverse = false;
  bool defaultColours = true;  ///< neither a foreground nor a background colour set
};

class PseudoTerminal {
 public:
  /// Starts the program; throws std::runtime_error when it cannot.
  explicit PseudoTerminal(const TerminalLaunch& launch);
  /// Kills the program if it still runs.
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  static constexpr std::chrono::milliseconds kPatience{20000};

  /// Types text: each character as the terminal sends it (UTF-8).
  void type(std::string_view text);
  void press(Key key);
  /// Sends bytes as they are, past the emulator.
  void sendRaw(std::string_view bytes);

  /// Waits until some row contains `text`; false after the timeout.
  [[nodiscard]] bool waitForText(std::string_view text, std::chrono::milliseconds timeout = kPatience);
  /// Waits until `ready` holds for the screen's rows; false after the timeout.
  [[nodiscard]] bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& ready,
                               std::chrono::milliseconds timeout = kPatience);
  /// Reads what the program wrote until it has been quiet for `quiet`.
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(150));

  /// The screen's rows, each as UTF-8 text without trailing spaces.
  [[nodiscard]] std::vector<std::string> rows() const;
  [[nodiscard]] std::string row(int index) const;
  /// All rows joined by newlines, for failure messages.
  [[nodiscard]] std::string screen() const;
  [[nodiscard]] CellStyle styleAt(int row, int column) const;
  /// Every byte the program has written so far.
  [[nodiscard]] const std::string& output() const noexcept;

  /// Resizes the terminal; the kernel sends the program SIGWINCH.
  void resize(int rows, int columns);
  /// Sends a signal to the program's process group.
  void signal(int signalNumber);
  [[nodiscard]] pid_t pid() const noexcept;
  /// Closes the terminal, as when its window is closed; then nothing more
  /// goes in or comes out.
  void hangUp();
  /// The processor time (user and system) the program has used: so far while
  /// it runs, in all once waitForExit has seen it end.
  [[nodiscard]] std::chrono::microseconds processorTime() const;

  /// Waits for the program to end: its exit status, or 128 + the signal that
  /// ended it; no value after the timeout. Reads its output meanwhile.
  [[nodiscard]] std::optional<int> waitForExit(std::chrono::milliseconds timeout = kPatience);
  /// Waits until the program is stopped (by SIGTSTP or SIGSTOP).
  [[nodiscard]] bool waitForStop(std::chrono::milliseconds timeout = kPatience);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace OstrelTesting
