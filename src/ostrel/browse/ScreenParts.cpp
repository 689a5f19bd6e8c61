/*
 * Text helpers shared by the list and the boxes over it. One table gives each mark its list
 * character, its meaning and its name in the help, in both languages, and the lookups search it in
 * turn. The rest trims size padding, pads text, formats local times and fits fields or long text
 * to a width. All widths are screen columns from TerminalText::width, not byte counts. wrapped
 * calls breakAt over and over to find a break, and cuts a word by width when no space will do.
 */
#include "ScreenParts.h"

#include <algorithm>
#include <ctime>

#include "OstrelCore/TerminalText.h"

namespace Ostrel::detail {

namespace TerminalText = OstrelCore::TerminalText;

namespace {

// Each mark's character in the list, its meaning in the information box and
// its short name in the help.
struct MarkText {
  Mark mark;
  char character;
  Words meaning;
  Words name;
};

// The help's legend lists the marks in this order. A mark missing from the table gets ' ' and ""
// from the lookups below.
constexpr MarkText kMarkTexts[] = {
    {Mark::unreadable,
     '!',
     {"could not be read: its content is missing", "не удалось прочитать: содержимого нет в скане"},
     {"unreadable", "не прочитано"}},
    {Mark::unreadableBelow,
     '.',
     {"holds folders that could not be read", "внутри есть папки, которые не удалось прочитать"},
     {"unreadable inside", "внутри не прочитано"}},
    {Mark::empty, 'e', {"empty", "пусто"}, {"empty", "пусто"}},
    {Mark::sharedLink,
     'H',
     {"has other hard links: its size counts where each of them is",
      "есть другие жёсткие ссылки: размер учитывается там, где каждая из них"},
     {"hard link", "жёсткая ссылка"}},
    {Mark::sharesFiles,
     'h',
     {"holds files also linked outside it: their size counts there too",
      "внутри файлы, на которые есть ссылки и снаружи: их размер учитывается и там"},
     {"holds files also linked outside it", "внутри файлы со ссылками снаружи"}},
    {Mark::excluded,
     '<',
     {"left out by a pattern or rule: not scanned, not counted",
      "исключено шаблоном или правилом: не сканируется и не учитывается"},
     {"left out", "исключено"}},
    {Mark::otherFileSystem,
     '>',
     {"on another file system: not scanned", "на другой файловой системе: не сканируется"},
     {"other file system", "другая файловая система"}},
    {Mark::pseudoFileSystem,
     '^',
     {"a kernel, pseudo or network file system: not scanned",
      "файловая система ядра, псевдо- или сетевая: не сканируется"},
     {"pseudo file system", "псевдофайловая система"}},
    {Mark::notRegular,
     '@',
     {"not a regular file (link, device, socket or pipe)",
      "не обычный файл (ссылка, устройство, сокет или канал)"},
     {"link, device, socket or pipe", "ссылка, устройство, сокет или канал"}},
};

// Returns null for a mark the table does not hold.
const MarkText* markText(Mark mark) {
  const auto found = std::find_if(std::begin(kMarkTexts), std::end(kMarkTexts),
                                  [&](const MarkText& t) { return t.mark == mark; });
  return found == std::end(kMarkTexts) ? nullptr : found;
}

std::string withoutLeadingSpaces(std::string text) {
  // An all-space text gives npos here, and the min with size() then erases everything, leaving it
  // empty.
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return text;
}

std::string withoutTrailingSpaces(std::string text) {
  // An all-space text gives npos, which wraps to 0 when 1 is added, so the whole text is erased.
  text.erase(std::min(text.find_last_not_of(' ') + 1, text.size()));
  return text;
}

// Where to break `line` to fit `columns`: after the last space at which the
// beginning fits, not among the first `keep` characters (the indent); npos
// when no space will do.
std::size_t breakAt(const std::string& line, int columns, std::size_t keep) {
  // The search starts at `keep`, so no space inside the indent is chosen.
  std::size_t best = std::string::npos;
  for (std::size_t space = line.find(' ', keep); space != std::string::npos;
       space = line.find(' ', space + 1)) {
    // The head only grows with each later space, so the first one too wide ends the search.
    if (TerminalText::width(std::string_view(line).substr(0, space)) > columns) break;
    // A space counts only when a non-space character lies between the indent and it, so no break
    // leaves an empty head. Example: "a bb cc" in 5 has spaces at 1 and 4, "a bb" is 4 wide, so
    // the break is at 4.
    if (line.find_first_not_of(' ', keep) < space) best = space;
  }
  return best;
}

}  // namespace

char markCharacter(Mark mark) {
  const MarkText* text = markText(mark);
  return text == nullptr ? ' ' : text->character;
}

const char* markMeaning(Mark mark, Language language) {
  const MarkText* text = markText(mark);
  return text == nullptr ? "" : say(language, text->meaning);
}

std::vector<std::string> markLegend(Language language) {
  std::vector<std::string> legend;
  for (const MarkText& text : kMarkTexts)
    legend.push_back(std::string(1, text.character) + " " + say(language, text.name));
  legend.emplace_back(say(language, {"* (before a name) marked", "* (перед именем) отмечено"}));
  return legend;
}

// Only leading spaces go; any trailing ones stay.
std::string trimmed(const std::string& text) { return withoutLeadingSpaces(text); }

std::string padRight(const std::string& text, int columns) {
  const int width = TerminalText::width(text);
  // A text already `columns` wide or wider comes back whole, never cut.
  return width >= columns ? text : text + std::string(static_cast<std::size_t>(columns - width), ' ');
}

std::string localTime(std::int64_t seconds, Language language) {
  // Zero counts as no time, so the epoch itself also shows "?".
  if (seconds == 0) return "?";
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&time, &parts) == nullptr) return "?";
  char text[64];
  // strftime returns 0 when the result is empty or does not fit in 64 bytes; either case gives
  // "?".
  if (std::strftime(text, sizeof text, say(language, {"%Y-%m-%d %H:%M", "%d.%m.%Y %H:%M"}), &parts) == 0) {
    return "?";
  }
  return text;
}

std::string fittingFields(const std::vector<std::vector<std::string>>& fields, int columns) {
  std::string line;
  for (const std::vector<std::string>& forms : fields) {
    const auto fits = std::find_if(forms.begin(), forms.end(), [&](const std::string& form) {
      return TerminalText::width(line) + TerminalText::width(form) <= columns;
    });
    // The loop stops at the first field with no fitting form, so a shorter field after it is not
    // taken either.
    if (fits == forms.end()) break;
    line += *fits;
  }
  return line;
}

std::vector<std::string> wrapped(const std::string& text, int columns, int indent) {
  // With no room at all, the text comes back as one unbroken line.
  if (columns < 1) return {text};
  // An indent of half the width or more is dropped: with 16 columns, an indent of 9 becomes 0.
  if (indent >= columns / 2) indent = 0;
  const std::string margin(static_cast<std::size_t>(std::max(0, indent)), ' ');
  std::vector<std::string> lines;
  std::string line = text;
  std::size_t keep = 0;  // the indent of a continued line is no place to break
  while (TerminalText::width(line) > columns) {
    const std::size_t at = breakAt(line, columns, keep);
    std::string head;
    std::string rest;
    if (at != std::string::npos) {
      head = line.substr(0, at);
      rest = line.substr(at + 1);
    } else {
      // One word wider than the line: it goes on over the next.
      head = TerminalText::truncate(line, columns);
      // A head no longer than the indent means the truncated part holds no character of the word.
      if (head.size() <= keep) {
        // Not even one character fits after the indent: take one anyway, whole.
        std::size_t end = keep + 1;
        while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
        head = line.substr(0, end);
      }
      rest = line.substr(head.size());
    }
    lines.push_back(withoutTrailingSpaces(head));
    // Example: "x supercalifragilistic" in 8 with indent 2. "x" goes first, then "
    // supercalifragilistic" has no space past the indent and is cut to "  superc".
    line = margin + withoutLeadingSpaces(rest);
    keep = margin.size();
  }
  lines.push_back(withoutTrailingSpaces(line));
  return lines;
}

}  // namespace Ostrel::detail
