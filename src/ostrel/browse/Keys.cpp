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

// PgUp and PgDn are the same in both modes; Home and End have two spellings
// besides ("ESC [ 1 ~" and "ESC [ 7 ~" for Home, 4 and 8 for End).
constexpr KeySequence kCursorKeys[] = {
    {"\033[A", KEY_UP},     {"\033OA", KEY_UP},     {"\033[B", KEY_DOWN},  {"\033OB", KEY_DOWN},
    {"\033[C", KEY_RIGHT},  {"\033OC", KEY_RIGHT},  {"\033[D", KEY_LEFT},  {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},   {"\033OH", KEY_HOME},   {"\033[1~", KEY_HOME}, {"\033[7~", KEY_HOME},
    {"\033[F", KEY_END},    {"\033OF", KEY_END},    {"\033[4~", KEY_END},  {"\033[8~", KEY_END},
    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
};

constexpr int kEscape = 27;

// A character of the terminal, not a KEY_ code of ncurses.
bool isCharacter(int key) { return key >= 0 && key <= 0xFF; }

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

std::span<const KeySequence> cursorKeySequences() { return kCursorKeys; }

bool EscapeFilter::passes(int key) noexcept {
  switch (state_) {
    case State::ground:
      break;
    case State::escape:
      state_ = State::ground;
      if (key == '[') {
        state_ = State::controlSequence;
        return false;
      }
      if (key == 'O') {
        state_ = State::singleShift;
        return false;
      }
      if (isCharacter(key) && key != kEscape) return false;  // Alt and a key
      // The Escape before stood alone.
      break;
    case State::controlSequence:
      // Parameters and intermediates (0x20-0x3F) go on to a final byte
      // (0x40-0x7E); anything else cuts the sequence short.
      if (key >= 0x20 && key <= 0x3F) return false;
      state_ = State::ground;
      if (key >= 0x40 && key <= 0x7E) return false;
      break;
    case State::singleShift:
      state_ = State::ground;
      if (isCharacter(key) && key != kEscape) return false;
      break;
  }
  if (key == kEscape) {
    state_ = State::escape;
    return false;
  }
  // The start of a mouse report, as the terminal's description names it
  // ("ESC [ <"): the browser takes no mouse, so ncurses leaves the rest of
  // the report, parameters and a final byte, to be read as characters.
  if (key == KEY_MOUSE) {
    state_ = State::controlSequence;
    return false;
  }
  return true;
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
