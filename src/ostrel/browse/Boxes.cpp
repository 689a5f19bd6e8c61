/*
 * Draws the boxes that pop over the browser's list: the confirmation before deleting one entry or
 * many marked ones, the information on one entry, the scrolling help and a one-line notice. Every
 * box goes through the same three helpers. centredBox makes a bordered, cleared window that fits
 * the screen, and boxLine writes one line inside the border, cut to fit. showBox pushes stdscr and
 * the box out in one update and then frees the window. Texts come in English or Russian through
 * say and filled, and sizes through formatSize in the look's style.
 */
#include <curses.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "Keys.h"
#include "Screen.h"
#include "ScreenParts.h"

namespace Ostrel {

// The boxes drawn over the list: the delete confirmation, the information
// on one entry, the help and a notice. Each is a window of its own in the
// middle of the screen, shown at once and then let go; the list below stays
// as drawBrowser drew it.

using detail::boxLine;
using detail::centredBox;
using detail::padRight;
using detail::showBox;
using detail::trimmed;
using OstrelCore::ScanNode;
using OstrelCore::SizeText::formatCount;
using OstrelCore::SizeText::formatSize;
namespace TerminalText = OstrelCore::TerminalText;

namespace {

// What deleting an entry does to the disk: the bytes it frees (those of
// files with no link left elsewhere) and those that stay taken through links
// elsewhere.
struct Deletion {
  // Bytes freed: a folder's size less its shared part, or a file's allocated size.
  std::int64_t frees = 0;
  // Bytes that stay in use because another link still holds them.
  std::int64_t stays = 0;
};

// A folder's split comes from its own totals: 10 MiB with 3 MiB shared frees 7 MiB and leaves 3
// MiB. A file's split comes from its leaf details; a shared leaf whose link count is not 1 frees
// nothing, and all of its allocated size stays.
Deletion deletionOf(const Browser& browser, const Entry& entry) {
  if (entry.isFolder()) {
    const ScanNode& folder = *entry.folder;
    return Deletion{.frees = folder.size() - folder.sharedSize(), .stays = folder.sharedSize()};
  }
  // With neither a folder nor a leaf there is nothing to measure, and both counts stay zero.
  if (entry.leaf == nullptr) return {};
  const OstrelCore::ScanLeaf leaf = browser.leafDetails(entry);
  if (leaf.shared && leaf.linkCount != 1) return Deletion{.frees = 0, .stays = leaf.allocatedSize};
  return Deletion{.frees = leaf.allocatedSize, .stays = 0};
}

}  // namespace

namespace detail {

// A box of `height` × `width` in the middle of the screen, cleared.
WINDOW* centredBox(int height, int width) {
  // Clamped so the window fits the terminal; a box as large as the screen starts at row and column
  // 0.
  height = std::min(height, LINES);
  width = std::min(width, COLS);
  WINDOW* window = newwin(height, width, (LINES - height) / 2, (COLS - width) / 2);
  // newwin can fail. Every caller checks for null and then draws nothing.
  if (window == nullptr) return nullptr;
  werase(window);
  box(window, 0, 0);
  return window;
}

void boxLine(WINDOW* box, int row, std::string_view text) {
  int height = 0;
  int width = 0;
  getmaxyx(box, height, width);
  // Rows 0 and height - 1 are the border, and a row outside the inside is dropped without a word.
  if (row <= 0 || row >= height - 1) return;
  // Two columns are kept on each side, for the border and a space; that is why the text starts at
  // column 2.
  const std::string cut = TerminalText::truncate(text, width - 4);
  mvwaddstr(box, row, 2, cut.c_str());
}

void showBox(WINDOW* box) {
  if (box == nullptr) return;
  // stdscr is queued first so the box lands on top of the list, and both reach the terminal in one
  // doupdate.
  wnoutrefresh(stdscr);
  wnoutrefresh(box);
  doupdate();
  // The window is freed once shown; its drawing stays on the terminal until something is drawn
  // over it.
  delwin(box);
}

}  // namespace detail

namespace {

// "3 files", "3 файла": a count and its noun in the look's language.
std::string counted(std::int64_t count, const CountedNoun& noun, const Look& look) {
  return formatCount(count, look.sizeStyle) + " " + nounFor(look.language, count, noun);
}

// English singular and plural, then three Russian forms, from which nounFor picks by language and
// count.
constexpr CountedNoun kFolders{"folder", "folders", "папка", "папки", "папок"};

// The size in units without its padding, with the exact bytes added from 1000 up. For 1536 bytes
// the unit form is followed by "(1,536 B)"; below 1000 the unit form already shows every byte.
std::string sizeLine(std::int64_t bytes, const Look& look) {
  std::string text = trimmed(formatSize(bytes, look.sizeStyle, false));
  if (bytes >= 1000) text += " (" + formatSize(bytes, look.sizeStyle, true) + ")";
  return text;
}

}  // namespace

// Eight rows: the question, what it frees, what stays (only when something does), a blank row, the
// keys and the borders.
void drawDeleteConfirmation(const Browser& browser, const Entry& entry, const Look& look) {
  const Language language = look.language;
  // At most 72 columns. The name gets 20 fewer than the box, so the words of the question around
  // it still fit.
  const int width = std::min(COLS, 72);
  WINDOW* box = centredBox(8, width);
  if (box == nullptr) return;
  const std::string name =
      TerminalText::abbreviate(shown(Browser::rawNameOf(entry), look), width - 20, look.charset);
  boxLine(box, 1,
          filled(say(language, entry.isFolder() ? Words{"Delete the folder /{1} ?", "Удалить папку /{1} ?"}
                                                : Words{"Delete the file {1} ?", "Удалить файл {1} ?"}),
                 {name}));
  // What it frees is disk space, whichever size is shown: the blocks of what
  // has no link left elsewhere.
  const Deletion deletion = deletionOf(browser, entry);
  // This follows the look's plain-bytes switch, unlike sizeLine, which always adds the bytes.
  const std::string frees = formatSize(deletion.frees, look.sizeStyle, look.plainBytes);
  boxLine(box, 2,
          entry.isFolder()
              ? filled(say(language, {"Frees {1} in {2}, for good.", "Освободит {1} в {2}, безвозвратно."}),
                       {frees, counted(entry.folder->fileCount(), kInFiles, look)})
              : filled(say(language, {"Frees {1}, for good.", "Освободит {1}, безвозвратно."}), {frees}));
  // Nothing is said of kept space when no byte stays.
  if (deletion.stays > 0) {
    boxLine(box, 3,
            filled(say(language, {"{1} stays: linked from elsewhere too.",
                                  "{1} останется занято: на это есть ссылки и в другом месте."}),
                   {formatSize(deletion.stays, look.sizeStyle, look.plainBytes)}));
  }
  boxLine(box, 5, say(language, {"y: delete    n or Esc: keep", "y: удалить    n или Esc: оставить"}));
  showBox(box);
}

void drawMarksConfirmation(const std::vector<std::string>& paths, bool toTrash,
                           const std::optional<Marks::Freed>& freed, const Look& look) {
  const Language language = look.language;
  constexpr std::size_t kNamed = 5;
  const std::size_t named = std::min(paths.size(), kNamed);
  const int width = std::min(COLS, 72);
  // Height is the named paths plus nine: borders, the question, the "and N more" row, a blank, two
  // detail lines, a blank and the keys. That is exactly what the longest case uses.
  WINDOW* box = centredBox(static_cast<int>(named) + 9, width);
  if (box == nullptr) return;
  const std::string count = counted(static_cast<std::int64_t>(paths.size()), kEntries, look);
  boxLine(box, 1,
          filled(say(language, toTrash ? Words{"Move {1} to the trash?", "Переместить {1} в корзину?"}
                                       : Words{"Delete {1}?", "Удалить {1}?"}),
                 {count}));
  int row = 1;
  // Only the first five paths are named; the rest are counted on one row.
  for (std::size_t i = 0; i < named; ++i) {
    boxLine(box, ++row, "  " + TerminalText::abbreviate(shown(paths[i], look), width - 8, look.charset));
  }
  if (paths.size() > named) {
    boxLine(box, ++row,
            filled(say(language, {"  and {1} more", "  и ещё {1}"}),
                   {formatCount(static_cast<std::int64_t>(paths.size() - named), look.sizeStyle)}));
  }
  // Leaves a blank row after the list.
  ++row;
  if (toTrash) {
    boxLine(box, ++row,
            say(language, {"They can be restored from the trash; nothing is freed",
                           "Восстановить можно из корзины; место освободится,"}));
    boxLine(box, ++row, say(language, {"until it is emptied.", "только когда она будет очищена."}));
  } else if (freed) {
    boxLine(box, ++row,
            filled(say(language, {"Frees {1} in {2}, for good.", "Освободит {1} в {2}, безвозвратно."}),
                   {formatSize(freed->frees, look.sizeStyle, look.plainBytes),
                    counted(freed->files, kInFiles, look)}));
    if (freed->stays > 0) {
      boxLine(box, ++row,
              filled(say(language, {"{1} stays: linked from elsewhere too.",
                                    "{1} останется занято: на это есть ссылки и в другом месте."}),
                     {formatSize(freed->stays, look.sizeStyle, look.plainBytes)}));
    }
  }
  // The keys go two rows below the last row written, leaving one blank row between.
  boxLine(box, row + 2,
          say(language,
              toTrash ? Words{"y: move to the trash    n or Esc: keep", "y: в корзину    n или Esc: оставить"}
                      : Words{"y: delete    n or Esc: keep", "y: удалить    n или Esc: оставить"}));
  showBox(box);
}

namespace {

// The information box's lines on a removed entry, a folder or a file.
using InformationLine = std::function<void(Words label, const std::string& value)>;

// A removed entry takes no space now. Its lines give the size it had in the older scan, and the
// apparent size only when the scan has apparent sizes.
void removedInformation(const Browser& browser, const RemovedView& gone, const Look& look,
                        const InformationLine& line) {
  const Language language = look.language;
  line({"Type", "Тип"},
       say(language, gone.isFolder
                         ? Words{"folder, gone since the older scan", "папка, удалена с прошлого скана"}
                         : Words{"file, gone since the older scan", "файл, удалён с прошлого скана"}));
  const Words before{"none; {1} before", "нет; было {1}"};
  line({"Disk usage", "На диске"}, filled(say(language, before), {sizeLine(gone.size, look)}));
  if (browser.hasApparentSizes()) {
    line({"Apparent size", "Видимый размер"},
         filled(say(language, before), {sizeLine(gone.apparentSize, look)}));
  }
}

void folderInformation(const Browser& browser, const ScanNode& folder, const Look& look,
                       const InformationLine& line) {
  const Language language = look.language;
  line({"Type", "Тип"}, say(language, {"folder", "папка"}));
  line({"Disk usage", "На диске"}, sizeLine(folder.size(), look));
  // For a folder the apparent-size line is always present and says when the scan lacks those
  // sizes, whereas for a removed entry the line is left out.
  line({"Apparent size", "Видимый размер"}, browser.hasApparentSizes()
                                                ? sizeLine(folder.apparentSize(), look)
                                                : say(language, {"not in this scan", "нет в этом скане"}));
  // The direct children are counted as folders, beside the totals of items and files below.
  const auto inside = static_cast<std::int64_t>(folder.children().size());
  line({"Items", "Записей"},
       filled(say(language, {"{1} ({2}, {3} directly inside)", "{1} ({2}, {3} прямо внутри)"}),
              {formatCount(folder.itemCount(), look.sizeStyle), counted(folder.fileCount(), kFiles, look),
               counted(inside, kFolders, look)}));
  // A Shared line appears only when some of the folder's size is also linked outside.
  if (folder.sharedSize() > 0) {
    line({"Shared", "Общее"},
         filled(say(language, {"{1} also linked outside; deleting frees {2}",
                               "{1} есть и снаружи по ссылкам; удаление освободит {2}"}),
                {sizeLine(folder.sharedSize(), look),
                 formatSize(folder.size() - folder.sharedSize(), look.sizeStyle, look.plainBytes)}));
  }
}

void fileInformation(const Browser& browser, const Entry& entry, const Look& look,
                     const InformationLine& line) {
  const Language language = look.language;
  const OstrelCore::ScanLeaf leaf = browser.leafDetails(entry);
  // Regular files, then anything not regular, and any other kind is shown as left out.
  line({"Type", "Тип"},
       say(language, leaf.kind == OstrelCore::LeafKind::file ? Words{"file", "файл"}
                     : leaf.kind == OstrelCore::LeafKind::notRegular
                         ? Words{"link, device, socket or pipe", "ссылка, устройство, сокет или канал"}
                         : Words{"left out", "исключено"}));
  line({"Disk usage", "На диске"}, sizeLine(leaf.allocatedSize, look));
  line({"Apparent size", "Видимый размер"}, sizeLine(leaf.apparentSize, look));
  // Only a shared leaf gets the Links line.
  if (!leaf.shared) return;
  // Where every inode counts, each link counts in its folder.
  const Words where = !leaf.counted ? Words{"counted at another link", "учтён у другой ссылки"}
                      : browser.tree().root.countsEveryInode() ? Words{"counted at each", "учтён у каждой"}
                                                               : Words{"counted here", "учтён здесь"};
  // The link count, where the size was counted, and the inode and device numbers as plain
  // integers.
  line({"Links", "Ссылок"},
       filled(say(language, {"{1}, {2}; inode {3} on device {4}", "{1}, {2}; инод {3}, устройство {4}"}),
              {formatCount(static_cast<std::int64_t>(leaf.linkCount), look.sizeStyle), say(language, where),
               std::to_string(leaf.fileID), std::to_string(leaf.deviceID)}));
}

}  // namespace

void drawInformation(const Browser& browser, const Entry& entry, const Look& look) {
  const Language language = look.language;
  const std::string path = shown(browser.pathOf(entry), look);
  constexpr int kLabelWidth = 16;
  // Wide enough for the whole path where the screen allows.
  const int width = std::min(COLS, std::max(76, TerminalText::width(path) + 4 + kLabelWidth + 2));
  // Values get what is left after the two side margins and the 16-column label.
  const int valueWidth = width - 4 - kLabelWidth;
  // A long value goes on below itself, past the labels.
  std::vector<std::string> rows;
  // Rows are gathered first so the box height can follow their count.
  const InformationLine line = [&](Words label, const std::string& value) {
    for (std::string& part :
         detail::wrapped(padRight(say(language, label), kLabelWidth) + value, width - 4, kLabelWidth)) {
      rows.push_back(std::move(part));
    }
  };
  line({"Name", "Имя"},
       TerminalText::abbreviate(shown(Browser::rawNameOf(entry), look), valueWidth, look.charset));
  line({"Path", "Путь"}, TerminalText::abbreviate(path, valueWidth, look.charset));
  // A removed entry is tested first and takes its own lines, whatever it was.
  if (entry.isRemoved()) {
    removedInformation(browser, *entry.removed, look, line);
  } else if (entry.isFolder()) {
    folderInformation(browser, *entry.folder, look, line);
  } else {
    fileInformation(browser, entry, look, line);
  }
  if (browser.hasModificationTimes() && !entry.isRemoved()) {
    // A folder's is the latest below it, not its own: the box says so.
    const std::int64_t time = browser.modificationTimeOf(entry);
    // A time of 0 stands for unknown.
    std::string value =
        time == 0 ? say(language, {"unknown", "неизвестно"}) : detail::localTime(time, language);
    if (entry.isFolder() && time != 0) value += say(language, {" (latest below)", " (последнее внутри)"});
    line({"Modified", "Изменено"}, value);
  }
  const Mark mark = browser.markOf(entry);
  // The Note line appears only when the entry carries a mark.
  if (mark != Mark::none) line({"Note", "Примечание"}, detail::markMeaning(mark, language));
  // A blank row, then the closing hint.
  rows.emplace_back();
  rows.emplace_back(say(language, {"Press any key to close.", "Нажмите любую клавишу, чтобы закрыть."}));
  // Two more rows for the top and bottom borders.
  WINDOW* box = centredBox(static_cast<int>(rows.size()) + 2, width);
  if (box == nullptr) return;
  for (std::size_t i = 0; i < rows.size(); ++i) boxLine(box, static_cast<int>(i) + 1, rows[i]);
  showBox(box);
}

namespace {

// The help's lines: the keys, then the marks, each wrapped to `columns`
// with what it continues aligned.
std::vector<std::string> helpLines(const Look& look, int columns) {
  std::vector<std::string> lines;
  for (const std::string& keys : keyHelpLines(look.language)) {
    // A key line's continuation aligns with kKeyHelpColumn.
    for (std::string& part : detail::wrapped(keys, columns, kKeyHelpColumn)) lines.push_back(std::move(part));
  }
  lines.emplace_back();
  // The marks as many to a line as fit, each whole where it can be.
  const std::string label = say(look.language, {"Marks: ", "Пометки: "});
  const int indent = TerminalText::width(label);
  std::string line = label;
  // Tells whether the current line holds a mark yet. The first mark on a line gets no separator,
  // and a mark too wide for any line is still placed and left to wrapped.
  bool empty = true;
  const auto flush = [&] {
    for (std::string& part : detail::wrapped(line, columns, indent)) lines.push_back(std::move(part));
  };
  for (const std::string& mark : detail::markLegend(look.language)) {
    // Three columns go to the separator. For a 60-column line and a 10-column mark with 70
    // columns, 60 + 3 + 10 = 73 > 70, so the line is flushed and the mark starts the next one.
    if (!empty && TerminalText::width(line) + 3 + TerminalText::width(mark) > columns) {
      flush();
      // The next line starts under the first mark, past the label.
      line = std::string(static_cast<std::size_t>(indent), ' ');
      empty = true;
    }
    line += (empty ? "" : "   ") + mark;
    empty = false;
  }
  // The last, partly filled line is flushed too.
  flush();
  return lines;
}

// The widest the help's lines are unwrapped, for a box that fits them where
// the screen allows.
int helpWidth(const Look& look) {
  int widest = 0;
  // With 65536 columns no line wraps, so each width measured is the line's unwrapped width.
  for (const std::string& line : helpLines(look, 1 << 16))
    widest = std::max(widest, TerminalText::width(line));
  return widest;
}

}  // namespace

bool drawHelp(const Look& look, int& top) {
  const Language language = look.language;
  // The box is between 72 and 104 columns (at most 100 of text plus margins), and never wider than
  // the screen.
  const int width = std::min(COLS, std::max(72, std::min(helpWidth(look), 100) + 4));
  const std::vector<std::string> lines = helpLines(look, width - 4);
  const int count = static_cast<int>(lines.size());
  // Border, title, blank line, the lines, border: what does not fit scrolls.
  const bool utf8 = look.charset == OstrelCore::TerminalText::Charset::utf8;
  const std::vector<std::string> title = detail::wrapped(
      say(language, {"Keys (any key closes)", "Клавиши (любая клавиша закрывает)"}), width - 4);
  const std::vector<std::string> scrollingTitle =
      detail::wrapped(filled(say(language, {"Keys ({1} PgUp PgDn scroll, any other key closes)",
                                            "Клавиши ({1} PgUp PgDn — прокрутка, другая клавиша закрывает)"}),
                             {utf8 ? "\u2191 \u2193" : "Up Down"}),
                      width - 4);
  // Border, title, blank line, the lines, border: what does not fit scrolls.
  const bool scrolls = count + static_cast<int>(title.size()) + 3 > LINES;
  // The heading tells of the scroll keys only when the lines do not all fit.
  const std::vector<std::string>& heading = scrolls ? scrollingTitle : title;
  const int headingRows = static_cast<int>(heading.size());
  // When scrolling, as many lines as the screen leaves after the heading, the borders and the
  // blank row, and at least one. With 24 screen lines and a one-row heading, 20 lines show.
  const int shown = scrolls ? std::max(1, LINES - headingRows - 3) : count;
  // top is clamped in place, so the caller's value stays in range for the next key. With 36 lines
  // and 20 shown it runs from 0 to 16.
  top = std::clamp(top, 0, std::max(0, count - shown));
  WINDOW* box = centredBox(shown + headingRows + 3, width);
  // The answer still tells whether the help scrolls when the window could not be made.
  if (box == nullptr) return scrolls;
  for (int i = 0; i < headingRows; ++i) boxLine(box, 1 + i, heading[static_cast<std::size_t>(i)]);
  // The lines start after the heading and one blank row.
  const int first = headingRows + 2;
  for (int i = 0; i < shown && top + i < count; ++i) {
    boxLine(box, first + i, lines[static_cast<std::size_t>(top + i)]);
  }
  if (scrolls) {
    // Where the lines shown are, on the bottom border: " 1-20 / 36 ".
    const std::string where = " " + std::to_string(top + 1) + "-" +
                              std::to_string(std::min(top + shown, count)) + " / " + std::to_string(count) +
                              " ";
    // Right-aligned on the bottom border, two columns in from the corner, and never left of column
    // 1.
    const int column = std::max(1, getmaxx(box) - 2 - static_cast<int>(where.size()));
    mvwaddstr(box, getmaxy(box) - 1, column, where.c_str());
  }
  showBox(box);
  // True when the lines do not all fit and top can move.
  return scrolls;
}

// Three rows: a border, the text and a border. The width is the text plus six, up to the screen's.
void drawNotice(const std::string& text) {
  WINDOW* box = centredBox(3, std::min(COLS, TerminalText::width(text) + 6));
  if (box == nullptr) return;
  boxLine(box, 1, text);
  showBox(box);
}

}  // namespace Ostrel
