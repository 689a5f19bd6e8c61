#pragma once

// The types view (T): the files below the folder being looked at, by family
// and, under each family, by extension (TypeTotals.h), largest first in the
// size kind shown, as a list in a box over the browser's. A family shows its
// kLargestExtensions largest extensions; the rest of them share one row.
// The cursor goes over every row, and the list scrolls to keep it in view.
// Enter chooses the row's type (TypeChoice), for the session to act on;
// Esc, q and T close the view. Main thread only; drawing in TypesBox.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Browser.h"
#include "OstrelCore/TypeTotals.h"
#include "Screen.h"

namespace Ostrel {

/// A type chosen in the types view: a whole family, or some of its
/// extensions (one, or those folded into a family's last row).
struct TypeChoice {
  OstrelCore::FileType family = OstrelCore::FileType::other;
  /// The extensions chosen, as OstrelCore::extensionOf gives them ("" for
  /// names without one); for a whole family, every one of it found below
  /// the folder.
  std::vector<std::string> extensions = {};
  bool wholeFamily = false;
  /// The chosen files' sums below the folder.
  OstrelCore::TypeSums sums = {};

  bool operator==(const TypeChoice&) const = default;
};

class TypesView {
 public:
  /// Extensions shown one to a row under a family; more share a row.
  static constexpr std::size_t kLargestExtensions = 5;

  enum class RowKind { family, extension, otherExtensions };
  struct Row {
    RowKind kind = RowKind::family;
    std::size_t family = 0;      ///< in totals().families
    std::size_t extension = 0;   ///< in its extensions: the first of the row
    std::size_t extensions = 0;  ///< how many the row takes (a family: all)
    OstrelCore::TypeSums sums;
  };

  /// The view of `totals` of `folder`, sized in `kind` (totals sorted in it).
  TypesView(OstrelCore::TypeTotals totals, const OstrelCore::ScanNode& folder, SizeKind kind);

  [[nodiscard]] const OstrelCore::TypeTotals& totals() const noexcept { return totals_; }
  [[nodiscard]] const std::vector<Row>& rows() const noexcept { return rows_; }
  [[nodiscard]] SizeKind sizeKind() const noexcept { return kind_; }
  /// The size of the folder's whole in the kind shown, for the shares.
  [[nodiscard]] std::int64_t folderSize() const noexcept { return folderSize_; }
  [[nodiscard]] std::int64_t sizeOf(const OstrelCore::TypeSums& sums) const noexcept {
    return kind_ == SizeKind::disk ? sums.size : sums.apparentSize;
  }

  [[nodiscard]] std::size_t cursor() const noexcept { return cursor_; }
  /// The first row shown in `height` rows, as Browser::firstVisible.
  [[nodiscard]] std::size_t firstVisible(std::size_t height);

  /// What a key does here: nothing, move the cursor (a page is `page` rows),
  /// close the view, or choose the row under the cursor.
  struct KeyOutcome {
    bool close = false;
    std::optional<TypeChoice> choice = std::nullopt;  ///< with close
  };
  [[nodiscard]] KeyOutcome onKey(int key, std::size_t page);

  /// The type of the row under the cursor.
  [[nodiscard]] TypeChoice choiceAt(std::size_t row) const;

 private:
  void moveCursor(std::ptrdiff_t delta);

  OstrelCore::TypeTotals totals_;
  std::int64_t folderSize_ = 0;
  SizeKind kind_;
  std::vector<Row> rows_;
  std::size_t cursor_ = 0;
  std::size_t top_ = 0;
};

/// The view of the types below the browser's folder; none when there is
/// nothing to show, and then `message` says why.
[[nodiscard]] std::optional<TypesView> typesBelow(const Browser& browser, Language language,
                                                  std::string& message);

/// A family's name ("Images", "Изображения").
[[nodiscard]] const char* familyName(OstrelCore::FileType type, Language language);

/// How a choice is named: its family, an extension ".jpg", or a family's
/// other extensions.
[[nodiscard]] std::string choiceName(const TypeChoice& choice, Language language);

/// Draws the view in a box over the list (TypesBox.cpp).
void drawTypes(TypesView& view, const std::string& folderPath, const Look& look);

}  // namespace Ostrel
