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
  help,
  mark,
  remove,
  trash,
  stop,
  rescan,
  record,
};

struct KeyBinding {
  /// How the keys are named: "Enter, Right, l".
  const char* names;
  /// What ncurses returns for them (a character or a KEY_ code); 0 after
  /// the last.
  std::array<int, 6> codes;
  Action action;
  /// What they do, in the help box. None: the line of the binding before
  /// tells it for both, naming these keys after its own ("Up, k / Down, j").
  const char* help;
};

/// Every binding, in the order of the help box.
[[nodiscard]] std::span<const KeyBinding> keyBindings();

/// What `key` does; none for a key that does nothing.
[[nodiscard]] std::optional<Action> actionFor(int key);

/// The help box's lines for the keys: their names, then from the 21st
/// column what they do.
[[nodiscard]] std::vector<std::string> keyHelpLines();

}  // namespace Ostrel
