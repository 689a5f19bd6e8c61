/*
 * Draws the largest-files screen with curses: a header bar with the folder and the list's counts
 * and restrictions, the visible rows of a LargestFiles list, and a footer with hints or a message.
 * It also draws the filter prompt that takes over the bottom line. drawLargest erases the screen,
 * draws the three parts in order and stages them with wnoutrefresh, so the terminal changes only
 * at the next doupdate. Drawing the rows moves the list's first visible row, so the list is passed
 * non-const.
 */
#include "LargestScreen.h"

#include <curses.h>

#include <algorithm>
#include <vector>

#include "ScreenParts.h"
#include "Terminal.h"

namespace Ostrel {

using detail::putText;
using detail::setBarAttributes;
using detail::trimmed;
using OstrelCore::SizeText::formatCount;
using OstrelCore::SizeText::formatSize;
namespace TerminalText = OstrelCore::TerminalText;

namespace {

// After "of": "of 5 files", "из 5 файлов".
constexpr CountedNoun kOfFiles{"file", "files", "файла", "файлов", "файлов"};

// Right-aligns by TerminalText::width rather than byte count; text already `columns` wide or wider
// comes back uncut.
std::string padLeft(const std::string& text, int columns) {
  const int width = TerminalText::width(text);
  return width >= columns ? text : std::string(static_cast<std::size_t>(columns - width), ' ') + text;
}

void drawHeader(const LargestFiles& list, const Browser& browser, const Look& look, const Marks& marks,
                const std::optional<Marks::Freed>& freed, int columns) {
  // The right part is built first, since the folder's path gets only the columns it leaves.
  std::string right;
  if (!marks.empty()) {
    right += filled(say(look.language, {"{1} marked", "отмечено: {1}"}), {std::to_string(marks.size())});
    if (freed) {
      right += filled(say(look.language, {", frees {1}", ", освободит {1}"}),
                      {trimmed(formatSize(freed->frees, look.sizeStyle, look.plainBytes))});
    }
    right += "  ";
  }
  right += largestCount(list, look);
  if (list.query().sizeKind == SizeKind::apparent) right += say(look.language, {", apparent", ", видимый"});
  if (!list.query().typeName.empty()) right += "  " + list.query().typeName;
  // A type chosen in the types view already names the restriction, so "options restrict" shows
  // only without one.
  if (list.query().restriction.restricts() && list.query().typeName.empty())
    right += say(look.language, {"  options restrict", "  есть ограничения"});
  if (list.query().filter.isActive()) {
    right += filled(say(look.language, {"  filter {1}", "  фильтр {1}"}),
                    {shown(list.query().filter.pattern(), look)});
  }
  right += " ";
  // The right part is capped at columns - 10, so the title and folder keep at least 10 columns.
  // The folder path is abbreviated into what remains after the title and one more column.
  const int rightWidth = std::min(TerminalText::width(right), std::max(0, columns - 10));
  const std::string title = say(look.language, {" Largest files in ", " Самые большие файлы в "});
  const std::string where =
      TerminalText::abbreviate(shown(browser.folder().url().path(), look),
                               columns - rightWidth - TerminalText::width(title) - 1, look.charset);
  setBarAttributes(look);
  putText(0, 0, title + where, columns - rightWidth);
  putText(0, columns - rightWidth, right, rightWidth);
  attr_set(A_NORMAL, 0, nullptr);
}

// The rows on screen: mark ("H" for one of several links), size, age, the
// marks' "*", and the path below the folder.
void drawRows(LargestFiles& list, const Look& look, const Marks& marks, int rows, int columns) {
  // The header and the footer take one row each.
  const int height = std::max(0, rows - 2);
  const std::size_t first = list.firstVisible(static_cast<std::size_t>(height));
  // The inner min keeps the subtraction from underflowing when first lies past the end.
  const std::size_t count =
      std::min(list.count() - std::min(first, list.count()), static_cast<std::size_t>(height));
  if (list.count() == 0 && height > 0) {
    // The empty-list text says whether the filter or the options could be why nothing is shown.
    putText(1, 2,
            list.query().filter.isActive() || list.query().restriction.restricts()
                ? say(look.language, {"(no file here matches)", "(здесь нет подходящих файлов)"})
                : say(look.language, {"(no files here)", "(здесь нет файлов)"}),
            columns - 2);
  }
  std::vector<std::string> sizes;
  std::vector<std::string> ages;
  // The size and age columns are measured over the visible rows before any row is built, at least
  // 9 and 5 wide. This keeps the rows on screen aligned and independent of rows off screen.
  int sizeWidth = 9;
  int ageWidth = 5;
  for (std::size_t i = 0; i < count; ++i) {
    const LargestFile& file = list.file(first + i);
    sizes.push_back(trimmed(formatSize(file.size, look.sizeStyle, look.plainBytes)));
    ages.push_back(shortAge(file.modificationTime, list.query().now, look.language));
    sizeWidth = std::max(sizeWidth, TerminalText::width(sizes.back()));
    ageWidth = std::max(ageWidth, TerminalText::width(ages.back()));
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t position = first + i;
    const std::string path = list.pathOf(position);
    const bool marked = !marks.empty() && marks.contains(path);
    std::string row = list.file(position).shared ? "H " : "  ";
    // Example: at the least widths the path starts at column 21: 2 for the link mark, then 9, 2,
    // 5, and 3 for the marks' "*" with its spaces.
    row += padLeft(sizes[i], sizeWidth) + "  " + padLeft(ages[i], ageWidth) + (marked ? " * " : "   ");
    const int pathWidth = std::max(1, columns - TerminalText::width(row) - 1);
    row += TerminalText::abbreviate(shown(list.relativePath(position), look), pathWidth, look.charset);
    // Only the cursor's row is reversed, and the attribute is reset after each row.
    attr_set(position == list.cursor() ? A_REVERSE : A_NORMAL, 0, nullptr);
    putText(1 + static_cast<int>(i), 0, row, columns);
    attr_set(A_NORMAL, 0, nullptr);
  }
}

void drawFooter(const Look& look, const std::string& message, int rows, int columns) {
  const std::string help = say(look.language, {"  ? help ", "  ? справка "});
  // A message takes the whole footer and hides the help hint; the hint's width is capped at the
  // screen's.
  const int helpWidth = !message.empty() ? 0 : std::min(columns, TerminalText::width(help));
  const std::string footer =
      !message.empty() ? " " + message
                       : say(look.language, {" Enter: to its folder   Left or F: back to the folder view",
                                             " Enter: в его папку   Left или F: назад к папке"});
  setBarAttributes(look);
  putText(rows - 1, 0, footer, columns - helpWidth);
  if (helpWidth > 0) putText(rows - 1, columns - helpWidth, help, helpWidth);
  attr_set(A_NORMAL, 0, nullptr);
}

}  // namespace

std::string largestCount(const LargestFiles& list, const Look& look) {
  const auto listed = static_cast<std::int64_t>(list.count());
  const std::int64_t all = list.qualifying();
  // When every qualifying file is listed, the count is a plain number of files. Otherwise both
  // numbers show, as "largest {1} of {2} files", with the noun agreeing with the total.
  if (listed == all) {
    return formatCount(all, look.sizeStyle) + " " + nounFor(look.language, all, kFiles);
  }
  return filled(say(look.language, {"largest {1} of {2} {3}", "самые большие: {1} из {2} {3}"}),
                {formatCount(listed, look.sizeStyle), formatCount(all, look.sizeStyle),
                 nounFor(look.language, all, kOfFiles)});
}

void drawLargest(LargestFiles& list, const Browser& browser, const Look& look, const std::string& message,
                 const Marks& marks, const std::optional<Marks::Freed>& freed) {
  erase();
  drawHeader(list, browser, look, marks, freed, COLS);
  drawRows(list, look, marks, LINES, COLS);
  drawFooter(look, message, LINES, COLS);
  wnoutrefresh(stdscr);
}

void drawFilterPrompt(const std::string& typed, const Look& look) {
  const std::string line =
      say(look.language, {" Filter (shell pattern; Enter applies, empty: off; Esc cancels): ",
                          " Фильтр (шаблон; Enter — применить, пустой — снять; Esc — отмена): "}) +
      shown(typed, look);
  setBarAttributes(look);
  putText(LINES - 1, 0, line, COLS);
  attr_set(A_NORMAL, 0, nullptr);
  // The cursor after the text typed, where the next character goes.
  move(LINES - 1, std::min(COLS - 1, TerminalText::width(line)));
  wnoutrefresh(stdscr);
}

}  // namespace Ostrel
