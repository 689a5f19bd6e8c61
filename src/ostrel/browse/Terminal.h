#pragma once

// Terminal is the full-screen session of the browser on ncurses: it sets the
// terminal up and restores it however the program ends, turns keys and
// signals into events, and handles what a terminal program owes its user:
// redrawing after a resize (SIGWINCH), stopping and coming back on Ctrl-Z
// (SIGTSTP, then SIGCONT), ending as on SIGHUP when the terminal goes away
// though no SIGHUP comes (it is not the controlling terminal), and colour
// only where the terminal has it and NO_COLOR is not set. Signal handlers
// only write one byte to a pipe that the event loop watches, so nothing
// unsafe runs in a handler. One per process; main thread only, except wake().

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "Keys.h"
#include "OstrelCore/TerminalText.h"

namespace Ostrel {

enum class EventKind {
  key,        ///< a key: `key` holds the character or the ncurses KEY_ code
  resize,     ///< the window changed size; the screen is resized, redraw it
  redraw,     ///< back from a suspension: redraw everything
  interrupt,  ///< SIGINT (Ctrl-C)
  terminate,  ///< SIGTERM, SIGHUP or SIGQUIT: `key` holds the signal; a hang-up
              ///< of the terminal (it closed, failed or its input ended)
              ///< comes as SIGHUP
  wake,       ///< wake() was called
  timeout,
};

struct Event {
  EventKind kind;
  int key = 0;
};

class Terminal {
 public:
  /// Takes over the terminal on standard output (keys from standard input,
  /// or from /dev/tty when standard input is not a terminal). Throws
  /// CommandFailure ("ostrel: <reason>", kExitBadInput) when that fails,
  /// and for a terminal that cannot move its cursor (TERM=dumb). The
  /// process's locale must be set first.
  static std::unique_ptr<Terminal> open();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// The next event, waiting up to `timeout`. Once the terminal has hung
  /// up, every call returns a terminate event for SIGHUP at once.
  [[nodiscard]] Event next(std::chrono::milliseconds timeout);

  /// Makes next() return a wake event soon. Any thread; async-signal-safe.
  static void wake() noexcept;

  /// Gives the terminal back and starts over, for a message on standard
  /// error after the screen is gone. Idempotent.
  void close();

  /// Gives the terminal to `run`, which runs a program in the foreground (a
  /// shell) and waits for it, and takes it back afterwards: ncurses leaves
  /// the screen meanwhile, Ctrl-C, Ctrl-\ and Ctrl-Z reach that program
  /// alone, and the screen is redrawn whole at the terminal's size then.
  void handOver(const std::function<void()>& run);
  /// Where keys come from (standard input or /dev/tty).
  [[nodiscard]] int inputFd() const noexcept { return inputFd_; }

  [[nodiscard]] bool hasColour() const noexcept { return colour_; }
  [[nodiscard]] OstrelCore::TerminalText::Charset charset() const noexcept { return charset_; }

 private:
  Terminal() = default;
  void suspend();
  // Takes the terminal's size now, as after a SIGWINCH.
  void takeSize();
  void takeSignals();
  // Queues the keys there are; returns how many getch() gave.
  int readKeys();
  void takeInput(short events);

  bool colour_ = false;
  bool open_ = false;
  OstrelCore::TerminalText::Charset charset_ = OstrelCore::TerminalText::Charset::utf8;
  int inputFd_ = -1;
  bool ownsInput_ = false;
  void* screen_ = nullptr;     // SCREEN*, kept opaque so curses.h stays out of this header
  void* inputFile_ = nullptr;  // FILE*
  std::deque<Event> pending_;
  bool hungUp_ = false;
  int emptyReads_ = 0;  // input said to be ready in a row that gave nothing
  EscapeFilter escapes_;
};

/// Colour pairs the screen uses when the terminal has colour.
enum ColourPair : short { kPairBar = 1, kPairMark = 2, kPairGraph = 3, kPairFolder = 4 };

}  // namespace Ostrel
