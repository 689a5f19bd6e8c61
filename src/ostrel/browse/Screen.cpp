/*
 * Draws the scanning screen and the browser with curses. drawBrowser erases, then draws the header
 * on row 0, the list from row 1 to LINES-2 and the footer on the last row. It only stages stdscr
 * with wnoutrefresh; present() does the doupdate that reaches the terminal. drawScanning, in
 * contrast, refreshes at once. All text goes through put, which cuts and pads by display width, so
 * each cell covers exactly its columns. Row cells are built for the visible rows first, so each
 * column is as wide as its widest visible value.
 */
#include "Screen.h"

#include <curses.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "Keys.h"
#include "ScreenParts.h"
#include "Terminal.h"

namespace Ostrel {

using OstrelCore::ScanNode;
using OstrelCore::SizeText::formatCount;
using OstrelCore::SizeText::formatSize;
using OstrelCore::TerminalText::Charset;
namespace TerminalText = OstrelCore::TerminalText;
using detail::markCharacter;
using detail::trimmed;

namespace {

// Writes `text` (safe, as TerminalText makes it) at a row and column, cut to
// `columns`, then pads with spaces to exactly `columns`.
void put(int row, int column, std::string_view text, int columns) {
  // A zero or negative width draws nothing, as can happen on a very narrow terminal.
  if (columns <= 0) return;
  std::string cut = TerminalText::truncate(text, columns);
  // The width is measured after cutting, in display columns, so a character two columns wide gets
  // one space less of padding. Text 7 wide in 10 columns gets 3 spaces.
  const int width = TerminalText::width(cut);
  cut.append(static_cast<std::size_t>(std::max(0, columns - width)), ' ');
  mvaddstr(row, column, cut.c_str());
}

// " " and the text. (Built by appending: GCC 12 warns about `" " + text`
// under optimisation, wrongly; its bug 105329.)
std::string afterSpace(const std::string& text) {
  std::string spaced = " ";
  spaced += text;
  return spaced;
}

std::string padLeft(const std::string& text, int columns) {
  const int width = TerminalText::width(text);
  // For example "12" in 5 columns gives "   12". Text as wide as the column or wider comes back
  // unchanged, and put cuts it.
  return width >= columns ? text : std::string(static_cast<std::size_t>(columns - width), ' ') + text;
}

void withAttributes(attr_t attributes, short pair, const auto& draw) {
  attr_set(attributes, pair, nullptr);
  draw();
  // Attributes go back to normal after each drawing, so they never carry over to the next cell.
  attr_set(A_NORMAL, 0, nullptr);
}

// The header and footer look: colour when there is some, reverse video in a
// monochrome terminal or with NO_COLOR.
void barAttributes(const Look& look) {
  if (look.colour) {
    attr_set(A_NORMAL, kPairBar, nullptr);
  } else {
    attr_set(A_REVERSE, 0, nullptr);
  }
}

// A change in the size style, with its sign: "+4.0 KiB", "-512 B".
std::string signedSize(std::int64_t change, const Look& look) {
  const std::uint64_t magnitude =
      change < 0 ? 0 - static_cast<std::uint64_t>(change) : static_cast<std::uint64_t>(change);
  std::string text = formatSize(static_cast<std::int64_t>(magnitude), look.sizeStyle, look.plainBytes);
  // Leading spaces from formatSize are removed so the sign sits next to the number.
  text.erase(0, text.find_first_not_of(' '));
  return (change < 0 ? "-" : "+") + text;
}

// The order, "by size ↓".
std::string sortLabel(const Browser& browser, const Look& look) {
  const bool utf8 = look.charset == Charset::utf8;
  // Non-UTF-8 charsets get the ASCII arrows v and ^.
  const char* arrow = browser.isDescending() ? (utf8 ? "\u2193" : "v") : (utf8 ? "\u2191" : "^");
  Words order{"", ""};
  switch (browser.sortKey()) {
    case SortKey::size:
      order = {"by size", "по размеру"};
      break;
    case SortKey::name:
      order = {"by name", "по имени"};
      break;
    case SortKey::items:
      order = {"by items", "по числу записей"};
      break;
    case SortKey::modified:
      order = {"by time", "по времени"};
      break;
    case SortKey::change:
      order = {"by change", "по изменению"};
      break;
  }
  return std::string(say(look.language, order)) + " " + arrow;
}

// A removed entry's size in the older scan, in the kind shown.
std::string formerSize(const Browser& browser, const Entry& entry, const Look& look) {
  const std::optional<Browser::Change> change = browser.changeOf(entry);
  // A removed entry's change is minus its former size, so negating it gives that size back; with
  // no change known it shows 0.
  return trimmed(formatSize(change ? -change->change : 0, look.sizeStyle, look.plainBytes));
}

// The change column: "new", "=", "+4.0 KiB", "-512.0 B" (for a removed entry
// its whole former size, even 0), or "?" for a file when the older scan kept
// no files.
std::string changeText(const Browser& browser, const Entry& entry, const Look& look) {
  const std::optional<Browser::Change> change = browser.changeOf(entry);
  // The order of the checks matters: unknown first, then removed, then new; only then is the sign
  // of the change read.
  if (!change) return "?";
  if (entry.isRemoved()) return "-" + formerSize(browser, entry, look);
  if (!change->before) return say(look.language, {"new", "новое"});
  if (change->change == 0) return "=";
  return signedSize(change->change, look);
}

// The header: the folder's path; on the right its total and the order.
void drawHeader(const Browser& browser, const Look& look, const Marks& marks,
                const std::optional<Marks::Freed>& freed, int columns) {
  const ScanNode& folder = browser.folder();
  const Language language = look.language;
  // Fields that do not fit go whole, the last first, before the path is
  // shortened past 10 columns.
  std::vector<std::vector<std::string>> fields;
  if (!marks.empty()) {
    std::string marked = filled(say(language, {"{1} marked", "отмечено: {1}"}),
                                {formatCount(static_cast<std::int64_t>(marks.size()), look.sizeStyle)});
    if (freed) {
      marked += filled(say(language, {", frees {1}", ", освободит {1}"}),
                       {trimmed(formatSize(freed->frees, look.sizeStyle, look.plainBytes))});
    }
    fields.push_back({marked + "  "});
  }
  fields.push_back({filled(say(language, {"{1} in {2} {3}  {4}", "{1} в {2} {3}  {4}"}),
                           {formatSize(browser.sizeOf(folder), look.sizeStyle, look.plainBytes),
                            formatCount(folder.fileCount(), look.sizeStyle),
                            nounFor(language, folder.fileCount(), kInFiles), sortLabel(browser, look)})});
  if (!browser.showsHidden()) fields.push_back({say(language, {"  hidden off", "  без скрытых"})});
  if (browser.filter().isActive()) {
    fields.push_back(
        {filled(say(language, {"  filter {1}", "  фильтр {1}"}), {shown(browser.filter().pattern(), look)})});
  }
  if (browser.hasBaseline()) {
    const std::optional<std::int64_t> change = browser.folderChange();
    fields.push_back(
        {"  " + (change ? signedSize(*change, look) : std::string(say(language, {"new", "новая"})))});
    const OstrelCore::FolderBaseline::Removed removed = browser.removedHere();
    if (removed.count > 0) {
      fields.push_back({filled(say(language, {", {1} removed ({2})", ", удалено: {1} ({2})"}),
                               {formatCount(static_cast<std::int64_t>(removed.count), look.sizeStyle),
                                signedSize(-removed.size, look)})});
    }
  }
  // The total gets at most columns-11 and is capped at columns-10, so the path keeps at least 10
  // columns. At 80 columns with a total 30 wide, the path is drawn in 50 columns and abbreviated
  // to 48.
  const std::string total = detail::fittingFields(fields, std::max(0, columns - 11)) + " ";
  const int totalWidth = std::min(TerminalText::width(total), std::max(0, columns - 10));
  std::string where = shown(folder.url().path(), look);
  if (browser.isAtRoot() && !browser.rootTarget().empty()) where += " -> " + shown(browser.rootTarget(), look);
  const std::string path = TerminalText::abbreviate(where, columns - totalWidth - 2, look.charset);
  barAttributes(look);
  put(0, 0, " " + path, columns - totalWidth);
  put(0, columns - totalWidth, total, totalWidth);
  attr_set(A_NORMAL, 0, nullptr);
}

// The cells of the rows on screen, and the columns sized for them.
struct ListCells {
  std::vector<std::string> sizes;
  std::vector<std::string> items;
  std::vector<std::string> changes;  // with a baseline only
  std::vector<std::string> times;    // with the time column only
  // Starting widths are minimums. The size column is at least 9 wide; a change width of 0 means no
  // change column.
  int sizeWidth = 9;
  int changeWidth = 0;
  int itemsWidth = 1;
};

// The time column is on (m) and the scan has times to show.
bool showsTimes(const Browser& browser, const Look& look) {
  return look.modificationTimes && browser.hasModificationTimes();
}

ListCells cellsOf(const Browser& browser, const Look& look, std::size_t first, std::size_t count) {
  ListCells cells;
  for (std::size_t i = 0; i < count; ++i) {
    const Entry entry = browser.entry(first + i);
    // What is gone has no size now: "-", as ostrel diff writes it.
    cells.sizes.push_back(entry.isRemoved()
                              ? std::string("-")
                              : formatSize(browser.sizeOf(entry), look.sizeStyle, look.plainBytes));
    const std::optional<std::int64_t> itemCount = Browser::itemsOf(entry);
    cells.items.push_back(itemCount ? formatCount(*itemCount, look.sizeStyle) : std::string());
    // Widths follow the widest visible cell, so columns can shift as the list scrolls.
    cells.sizeWidth = std::max(cells.sizeWidth, TerminalText::width(cells.sizes.back()));
    if (browser.hasBaseline()) {
      cells.changes.push_back(changeText(browser, entry, look));
      cells.changeWidth = std::max(cells.changeWidth, TerminalText::width(cells.changes.back()));
    }
    cells.itemsWidth = std::max(cells.itemsWidth, TerminalText::width(cells.items.back()));
    if (showsTimes(browser, look)) {
      cells.times.push_back(entry.isRemoved()
                                ? std::string()
                                : detail::localTime(browser.modificationTimeOf(entry), look.language));
    }
  }
  return cells;
}

constexpr int kBarWidth = 10;
// "2026-12-18 01:30", on a screen that leaves room for names beside it.
constexpr int kTimeWidth = 16;
// The time column is drawn only from this many columns.
constexpr int kTimeColumnFrom = 60;

// The entry's share of its folder as a bar, " [###       ]".
void drawBar(int row, int column, double share, attr_t base, bool coloured) {
  // The share is rounded to the nearest of 10 cells: 0.34 gives 3 hashes and 0.35 gives 4. The
  // clamp keeps any share outside 0 to 1 within the bar.
  const int filled = std::clamp(static_cast<int>(share * kBarWidth + 0.5), 0, kBarWidth);
  withAttributes(base, 0, [&] { put(row, column, " [", 2); });
  withAttributes(base, coloured ? kPairGraph : 0, [&] {
    put(row, column + 2,
        std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(kBarWidth - filled), ' '),
        kBarWidth);
  });
  withAttributes(base, 0, [&] { put(row, column + 2 + kBarWidth, "]", 1); });
}

// The row of the entry at `position`, the `i`th on screen: mark, size,
// change, share, bar, items and name, as far as the width allows.
void drawRow(const Browser& browser, const Look& look, const Marks& marks, const ListCells& cells,
             std::size_t i, std::size_t position, int row, int columns) {
  const Entry entry = browser.entry(position);
  // Marks are kept by path, and a removed entry never shows as marked.
  const bool marked = !marks.empty() && !entry.isRemoved() && marks.contains(browser.pathOf(entry));
  const bool isSelected = position == browser.cursor();
  const std::int64_t parentSize = browser.sizeOf(browser.folder());
  // A folder of size 0 gives a share of 0 instead of dividing by zero.
  const double share =
      parentSize > 0 ? static_cast<double>(browser.sizeOf(entry)) / static_cast<double>(parentSize) : 0.0;
  int column = 0;
  const Mark mark = browser.markOf(entry);
  const bool removed = entry.isRemoved();
  // Selection's reverse video takes the place of the dim look of a removed entry.
  const attr_t base = isSelected ? A_REVERSE : removed ? A_DIM : A_NORMAL;
  withAttributes(base | (mark == Mark::unreadable ? A_BOLD : A_NORMAL),
                 look.colour && mark != Mark::none && !isSelected ? kPairMark : 0,
                 [&] { put(row, column, std::string(1, markCharacter(mark)), 1); });
  column += 1;
  withAttributes(base, 0, [&] {
    put(row, column, afterSpace(padLeft(cells.sizes[i], cells.sizeWidth)), cells.sizeWidth + 1);
  });
  column += cells.sizeWidth + 1;
  if (cells.changeWidth > 0) {
    withAttributes(base, 0, [&] {
      put(row, column, afterSpace(padLeft(cells.changes[i], cells.changeWidth)), cells.changeWidth + 1);
    });
    column += cells.changeWidth + 1;
  }
  char percent[16] = "";
  // " %5.1f%%" is 7 characters for shares below 100, such as " 34.5%", which matches the 7
  // columns. A removed entry leaves the buffer empty, and put pads it to blanks.
  if (!removed) std::snprintf(percent, sizeof percent, " %5.1f%%", share * 100.0);
  // Russian uses a decimal comma, so the point is swapped in the formatted text.
  if (look.language == Language::russian) std::replace(std::begin(percent), std::end(percent), '.', ',');
  withAttributes(base, 0, [&] { put(row, column, percent, 7); });
  column += 7;
  // The bar appears from 50 columns and the items column from 40, so a narrow screen keeps size
  // and share.
  if (columns >= 50) {
    drawBar(row, column, share, base, look.colour && !isSelected);
    column += kBarWidth + 3;
  }
  if (columns >= 40) {
    withAttributes(base, 0, [&] {
      put(row, column, afterSpace(padLeft(cells.items[i], cells.itemsWidth)), cells.itemsWidth + 1);
    });
    column += cells.itemsWidth + 1;
  }
  if (!cells.times.empty() && columns >= kTimeColumnFrom) {
    withAttributes(
        base, 0, [&] { put(row, column, afterSpace(padLeft(cells.times[i], kTimeWidth)), kTimeWidth + 1); });
    column += kTimeWidth + 1;
  }
  // A removed entry says so after its name, with its size before.
  const std::string gone = removed
                               ? filled(say(look.language, {"  [removed, was {1}]", "  [удалено, было {1}]"}),
                                        {formerSize(browser, entry, look)})
                               : std::string();
  // The name is cut one short of nameWidth because the prefix is 3 characters (mark or star pair,
  // then "/" or space). 3 + nameWidth - 1 + the width of gone fills exactly columns - column.
  const int nameWidth = std::max(0, columns - column - 2 - TerminalText::width(gone));
  const std::string name =
      TerminalText::abbreviate(shown(Browser::rawNameOf(entry), look), nameWidth - 1, look.charset);
  const bool isFolder = entry.isFolderLike();
  withAttributes(base | (isFolder && !removed ? A_BOLD : A_NORMAL),
                 look.colour && isFolder && !removed && !isSelected ? kPairFolder : 0, [&] {
                   put(row, column, std::string(marked ? " *" : "  ") + (isFolder ? "/" : " ") + name + gone,
                       columns - column);
                 });
}

// The list between header and footer, scrolled to keep the cursor in view.
void drawList(Browser& browser, const Look& look, const Marks& marks, int rows, int columns) {
  const int listTop = 1;
  const int height = std::max(0, rows - 2);
  const std::size_t first = browser.firstVisible(static_cast<std::size_t>(height));
  // If the first visible row lies past the end, count becomes 0 instead of wrapping around.
  const std::size_t count =
      std::min(browser.count() - std::min(first, browser.count()), static_cast<std::size_t>(height));
  if (browser.count() == 0 && height > 0) {
    const ScanNode& folder = browser.folder();
    const bool empty = folder.children().empty() && folder.files().empty();
    // An empty folder comes first; otherwise the filter is blamed when it is on, and otherwise
    // hidden entries are.
    const Words none = empty ? Words{"(empty folder)", "(пустая папка)"}
                       : browser.filter().isActive()
                           ? Words{"(nothing matches the filter: / and Enter clears it)",
                                   "(под фильтр ничего не подходит: / и Enter снимают его)"}
                           : Words{"(only hidden entries: press e)", "(только скрытые записи: нажмите e)"};
    put(listTop, 2, say(look.language, none), columns - 2);
  }
  const ListCells cells = cellsOf(browser, look, first, count);
  for (std::size_t i = 0; i < count; ++i) {
    drawRow(browser, look, marks, cells, i, first + i, listTop + static_cast<int>(i), columns);
  }
}

// The footer: the whole scan's usage, unreadable folders, and on the right,
// whatever the width, the key for help; or the message instead. On a narrow
// screen the fields shorten, then go, whole.
void drawFooter(const Browser& browser, const Look& look, const std::string& message, int rows, int columns) {
  const Language language = look.language;
  const std::string help = say(language, {"  ? help ", "  ? справка "});
  // A message drops the help key, so the message gets the whole width.
  const int helpWidth = !message.empty() ? 0 : std::min(columns, TerminalText::width(help));
  std::string footer;
  if (!message.empty()) {
    footer = " " + message;
  } else {
    const auto& result = browser.tree().result;
    const std::string total = trimmed(formatSize(result.totalBytes, look.sizeStyle, look.plainBytes));
    // The total has three forms, longest first: long label, short label, and the bare number.
    std::vector<std::vector<std::string>> fields = {
        {filled(say(language, {" Total disk usage: {1}", " Всего на диске: {1}"}), {total}),
         filled(say(language, {" Total: {1}", " Всего: {1}"}), {total}), afterSpace(total)}};
    if (browser.hasApparentSizes()) {
      const std::string apparent =
          trimmed(formatSize(browser.tree().root.apparentSize(), look.sizeStyle, look.plainBytes));
      fields.push_back({filled(say(language, {"  Apparent size: {1}", "  Видимый размер: {1}"}), {apparent}),
                        filled(say(language, {"  Apparent: {1}", "  Видимый: {1}"}), {apparent})});
    }
    fields.push_back({filled(say(language, {"  Unreadable: {1}", "  Не прочитано: {1}"}),
                             {formatCount(result.stats.denied, look.sizeStyle)})});
    footer = detail::fittingFields(fields, columns - helpWidth);
  }
  barAttributes(look);
  put(rows - 1, 0, footer, columns - helpWidth);
  if (helpWidth > 0) put(rows - 1, columns - helpWidth, help, helpWidth);
  attr_set(A_NORMAL, 0, nullptr);
}

}  // namespace

namespace detail {

void putText(int row, int column, std::string_view text, int columns) { put(row, column, text, columns); }

void setBarAttributes(const Look& look) { barAttributes(look); }

}  // namespace detail

std::string shown(std::string_view raw, const Look& look) { return TerminalText::escape(raw, look.charset); }

void drawScanning(const ScanningView& view, const Look& look) {
  const Language language = look.language;
  erase();
  barAttributes(look);
  put(0, 0,
      say(language, view.rescan ? Words{" ostrel - scanning again", " ostrel — повторное сканирование"}
                                : Words{" ostrel - scanning", " ostrel — сканирование"}),
      COLS);
  attr_set(A_NORMAL, 0, nullptr);

  const int labelWidth = 10;
  // The value gets what remains after a 2-column margin and the 10-column label.
  const int valueWidth = std::max(0, COLS - 2 - labelWidth);
  const double seconds = std::chrono::duration<double>(view.elapsed).count();
  char elapsed[32];
  // The format string comes from say, so the unit follows the language; Russian then gets a
  // decimal comma.
  std::snprintf(elapsed, sizeof elapsed, say(language, {"%.1f s", "%.1f с"}), seconds);
  if (language == Language::russian) std::replace(std::begin(elapsed), std::end(elapsed), '.', ',');
  struct Line {
    Words label;
    std::string value;
  };
  const Line lines[] = {
      {{"Folder", "Папка"}, TerminalText::abbreviate(shown(view.rootPath, look), valueWidth, look.charset)},
      {{"Files", "Файлов"}, formatCount(view.files, look.sizeStyle)},
      {{"Folders", "Папок"}, formatCount(view.folders, look.sizeStyle)},
      {{"Size", "Размер"}, trimmed(formatSize(view.bytes, look.sizeStyle, look.plainBytes))},
      {{"Elapsed", "Прошло"}, elapsed},
      {{"Reading", "Читается"},
       TerminalText::abbreviate(shown(view.currentPath, look), valueWidth, look.charset)},
  };
  int row = 2;
  for (const Line& line : lines) {
    // Lines stop before the last row; the cancel hint needs one blank row and one more free below.
    if (row >= LINES - 1) break;
    put(row, 2, say(language, line.label), labelWidth);
    put(row, 2 + labelWidth, line.value, valueWidth);
    ++row;
  }
  if (row + 1 < LINES) {
    put(row + 1, 2, say(language, {"Press q, Esc or Ctrl-C to cancel.", "Отмена: q, Esc или Ctrl-C."}),
        COLS - 2);
  }
  // The scanning screen is refreshed at once, while drawBrowser only stages its drawing for
  // present().
  refresh();
}

void drawBrowser(Browser& browser, const Look& look, const std::string& message, const Marks& marks,
                 const std::optional<Marks::Freed>& freed) {
  erase();
  drawHeader(browser, look, marks, freed, COLS);
  drawList(browser, look, marks, LINES, COLS);
  drawFooter(browser, look, message, LINES, COLS);
  wnoutrefresh(stdscr);
}

void present() { doupdate(); }

}  // namespace Ostrel
