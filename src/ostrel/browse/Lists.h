#pragma once

// Which list the browser shows and what its keys do there: the folder view
// (Browser) or the list of the largest files below its folder (LargestFiles,
// the F key), and the filter of either (the / key) while it is typed and once
// applied. The session hands it the keys that move the cursor and those that
// mean something else in the list of largest files, and asks it for the entry
// that marks, deletions and the trash act on. Main thread only.

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Browser.h"
#include "FileRestriction.h"
#include "Keys.h"
#include "LargestFiles.h"
#include "Marks.h"
#include "Screen.h"

namespace Ostrel {

class Lists {
 public:
  /// `restriction` limits the list of largest files (the command line's).
  explicit Lists(FileRestriction restriction) : restriction_(std::move(restriction)) {}

  [[nodiscard]] bool inLargest() const noexcept { return largest_.has_value(); }
  [[nodiscard]] bool isTyping() const noexcept { return typed_.has_value(); }
  /// The list of largest files shown; none in the folder view.
  [[nodiscard]] const LargestFiles* largest() const noexcept { return largest_ ? &*largest_ : nullptr; }

  /// Does `action` when it is one of the lists' own (F, /, moving the
  /// cursor) or one that the list of largest files does its own way
  /// (opening, leaving, sorting, information, hidden entries); `message`
  /// says what came of it. False: the session does it, as in the folder view.
  bool takes(Action action, Browser& browser, std::string& message, const Look& look);
  /// A key while the filter is typed: a character (a byte of UTF-8) is added,
  /// Backspace takes the last character off, Enter applies the filter (empty:
  /// none), Esc leaves it as it was. Returns the footer's message.
  [[nodiscard]] std::string type(int key, Browser& browser, const Look& look);
  /// Esc with no deletion under way: the filter goes, or else the list of
  /// largest files. Returns the footer's message.
  [[nodiscard]] std::string escape(Browser& browser, const Look& look);
  /// Opens the list of largest files for the files of `extensions` only (as
  /// OstrelCore::extensionOf gives them; "" for none), the type chosen in the
  /// types view, which the header names as `name`. Leaving the list ends it.
  void showType(const Browser& browser, std::vector<std::string> extensions, std::string name);
  /// Moves the cursor of the list shown down one entry (after a mark).
  void moveDown(Browser& browser);

  /// The file under the cursor of the list of largest files (absolute, raw
  /// bytes); none in the folder view or when the list is empty.
  [[nodiscard]] std::optional<std::string> selectedPath() const;
  /// What deleting the files at `paths` of `tree` frees, for the
  /// confirmation of a deletion from the list of largest files.
  [[nodiscard]] static Marks::Freed freedBy(const std::vector<std::string>& paths,
                                            const OstrelCore::ScanTree& tree);

  /// Gives `browser` the edited `tree` (Browser::replaceTree), and makes the
  /// list of largest files again from it, its cursor on the same file, or at
  /// the same place: the list points into the tree it was made from.
  void replaceTree(Browser& browser, OstrelCore::ScanTree tree);
  /// Draws the list shown and, while it is typed, the filter.
  void draw(Browser& browser, const Look& look, const std::string& message, const Marks& marks,
            const std::optional<Marks::Freed>& freed);

 private:
  void openLargest(const Browser& browser);
  // Makes the list again, the cursor on the file at `path` or at `position`.
  void remake(const Browser& browser, const std::optional<std::string>& path, std::size_t position);
  [[nodiscard]] LargestQuery queryOf(const Browser& browser) const;

  void closeLargest();

  FileRestriction restriction_;
  // The type chosen in the types view, for the list shown: its extensions
  // and its name.
  std::optional<std::pair<std::vector<std::string>, std::string>> type_;
  std::optional<LargestFiles> largest_;
  std::optional<std::string> typed_;  // the filter while it is typed
};

}  // namespace Ostrel
