#include "Terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Exit.h"
#include "Words.h"

namespace Ostrel {
namespace {

// The pipe between the signal handlers (and wake) and the event loop.
int signalPipe[2] = {-1, -1};

void onSignal(int signalNumber) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signalNumber);
  (void)!::write(signalPipe[1], &byte, 1);
  errno = saved;
}

constexpr unsigned char kWakeByte = 0;  // no signal has number 0

void handle(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signalNumber, &action, nullptr);
}

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT};

[[noreturn]] void cannotOpen(const std::string& reason) {
  throw OstrelCommon::CommandFailure("ostrel: " + reason, OstrelCommon::kExitBadInput);
}

bool noColourRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open() {
  std::unique_ptr<Terminal> terminal(new Terminal());
  if (signalPipe[0] < 0) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) cannotOpen(std::strerror(errno));
  }
  FILE* input = stdin;
  if (::isatty(STDIN_FILENO) == 0) {
    input = std::fopen("/dev/tty", "re");
    if (input == nullptr) {
      cannotOpen(filled(
          say(environmentLanguage(), {"cannot open /dev/tty: {1}", "не удаётся открыть /dev/tty: {1}"}),
          {std::strerror(errno)}));
    }
    terminal->ownsInput_ = true;
  }
  terminal->inputFile_ = input;
  terminal->inputFd_ = ::fileno(input);

  // Our handlers first: ncurses installs its own only where none is set.
  for (int signalNumber : kHandledSignals) handle(signalNumber, onSignal);

  const std::string termName = std::getenv("TERM") != nullptr ? std::getenv("TERM") : "";
  SCREEN* screen = newterm(nullptr, stdout, input);
  if (screen == nullptr) {
    for (int signalNumber : kHandledSignals) handle(signalNumber, SIG_DFL);
    cannotOpen(filled(say(environmentLanguage(), {"cannot use this terminal (TERM={1})",
                                                  "с этим терминалом работать нельзя (TERM={1})"}),
                      {termName}));
  }
  // A full screen needs a cursor that can be put anywhere; a terminal
  // without one (TERM=dumb, a printing terminal) gets the reason, not a
  // scrambled screen.
  const char* cursorAddress = tigetstr("cup");
  if (cursorAddress == nullptr || cursorAddress == reinterpret_cast<char*>(-1)) {
    delscreen(screen);
    for (int signalNumber : kHandledSignals) handle(signalNumber, SIG_DFL);
    cannotOpen(filled(say(environmentLanguage(),
                          {"this terminal cannot move its cursor (TERM={1}): the browser needs one that can; "
                           "-o writes the export without one",
                           "этот терминал не умеет перемещать курсор (TERM={1}), а браузеру это нужно; "
                           "-o запишет экспорт и без него"}),
                      {termName}));
  }
  terminal->screen_ = screen;
  terminal->open_ = true;
  set_term(screen);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  for (const KeySequence& sequence : cursorKeySequences()) define_key(sequence.bytes, sequence.code);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  terminal->charset_ = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0
                           ? OstrelCore::TerminalText::Charset::utf8
                           : OstrelCore::TerminalText::Charset::ascii;
  if (!noColourRequested() && has_colors()) {
    start_color();
    use_default_colors();  // the terminal's own foreground and background
    terminal->colour_ = true;
    init_pair(kPairBar, COLOR_WHITE, COLOR_BLUE);
    init_pair(kPairMark, COLOR_RED, -1);
    init_pair(kPairGraph, COLOR_GREEN, -1);
    init_pair(kPairFolder, COLOR_BLUE, -1);
  }
  return terminal;
}

Terminal::~Terminal() {
  close();
  if (screen_ != nullptr) delscreen(static_cast<SCREEN*>(screen_));
  if (ownsInput_) std::fclose(static_cast<FILE*>(inputFile_));
  for (int signalNumber : kHandledSignals) handle(signalNumber, SIG_DFL);
}

void Terminal::close() {
  if (!open_) return;
  open_ = false;
  endwin();
  std::fflush(stdout);
}

void Terminal::wake() noexcept { (void)!::write(signalPipe[1], &kWakeByte, 1); }

Event Terminal::next(std::chrono::milliseconds timeout) {
  if (pending_.empty() && !hungUp_) {
    pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {inputFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (ready > 0) {
      if ((fds[0].revents & POLLIN) != 0) takeSignals();
      takeInput(fds[1].revents);
    }
  }
  if (pending_.empty()) return hungUp_ ? Event{EventKind::terminate, SIGHUP} : Event{EventKind::timeout};
  const Event event = pending_.front();
  pending_.pop_front();
  return event;
}

void Terminal::takeInput(short events) {
  // A terminal that goes away without sending us SIGHUP (it is not our
  // controlling terminal, or the signal went to another group) stays ready
  // for ever: poll() reports the hang-up or an error, or input to read where
  // read() then gives end of file or EIO, and getch() nothing. That ends the
  // run as SIGHUP does. Keys read before it still count.
  if ((events & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return;
  const bool gone = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (readKeys() > 0) {
    emptyReads_ = 0;
  } else {
    // Input said to be ready that gives nothing is the end of it; a few in
    // a row, in case another reader of the terminal took the bytes.
    ++emptyReads_;
  }
  constexpr int kEmptyReadsAtEnd = 3;
  if (gone || emptyReads_ >= kEmptyReadsAtEnd) {
    hungUp_ = true;
    pending_.push_back({EventKind::terminate, SIGHUP});
  }
}

void Terminal::takeSignals() {
  unsigned char bytes[64];
  ssize_t n = 0;
  while ((n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      switch (bytes[i]) {
        case kWakeByte:
          pending_.push_back({EventKind::wake});
          break;
        case SIGINT:
          pending_.push_back({EventKind::interrupt});
          break;
        case SIGTERM:
        case SIGHUP:
        case SIGQUIT:
          pending_.push_back({EventKind::terminate, bytes[i]});
          break;
        case SIGTSTP:
          suspend();
          pending_.push_back({EventKind::redraw});
          break;
        case SIGCONT:  // also after a SIGSTOP that we never saw coming
        case SIGWINCH: {
          takeSize();
          pending_.push_back({bytes[i] == SIGWINCH ? EventKind::resize : EventKind::redraw});
          break;
        }
        default:
          break;
      }
    }
  }
}

int Terminal::readKeys() {
  // The rest of a sequence ncurses did not know comes at once behind its
  // Escape; a short wait tells it from Escape pressed alone.
  constexpr int kSequenceWaitMs = 25;
  int read = 0;
  for (int key;; ++read) {
    key = getch();
    if (key == ERR && escapes_.inSequence()) {
      timeout(kSequenceWaitMs);
      key = getch();
      nodelay(stdscr, TRUE);
      if (key == ERR && escapes_.cutShort()) pending_.push_back({EventKind::key, 27});
    }
    if (key == ERR) break;
    if (key == KEY_RESIZE) continue;  // our own SIGWINCH handling covers it
    if (escapes_.passes(key)) pending_.push_back({EventKind::key, key});
  }
  return read;
}

void Terminal::suspend() {
  // Give the terminal back as it was, stop the way the shell expects (the
  // default action of SIGTSTP, for the whole process group), and take the
  // terminal again when continued.
  endwin();
  std::fflush(stdout);
  handle(SIGTSTP, SIG_DFL);
  ::kill(0, SIGTSTP);
  handle(SIGTSTP, onSignal);
  takeSize();
  clearok(curscr, TRUE);
  refresh();
}

void Terminal::takeSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
}

void Terminal::handOver(const std::function<void()>& run) {
  endwin();
  std::fflush(stdout);
  // The keys' signals go to the whole foreground process group, the browser
  // too: it ignores them while the program runs, as system() does.
  constexpr int kKeySignals[] = {SIGINT, SIGQUIT, SIGTSTP};
  for (const int signalNumber : kKeySignals) handle(signalNumber, SIG_IGN);
  const pid_t foreground = ::tcgetpgrp(inputFd_);
  run();
  // A shell with job control puts its own process group in the foreground;
  // one that dies without giving it back would leave the browser's keys
  // stopped (SIGTTIN).
  if (foreground == ::getpgrp() && ::tcgetpgrp(inputFd_) != foreground) {
    handle(SIGTTOU, SIG_IGN);
    (void)::tcsetpgrp(inputFd_, foreground);
    handle(SIGTTOU, SIG_DFL);
  }
  for (const int signalNumber : kKeySignals) handle(signalNumber, onSignal);
  takeSize();
  clearok(curscr, TRUE);
  refresh();
}

}  // namespace Ostrel
