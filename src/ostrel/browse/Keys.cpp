#include "Keys.h"

#include <curses.h>

#include <algorithm>

namespace Ostrel {
namespace {

// Terminals send Backspace as KEY_BACKSPACE, DEL or ^H, and Enter as
// KEY_ENTER, CR or LF. "<" goes up too, where users of other browsers reach
// for it.
constexpr KeyBinding kBindings[] = {
    {"Up, k", {KEY_UP, 'k'}, Action::up, "move"},
    {"Down, j", {KEY_DOWN, 'j'}, Action::down, nullptr},
    {"PgUp", {KEY_PPAGE}, Action::pageUp, "move a screen"},
    {"PgDn", {KEY_NPAGE}, Action::pageDown, nullptr},
    {"Home", {KEY_HOME}, Action::first, "first / last entry"},
    {"End", {KEY_END}, Action::last, nullptr},
    {"Enter, Right, l", {KEY_ENTER, '\r', '\n', KEY_RIGHT, 'l'}, Action::open, "open the folder"},
    {"Left, Backspace, h",
     {KEY_LEFT, KEY_BACKSPACE, 127, 8, 'h', '<'},
     Action::leave,
     "back to the parent folder"},
    {"s", {'s'}, Action::sortBySize, "sort by size / name / items / time (again: reverse)"},
    {"n", {'n'}, Action::sortByName, nullptr},
    {"C", {'C'}, Action::sortByItems, nullptr},
    {"M", {'M'}, Action::sortByTime, nullptr},
    {"g", {'g'}, Action::sortByChange, "sort by change since the older scan (--diff)"},
    {"a", {'a'}, Action::apparentSize, "disk usage or apparent size"},
    {"B", {'B'}, Action::plainBytes, "sizes in units or in bytes"},
    {"e", {'e'}, Action::hidden, "show or hide hidden entries"},
    {"i", {'i'}, Action::information, "information on the entry"},
    {"Space", {' '}, Action::mark, "mark or unmark the entry, and move down"},
    {"d", {'d'}, Action::remove, "delete the entry, or the marks (asks first)"},
    {"t", {'t'}, Action::trash, "move the entry, or the marks, to the trash (asks)"},
    {"Esc", {27}, Action::stop, "stop a deletion under way"},
    {"r", {'r'}, Action::rescan, "scan this folder again"},
    {"R", {'R'}, Action::record, "record this scan in the history"},
    {"?", {'?'}, Action::help, "show all keys"},
    {"q", {'q'}, Action::quit, "quit"},
};

constexpr std::size_t kHelpColumn = 20;

}  // namespace

std::span<const KeyBinding> keyBindings() { return kBindings; }

std::optional<Action> actionFor(int key) {
  if (key == 0) return std::nullopt;
  for (const KeyBinding& binding : kBindings) {
    if (std::find(binding.codes.begin(), binding.codes.end(), key) != binding.codes.end())
      return binding.action;
  }
  return std::nullopt;
}

std::vector<std::string> keyHelpLines() {
  std::vector<std::string> lines;
  std::string names;
  for (std::size_t i = 0; i < std::size(kBindings); ++i) {
    names += (names.empty() ? "" : " / ") + std::string(kBindings[i].names);
    const bool lineEnds = i + 1 == std::size(kBindings) || kBindings[i + 1].help != nullptr;
    if (!lineEnds) continue;
    // The words of the first binding on this line.
    std::size_t first = i;
    while (kBindings[first].help == nullptr) --first;
    names.resize(std::max(names.size() + 2, kHelpColumn), ' ');
    lines.push_back(names + kBindings[first].help);
    names.clear();
  }
  return lines;
}

}  // namespace Ostrel
