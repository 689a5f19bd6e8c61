/*
 * Builds and steers the types view's model. The constructor sorts the totals by the shown size
 * kind and flattens them into rows: a family row, its largest extensions, and, when there are
 * many, one row for the rest. onKey turns keys into cursor moves through moveCursor, which keeps
 * the cursor on a row, or ends the view with or without a TypeChoice made by choiceAt.
 * firstVisible keeps a scroll position that follows the cursor. typesBelow computes the totals
 * from a browser's folder, and familyName and choiceName give the texts shown for families and
 * choices.
 */
#include "TypesView.h"

#include <algorithm>

#include "Keys.h"
#include "OstrelCore/SizeText.h"

namespace Ostrel {

using OstrelCore::FamilyTotals;
using OstrelCore::FileType;
using OstrelCore::TypeSums;
using OstrelCore::TypeTotals;

// folderSize_ is taken in the same size kind as the rows' sizes, so the shares compare like with
// like.
TypesView::TypesView(TypeTotals totals, const OstrelCore::ScanNode& folder, SizeKind kind)
    : totals_(std::move(totals)),
      folderSize_(kind == SizeKind::disk ? folder.size() : folder.apparentSize()),
      kind_(kind) {
  OstrelCore::sortTypeTotals(
      totals_, kind == SizeKind::disk ? OstrelCore::TypeOrder::size : OstrelCore::TypeOrder::apparentSize);
  for (std::size_t f = 0; f < totals_.families.size(); ++f) {
    const FamilyTotals& family = totals_.families[f];
    const std::size_t count = family.extensions.size();
    // A family row starts at extension 0 and spans all `count` extensions, which is how choiceAt
    // gives a whole family every extension it has.
    rows_.push_back(Row{RowKind::family, f, 0, count, family.sums});
    // A last row of one extension is that extension's own.
    const std::size_t shown = count <= kLargestExtensions + 1 ? count : kLargestExtensions;
    // Six extensions give six rows and no rest row. Eight give rows for indexes 0 to 4 and a rest
    // row for 5 to 7, so a rest row always holds at least two extensions.
    for (std::size_t e = 0; e < shown; ++e) {
      rows_.push_back(Row{RowKind::extension, f, e, 1, family.extensions[e].sums});
    }
    if (shown == count) continue;
    // The rest row's sums start empty and add up each folded extension's sums.
    Row rest{RowKind::otherExtensions, f, shown, count - shown, {}};
    for (std::size_t e = shown; e < count; ++e) rest.sums += family.extensions[e].sums;
    rows_.push_back(rest);
  }
}

// Moves top_ only as far as needed to show the cursor, then keeps the last page full. With 9 rows,
// height 5 and cursor 8, top becomes 4; moving the cursor to 2 then gives top 2. A list shorter
// than the height always starts at 0, and a height of 0 returns the cursor without touching top_.
std::size_t TypesView::firstVisible(std::size_t height) {
  if (height == 0) return cursor_;
  if (cursor_ < top_) top_ = cursor_;
  if (cursor_ >= top_ + height) top_ = cursor_ + 1 - height;
  if (rows_.size() >= height && top_ > rows_.size() - height) top_ = rows_.size() - height;
  if (rows_.size() < height) top_ = 0;
  return top_;
}

void TypesView::moveCursor(std::ptrdiff_t delta) {
  // With no rows there is no cursor to move. Otherwise the cursor is clamped to 0 through rows -
  // 1, so a large delta lands on the first or last row.
  if (rows_.empty()) return;
  const auto last = static_cast<std::ptrdiff_t>(rows_.size() - 1);
  cursor_ = static_cast<std::size_t>(
      std::clamp(static_cast<std::ptrdiff_t>(cursor_) + delta, std::ptrdiff_t{0}, last));
}

TypesView::KeyOutcome TypesView::onKey(int key, std::size_t page) {
  const std::optional<Action> action = actionFor(key);
  if (!action) return {};
  // A page of 0 still moves one row.
  const auto step = static_cast<std::ptrdiff_t>(std::max<std::size_t>(page, 1));
  switch (*action) {
    case Action::up:
      moveCursor(-1);
      break;
    case Action::down:
      moveCursor(1);
      break;
    case Action::pageUp:
      moveCursor(-step);
      break;
    case Action::pageDown:
      moveCursor(step);
      break;
    case Action::first:
      cursor_ = 0;
      break;
    case Action::last:
      // A move by the whole row count is clamped to the last row.
      moveCursor(static_cast<std::ptrdiff_t>(rows_.size()));
      break;
    case Action::open:
      // With no rows there is nothing to choose, and choiceAt would throw on the empty list.
      if (rows_.empty()) return KeyOutcome{.close = true, .choice = std::nullopt};
      return KeyOutcome{.close = true, .choice = choiceAt(cursor_)};
    case Action::stop:  // Esc
    case Action::quit:
    case Action::types:
      return KeyOutcome{.close = true, .choice = std::nullopt};
    // Other actions have no effect here and leave the view open.
    default:
      break;
  }
  return {};
}

// rows_.at throws std::out_of_range for a row past the list. The chosen extensions are the ones
// the row spans, starting at r.extension and counting r.extensions: all of a family for its family
// row, one for an extension row, and the folded ones for a rest row.
TypeChoice TypesView::choiceAt(std::size_t row) const {
  const Row& r = rows_.at(row);
  const FamilyTotals& family = totals_.families[r.family];
  TypeChoice choice{
      .family = family.type, .extensions = {}, .wholeFamily = r.kind == RowKind::family, .sums = r.sums};
  for (std::size_t e = r.extension; e < r.extension + r.extensions; ++e) {
    choice.extensions.push_back(family.extensions[e].extension);
  }
  return choice;
}

std::optional<TypesView> typesBelow(const Browser& browser, Language language, std::string& message) {
  const SizeKind kind = browser.sizeKind();
  // The totals are ordered in the browser's size kind here; the constructor sorts them again in
  // that same kind.
  TypeTotals totals = OstrelCore::typeTotalsBelow(
      browser.folder(),
      kind == SizeKind::disk ? OstrelCore::TypeOrder::size : OstrelCore::TypeOrder::apparentSize);
  // With no families, either there are no files below the folder or the scan did not keep its
  // files to type; everyFolderKeepsFiles tells the message which case it is.
  if (totals.families.empty()) {
    message = totals.everyFolderKeepsFiles
                  ? say(language, {"No files below this folder", "В этой папке нет файлов"})
                  : say(language, {"This scan holds no files: their types are unknown",
                                   "В этом скане нет файлов: их типы неизвестны"});
    return std::nullopt;
  }
  return TypesView(std::move(totals), browser.folder(), kind);
}

const char* familyName(FileType type, Language language) {
  switch (type) {
    case FileType::image:
      return say(language, {"Images", "Изображения"});
    case FileType::video:
      return say(language, {"Video", "Видео"});
    case FileType::audio:
      return say(language, {"Audio", "Звук"});
    case FileType::document:
      return say(language, {"Documents", "Документы"});
    case FileType::archive:
      return say(language, {"Archives and disk images", "Архивы и образы дисков"});
    case FileType::code:
      return say(language, {"Source code", "Исходный код"});
    case FileType::program:
      return say(language, {"Programs and libraries", "Программы и библиотеки"});
    // FileType::other, and any value not listed, ends at the generic name after the switch.
    case FileType::other:
      break;
  }
  return say(language, {"Other files", "Другие файлы"});
}

std::string choiceName(const TypeChoice& choice, Language language) {
  if (choice.wholeFamily) return familyName(choice.family, language);
  // A rest row always has two or more extensions, so this branch only names extension rows; a
  // choice with more than one extension is named as the family's rest.
  if (choice.extensions.size() == 1) {
    return choice.extensions.front().empty() ? say(language, {"no extension", "без расширения"})
                                             : "." + choice.extensions.front();
  }
  return filled(say(language, {"{1}, other extensions", "{1}, прочие расширения"}),
                {familyName(choice.family, language)});
}

}  // namespace Ostrel
