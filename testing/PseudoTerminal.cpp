#include "PseudoTerminal.h"
#include "UnprivilegedCopy.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

// How the program is started
//
// The test forks a small stand-in for a shell, which becomes the leader of a
// new session with the pseudo-terminal as its controlling terminal, and forks
// the program into a process group of its own that it makes the terminal's
// foreground group. This is how a shell runs a job, and it matters for
// suspending: the kernel does not stop a process group on SIGTSTP when no
// process of the session outside the group could continue it (an orphaned
// group). The stand-in waits for the program and exits with its status, so
// the test learns how the program ended by waiting for its own child. Without
// a controlling terminal the stand-in still starts a session, one that has
// no terminal.

namespace OstrelTesting {

namespace {

using Clock = std::chrono::steady_clock;

void appendUTF8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::vector<std::string> environmentFor(const TerminalLaunch& launch) {
  std::map<std::string, std::string> values;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string name(entry.substr(0, equals));
    if (name.starts_with("LC_") || name == "NO_COLOR" || name == "COLUMNS" || name == "LINES") continue;
    values[name] = std::string(entry.substr(equals + 1));
  }
  values["TERM"] = "xterm-256color";
  values["LANG"] = "C.UTF-8";
  for (const auto& [name, value] : launch.environment) {
    if (value.empty()) {
      values.erase(name);
    } else {
      values[name] = value;
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : values) result.push_back(name + "=" + value);
  return result;
}

// The program's path: `binary` itself when it holds a slash, otherwise the
// first executable of that name in PATH (looked up before fork, where the
// child could only use async-signal-safe calls).
std::string locate(const std::string& binary) {
  if (binary.find('/') != std::string::npos) return binary;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + binary;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return binary;
}

}  // namespace

struct PseudoTerminal::State {
  int master = -1;
  pid_t standIn = -1;  // our child, the session leader
  pid_t program = -1;  // its child, the program under test
  std::optional<int> exitStatus;
  std::chrono::microseconds processorTime{0};  // of the stand-in and the program, once ended
  VTerm* terminal = nullptr;
  VTermScreen* screen = nullptr;
  std::string output;
  int rows = 0;
  int columns = 0;

  static void sendToProgram(const char* bytes, size_t length, void* user) {
    const int fd = static_cast<State*>(user)->master;
    while (length > 0) {
      const ssize_t n = ::write(fd, bytes, length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      if (n <= 0) return;
      bytes += n;
      length -= static_cast<size_t>(n);
    }
  }

  // Reads what is there, waiting up to `timeout` for the first byte. True
  // when anything was read.
  bool pump(std::chrono::milliseconds timeout) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    bool any = false;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
        vterm_input_write(terminal, buffer, static_cast<size_t>(n));
        any = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // EAGAIN: nothing more now; EIO: every copy of the other side is closed
    }
    if (!any && (p.revents & (POLLHUP | POLLERR)) != 0) {
      // The program's side is closed: nothing will come, avoid a busy loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return any;
  }

  bool reapStandIn(int options) {
    if (exitStatus) return true;
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(standIn, &status, options, &usage);
    if (done != standIn) return false;
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The stand-in's usage includes that of the program, which it waited for.
    for (const timeval& t : {usage.ru_utime, usage.ru_stime}) {
      processorTime += std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    }
    return true;
  }
};

PseudoTerminal::PseudoTerminal(const TerminalLaunch& launch) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.rows = launch.rows;
  s.columns = launch.columns;

  // Everything the children need is made before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> argStrings = launch.args;
  argStrings.insert(argStrings.begin(),
                    launch.unprivileged ? copyForUnprivileged(locate(launch.binary)) : locate(launch.binary));
  std::vector<std::string> envStrings =
      launch.unprivileged ? environmentForUnprivileged(environmentFor(launch)) : environmentFor(launch);
  std::vector<char*> argv;
  std::vector<char*> envp;
  for (std::string& a : argStrings) argv.push_back(a.data());
  for (std::string& e : envStrings) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(launch.rows);
  size.ws_col = static_cast<unsigned short>(launch.columns);
  int slave = -1;
  if (::openpty(&s.master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  ::fcntl(s.master, F_SETFD, FD_CLOEXEC);
  int pidPipe[2];
  if (::pipe2(pidPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  s.standIn = ::fork();
  if (s.standIn < 0) throw std::runtime_error("fork failed");
  if (s.standIn == 0) {
    ::close(pidPipe[0]);
    ::close(s.master);  // the terminal closes when the test closes its side
    if (::setsid() < 0 || (launch.controllingTerminal && ::ioctl(slave, TIOCSCTTY, 0) != 0)) ::_exit(124);
    const pid_t program = ::fork();
    if (program < 0) ::_exit(125);
    if (program == 0) {
      ::setpgid(0, 0);
      if (launch.controllingTerminal) {
        ::signal(SIGTTOU, SIG_IGN);  // a background group may not take the terminal otherwise
        ::tcsetpgrp(slave, ::getpid());
      }
      for (int sig :
           {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGWINCH, SIGTERM, SIGCHLD}) {
        ::signal(sig, SIG_DFL);
      }
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(slave, 2) < 0) ::_exit(120);
      if (slave > 2) ::close(slave);
      if (!launch.standardInput.empty()) {
        const int in = ::open(launch.standardInput.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0) ::_exit(119);
        ::close(in);
      }
      if (!launch.workingDirectory.empty() && ::chdir(launch.workingDirectory.c_str()) != 0) ::_exit(121);
      if (launch.unprivileged && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                  ::setresuid(65534, 65534, 65534) != 0)) {
        ::_exit(122);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(123);
    }
    ::setpgid(program, program);
    ::close(slave);
    (void)!::write(pidPipe[1], &program, sizeof program);
    ::close(pidPipe[1]);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  ::close(slave);
  ::close(pidPipe[1]);
  ssize_t got = 0;
  do {
    got = ::read(pidPipe[0], &s.program, sizeof s.program);
  } while (got < 0 && errno == EINTR);
  ::close(pidPipe[0]);
  if (got != sizeof s.program) throw std::runtime_error("the program could not be started");
  ::fcntl(s.master, F_SETFL, ::fcntl(s.master, F_GETFL) | O_NONBLOCK);

  s.terminal = vterm_new(launch.rows, launch.columns);
  vterm_set_utf8(s.terminal, 1);
  vterm_output_set_callback(s.terminal, &State::sendToProgram, &s);
  s.screen = vterm_obtain_screen(s.terminal);
  vterm_screen_enable_altscreen(s.screen, 1);
  vterm_screen_reset(s.screen, 1);
}

PseudoTerminal::~PseudoTerminal() {
  State& s = *state_;
  if (!s.exitStatus) {
    ::kill(-s.program, SIGKILL);
    ::kill(-s.program, SIGCONT);
    s.reapStandIn(0);
  }
  if (s.terminal != nullptr) vterm_free(s.terminal);
  if (s.master >= 0) ::close(s.master);
}

void PseudoTerminal::type(std::string_view text) {
  // Decoded so each character goes through the emulator's keyboard.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t c = lead;
    std::size_t length = 1;
    if (lead >= 0xF0) {
      c = lead & 0x07u;
      length = 4;
    } else if (lead >= 0xE0) {
      c = lead & 0x0Fu;
      length = 3;
    } else if (lead >= 0xC0) {
      c = lead & 0x1Fu;
      length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    i += length;
    if (c < 0x20 || c == 0x7F) {  // control keys go as they are (Ctrl-C is 0x03)
      const char byte = static_cast<char>(c);
      State::sendToProgram(&byte, 1, state_.get());
    } else {
      vterm_keyboard_unichar(state_->terminal, c, VTERM_MOD_NONE);
    }
  }
}

void PseudoTerminal::press(Key key) {
  VTermKey code = VTERM_KEY_NONE;
  switch (key) {
    case Key::up:
      code = VTERM_KEY_UP;
      break;
    case Key::down:
      code = VTERM_KEY_DOWN;
      break;
    case Key::left:
      code = VTERM_KEY_LEFT;
      break;
    case Key::right:
      code = VTERM_KEY_RIGHT;
      break;
    case Key::home:
      code = VTERM_KEY_HOME;
      break;
    case Key::end:
      code = VTERM_KEY_END;
      break;
    case Key::pageUp:
      code = VTERM_KEY_PAGEUP;
      break;
    case Key::pageDown:
      code = VTERM_KEY_PAGEDOWN;
      break;
    case Key::enter:
      code = VTERM_KEY_ENTER;
      break;
    case Key::escape:
      code = VTERM_KEY_ESCAPE;
      break;
    case Key::backspace:
      code = VTERM_KEY_BACKSPACE;
      break;
  }
  vterm_keyboard_key(state_->terminal, code, VTERM_MOD_NONE);
}

void PseudoTerminal::sendRaw(std::string_view bytes) {
  State::sendToProgram(bytes.data(), bytes.size(), state_.get());
}

bool PseudoTerminal::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return waitUntil(
      [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
          if (line.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

bool PseudoTerminal::waitUntil(const std::function<bool(const std::vector<std::string>&)>& ready,
                               std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Take in everything written until the program pauses, before judging
    // the screen: a frame may come in several writes, and a test should not
    // act on a half-drawn one.
    while (state_->pump(std::chrono::milliseconds(10))) {
    }
    if (ready(rows())) return true;
    if (Clock::now() >= deadline) return false;
    state_->pump(std::chrono::milliseconds(20));
  }
}

void PseudoTerminal::settle(std::chrono::milliseconds quiet) {
  const auto deadline = Clock::now() + kPatience;
  while (state_->pump(quiet) && Clock::now() < deadline) {
  }
}

std::vector<std::string> PseudoTerminal::rows() const {
  std::vector<std::string> lines;
  for (int r = 0; r < state_->rows; ++r) lines.push_back(row(r));
  return lines;
}

std::string PseudoTerminal::row(int index) const {
  std::string line;
  for (int c = 0; c < state_->columns; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(state_->screen, VTermPos{index, c}, &cell);
    if (cell.chars[0] == 0) {
      line.push_back(' ');
      continue;
    }
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) appendUTF8(line, cell.chars[k]);
    if (cell.width == 2) ++c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string PseudoTerminal::screen() const {
  std::string text;
  for (const std::string& line : rows()) text += line + "\n";
  return text;
}

CellStyle PseudoTerminal::styleAt(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(state_->screen, VTermPos{row, column}, &cell);
  return CellStyle{
      .bold = cell.attrs.bold != 0,
      .reverse = cell.attrs.reverse != 0,
      .defaultColours = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)};
}

const std::string& PseudoTerminal::output() const noexcept { return state_->output; }

void PseudoTerminal::resize(int rows, int columns) {
  state_->rows = rows;
  state_->columns = columns;
  vterm_set_size(state_->terminal, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(state_->master, TIOCSWINSZ, &size);
}

void PseudoTerminal::signal(int signalNumber) { ::kill(-state_->program, signalNumber); }

pid_t PseudoTerminal::pid() const noexcept { return state_->program; }

void PseudoTerminal::hangUp() {
  if (state_->master < 0) return;
  ::close(state_->master);
  state_->master = -1;  // pump() then only waits
}

std::chrono::microseconds PseudoTerminal::processorTime() const {
  if (state_->exitStatus) return state_->processorTime;
  std::ifstream in("/proc/" + std::to_string(state_->program) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::chrono::microseconds(0);
  // After the name: state is field 3, utime and stime are 14 and 15.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stoll(field);
  }
  return std::chrono::microseconds(ticks * 1000000 / ::sysconf(_SC_CLK_TCK));
}

std::optional<int> PseudoTerminal::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!state_->reapStandIn(WNOHANG)) {
    if (Clock::now() >= deadline) return std::nullopt;
    state_->pump(std::chrono::milliseconds(20));
  }
  while (state_->pump(std::chrono::milliseconds(0))) {
  }
  return state_->exitStatus;
}

bool PseudoTerminal::waitForStop(std::chrono::milliseconds timeout) {
  // The program is not our child: its state comes from /proc.
  const std::string statPath = "/proc/" + std::to_string(state_->program) + "/stat";
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::ifstream in(statPath);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T') return true;
    if (Clock::now() >= deadline) return false;
    state_->pump(std::chrono::milliseconds(20));
  }
}

}  // namespace OstrelTesting
