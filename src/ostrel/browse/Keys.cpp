#include "Keys.h"

#include <curses.h>

#include <algorithm>
#include <cstring>

#include "OstrelCore/TerminalText.h"

namespace Ostrel {
namespace {

// Terminals send Backspace as KEY_BACKSPACE, DEL or ^H, and Enter as
// KEY_ENTER, CR or LF. "<" goes up too, where users of other browsers reach
// for it.
constexpr KeyBinding kBindings[] = {
    {"Up, k", {KEY_UP, 'k'}, Action::up, {"move", "переход"}},
    {"Down, j", {KEY_DOWN, 'j'}, Action::down, {}},
    {"PgUp", {KEY_PPAGE}, Action::pageUp, {"move a screen", "на экран вверх / вниз"}},
    {"PgDn", {KEY_NPAGE}, Action::pageDown, {}},
    {"Home", {KEY_HOME}, Action::first, {"first / last entry", "первая / последняя запись"}},
    {"End", {KEY_END}, Action::last, {}},
    {"Enter, Right, l",
     {KEY_ENTER, '\r', '\n', KEY_RIGHT, 'l'},
     Action::open,
     {"open the folder", "открыть папку"}},
    {"Left, Backspace, h",
     {KEY_LEFT, KEY_BACKSPACE, 127, 8, 'h', '<'},
     Action::leave,
     {"back to the parent folder", "назад в папку выше"}},
    {"s",
     {'s'},
     Action::sortBySize,
     {"sort by size / name / items / time (again: reverse)",
      "сортировка по размеру / имени / числу / времени (ещё раз: обратно)"}},
    {"n", {'n'}, Action::sortByName, {}},
    {"C", {'C'}, Action::sortByItems, {}},
    {"M", {'M'}, Action::sortByTime, {}},
    {"g",
     {'g'},
     Action::sortByChange,
     {"sort by change since the older scan (--diff)", "сортировка по изменению с прошлого скана (--diff)"}},
    {"a", {'a'}, Action::apparentSize, {"disk usage or apparent size", "место на диске или видимый размер"}},
    {"B", {'B'}, Action::plainBytes, {"sizes in units or in bytes", "размеры в единицах или в байтах"}},
    {"e", {'e'}, Action::hidden, {"show or hide hidden entries", "показать или скрыть скрытые записи"}},
    {"i", {'i'}, Action::information, {"information on the entry", "сведения о записи"}},
    {"m",
     {'m'},
     Action::modificationTimes,
     {"show or hide the modification times", "показать или скрыть время изменения"}},
    {"F",
     {'F'},
     Action::largest,
     {"the largest files below this folder (again: back)",
      "самые большие файлы в этой папке (ещё раз: назад)"}},
    {"/",
     {'/'},
     Action::filter,
     {"filter the list by a name pattern (empty: off)", "фильтр списка по шаблону имени (пустой: снять)"}},
    {"T",
     {'T'},
     Action::types,
     {"file types below this folder (Enter: the files of one)",
      "типы файлов в этой папке (Enter: файлы типа)"}},
    {"Space",
     {' '},
     Action::mark,
     {"mark or unmark the entry, and move down", "отметить запись или снять отметку и перейти ниже"}},
    {"d",
     {'d'},
     Action::remove,
     {"delete the entry, or the marks (asks first)", "удалить запись или отмеченные (сначала спросит)"}},
    {"t",
     {'t'},
     Action::trash,
     {"move the entry, or the marks, to the trash (asks)",
      "переместить запись или отмеченные в корзину (спросит)"}},
    {"Esc", {27}, Action::stop, {"stop a deletion under way", "остановить идущее удаление"}},
    {"r", {'r'}, Action::rescan, {"scan this folder again", "сканировать эту папку заново"}},
    {"R", {'R'}, Action::record, {"record this scan in the history", "записать этот скан в историю"}},
    {"b", {'b'}, Action::shell, {"open a shell in this folder", "открыть оболочку в этой папке"}},
    {"?", {'?'}, Action::help, {"show all keys", "показать все клавиши"}},
    {"q", {'q'}, Action::quit, {"quit", "выход"}},
};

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

std::vector<std::string> keyHelpLines(Language language) {
  std::vector<std::string> lines;
  std::string names;
  for (std::size_t i = 0; i < std::size(kBindings); ++i) {
    // The key caps' names stay as they read, but for the one that is a word.
    const bool space = language == Language::russian && std::strcmp(kBindings[i].names, "Space") == 0;
    names += (names.empty() ? "" : " / ") + std::string(space ? "Пробел" : kBindings[i].names);
    const bool lineEnds = i + 1 == std::size(kBindings) || kBindings[i + 1].help.english != nullptr;
    if (!lineEnds) continue;
    // The words of the first binding on this line.
    std::size_t first = i;
    while (kBindings[first].help.english == nullptr) --first;
    const int width = OstrelCore::TerminalText::width(names);
    names.append(static_cast<std::size_t>(std::max(2, kKeyHelpColumn - width)), ' ');
    lines.push_back(names + say(language, kBindings[first].help));
    names.clear();
  }
  return lines;
}

}  // namespace Ostrel
