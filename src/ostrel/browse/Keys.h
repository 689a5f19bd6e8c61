#pragma once

// The browser's keys, in one table: for each key (or keys that do the same
// thing), the codes the terminal sends, how the help box, the manual page
// and the README name it, what it does, and its words in the help box. The
// session's key dispatch and the help box are both made from it, and a test
// holds the KEYS section of docs/man/ostrel.1 and the README's table of keys
// to it, so a key cannot be added in one place only. Pure; any thread.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Words.h"

namespace Ostrel {

enum class Action {
  quit,
  up,
  down,
  pageUp,
  pageDown,
  first,
  last,
  open,
  leave,
  sortBySize,
  sortByName,
  sortByItems,
  sortByTime,
  sortByChange,
  apparentSize,
  plainBytes,
  hidden,
  information,
  largest,
  filter,
  types,
  help,
  mark,
  remove,
  trash,
  stop,
  rescan,
  record,
  modificationTimes,
  shell,
};

struct KeyBinding {
  /// How the keys are named: "Enter, Right, l".
  const char* names;
  /// What ncurses returns for them (a character or a KEY_ code); 0 after
  /// the last.
  std::array<int, 6> codes;
  Action action;
  /// What they do, in the help box. None (null words): the line of the
  /// binding before tells it for both, naming these keys after its own
  /// ("Up, k / Down, j").
  Words help;
};

/// Every binding, in the order of the help box.
[[nodiscard]] std::span<const KeyBinding> keyBindings();

/// What `key` does; none for a key that does nothing.
[[nodiscard]] std::optional<Action> actionFor(int key);

/// The column where the help box's words on a key start.
inline constexpr int kKeyHelpColumn = 20;

/// The help box's lines for the keys: their names, then from the 21st
/// column what they do, in `language` ("Space" is "Пробел" in Russian).
[[nodiscard]] std::vector<std::string> keyHelpLines(Language language = Language::english);

/// The sequences of the cursor keys, Home, End, PgUp and PgDn in both of the
/// terminal's cursor modes (normal "ESC [ B", application "ESC O B"), with
/// the ncurses code each stands for, so that a key reads the same whatever
/// the terminal's description says and whichever mode the terminal is in.
struct KeySequence {
  const char* bytes;
  int code;
};
[[nodiscard]] std::span<const KeySequence> cursorKeySequences();

/// Tells the keys the browser reads apart from the pieces of escape
/// sequences that ncurses does not know and hands over a character at a
/// time: ESC "[" with its parameters up to its final byte, ESC "O" and one
/// character, ESC and any other character (a key held with Alt), and the
/// rest of a mouse report after its KEY_MOUSE. Such a sequence is dropped
/// whole, never read as letters.
class EscapeFilter {
 public:
  /// Whether `key` (a character or a KEY_ code, in the order read) is a key
  /// of its own rather than a part of a sequence.
  [[nodiscard]] bool passes(int key) noexcept;
  /// Whether a sequence has begun and not yet ended.
  [[nodiscard]] bool inSequence() const noexcept { return state_ != State::ground; }
  /// Ends a sequence that the input cut short; whether it was an Escape
  /// alone, a key of its own (the Escape key).
  [[nodiscard]] bool cutShort() noexcept {
    const bool escapeAlone = state_ == State::escape;
    state_ = State::ground;
    return escapeAlone;
  }

 private:
  enum class State { ground, escape, controlSequence, singleShift };
  State state_ = State::ground;
};

}  // namespace Ostrel
