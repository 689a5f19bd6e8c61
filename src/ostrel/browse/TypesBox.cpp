/*
 * Draws the types view as a centred curses box: row 1 names the folder, row 2 sums every file
 * below it, the list starts at row 4, and the last text row shows the keys. Each list row is a
 * name column followed by right-aligned size, count and share columns. rowText builds these from
 * the row's sums in the view's size kind. drawTypes calls view.firstVisible, which moves the
 * view's scroll position, so the view is passed non-const and drawing also keeps the list scrolled
 * to the cursor.
 */
#include <curses.h>

#include <algorithm>
#include <cstdio>

#include "OstrelCore/SizeText.h"
#include "OstrelCore/TerminalText.h"
#include "ScreenParts.h"
#include "TypesView.h"

namespace Ostrel {

// The types view's box: a title naming the folder, what its files take
// together, the list of families and extensions, and the keys.

using OstrelCore::SizeText::formatCount;
using OstrelCore::SizeText::formatSize;
namespace TerminalText = OstrelCore::TerminalText;

namespace {

// Forms for the folded row's "N other extensions", chosen by nounFor from the row's count.
constexpr CountedNoun kOtherExtensions{"other extension", "other extensions", "другое расширение",
                                       "других расширения", "других расширений"};

// Lines of the box that are not the list: the frame, the title, the total,
// a blank line and the keys.
constexpr int kFrameLines = 6;
// The right-hand columns: size, count (and noun), then the share.
constexpr int kSizeWidth = 9;
// Numbers wider than this push the later columns right, since padLeft never cuts a text.
constexpr int kCountWidth = 10;  // and a noun of up to kNounWidth
// Nouns are cut or padded to exactly this width, so the share column starts at the same place on
// every row.
constexpr int kNounWidth = 6;

// Count and noun without any column padding, for the sentence on the total line.
std::string countText(std::int64_t files, const Look& look) {
  return formatCount(files, look.sizeStyle) + " " + nounFor(look.language, files, kFiles);
}

// Cuts the text to `columns` terminal cells, then pads it with spaces to that width; the clamp at
// 0 keeps a negative width from adding spaces.
std::string padded(std::string text, int columns) {
  text = TerminalText::truncate(text, columns);
  text.append(static_cast<std::size_t>(std::max(0, columns - TerminalText::width(text))), ' ');
  return text;
}

// Right-aligns by terminal width; a text already as wide as `columns`, or wider, comes back whole
// and is never cut.
std::string padLeft(const std::string& text, int columns) {
  const int width = TerminalText::width(text);
  return width >= columns ? text : std::string(static_cast<std::size_t>(columns - width), ' ') + text;
}

// The count column: numbers aligned on their right, nouns after them.
std::string countColumn(std::int64_t files, const Look& look) {
  return padLeft(formatCount(files, look.sizeStyle), kCountWidth) + " " +
         padded(nounFor(look.language, files, kFiles), kNounWidth);
}

// A percentage with one decimal in at least six characters: part 3 of whole 4 gives " 75.0%". A
// zero or negative whole shows "  0.0%" instead of dividing by it.
std::string shareText(std::int64_t part, std::int64_t whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f%%",
                whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

// The first column of a row: a family's name, or indented an extension.
std::string rowName(const TypesView& view, const TypesView::Row& row, const Look& look) {
  // Rows hold indexes into these same sorted totals, which the view built them from.
  const OstrelCore::FamilyTotals& family = view.totals().families[row.family];
  switch (row.kind) {
    case TypesView::RowKind::family:
      return familyName(family.type, look.language);
    case TypesView::RowKind::extension: {
      const std::string& extension = family.extensions[row.extension].extension;
      return "  " + (extension.empty()
                         ? std::string(say(look.language, {"(no extension)", "(без расширения)"}))
                         : shown("." + extension, look));
    }
    case TypesView::RowKind::otherExtensions:
      break;
  }
  // Only an otherExtensions row gets here, and its extensions field is how many were folded: 3
  // gives "  3 other extensions".
  const auto count = static_cast<std::int64_t>(row.extensions);
  return "  " + formatCount(count, look.sizeStyle) + " " + nounFor(look.language, count, kOtherExtensions);
}

// The right part is built first so that the name gets whatever width is left. With inner 74 and a
// right part of 9 + 17 + 1 + 6 = 33 columns, the name column is 74 - 33 - 1 = 40.
std::string rowText(const TypesView& view, const TypesView::Row& row, const Look& look, int width) {
  const std::int64_t size = view.sizeOf(row.sums);
  std::string right = padLeft(formatSize(size, look.sizeStyle, look.plainBytes), kSizeWidth) +
                      countColumn(row.sums.files, look) + " " + shareText(size, view.folderSize());
  const int nameWidth = std::max(0, width - TerminalText::width(right) - 1);
  return padded(rowName(view, row, look), nameWidth) + " " + right;
}

}  // namespace

void drawTypes(TypesView& view, const std::string& folderPath, const Look& look) {
  // The box is at most 78 columns wide, and narrower on a narrow terminal; inner is the width the
  // rows are laid out to.
  const int width = std::min(COLS, 78);
  const int inner = width - 4;
  // The list takes one line per row, but no more than the screen leaves after the six other lines,
  // and at least one. For example, 9 rows on 24 lines give 9, and 40 rows give 18.
  const int listHeight = std::max(1, std::min(static_cast<int>(view.rows().size()), LINES - kFrameLines));
  WINDOW* box = detail::centredBox(listHeight + kFrameLines, width);
  if (box == nullptr) return;
  const std::string title = say(look.language, {"File types below {1}", "Типы файлов в {1}"});
  // Filling the title with an empty value measures its fixed words, and the folder path is
  // abbreviated to the columns they leave.
  const int pathWidth = inner - TerminalText::width(filled(title, {""}));
  detail::boxLine(
      box, 1, filled(title, {TerminalText::abbreviate(shown(folderPath, look), pathWidth, look.charset)}));
  const OstrelCore::TypeSums& all = view.totals().all;
  const std::int64_t allSize = view.sizeOf(all);
  std::string total = filled(
      say(look.language, {"All files: {1} in {2}, {3} of the folder", "Все файлы: {1} в {2}, {3} от папки"}),
      {detail::trimmed(formatSize(allSize, look.sizeStyle, look.plainBytes)), countText(all.files, look),
       detail::trimmed(shareText(allSize, view.folderSize()))});
  if (!view.totals().everyFolderKeepsFiles) {
    total += say(look.language, {" (some folders hold no files)", " (в некоторых папках нет файлов)"});
  }
  detail::boxLine(box, 2, total);
  // Called with the same height the box was made for, so the cursor's row is among those drawn;
  // this call also updates the view's scroll position.
  const std::size_t first = view.firstVisible(static_cast<std::size_t>(listHeight));
  for (int i = 0; i < listHeight && first + static_cast<std::size_t>(i) < view.rows().size(); ++i) {
    const std::size_t index = first + static_cast<std::size_t>(i);
    const TypesView::Row& row = view.rows()[index];
    // Family rows are bold and the cursor's row is reversed; the reset after each line keeps the
    // keys line drawn plain.
    attr_t attributes = row.kind == TypesView::RowKind::family ? A_BOLD : A_NORMAL;
    if (index == view.cursor()) attributes |= A_REVERSE;
    wattr_set(box, attributes, 0, nullptr);
    detail::boxLine(box, 4 + i, rowText(view, row, look, inner));
    wattr_set(box, A_NORMAL, 0, nullptr);
  }
  detail::boxLine(
      box, listHeight + 4,
      say(look.language, {"Up/Down: move   Enter: the files of this type   Esc, q or T: close",
                          "Вверх/вниз: выбор   Enter: файлы этого типа   Esc, q или T: закрыть"}));
  detail::showBox(box);
}

}  // namespace Ostrel
