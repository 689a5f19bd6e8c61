#pragma once

// What the list and the boxes drawn over it share: the marks' characters and
// meanings, sizes without their column padding, times, lines fitted to a
// width, and the boxes themselves. Private to the browser's screen; main
// thread only where it draws.

#include <curses.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Browser.h"
#include "Words.h"

namespace Ostrel {
struct Look;
}

namespace Ostrel::detail {

/// The character before an entry with `mark` in the list (' ' for none).
[[nodiscard]] char markCharacter(Mark mark);

/// What a mark before an entry means, for the information box.
[[nodiscard]] const char* markMeaning(Mark mark, Language language);

/// Each mark's character and a word or two on it ("! unreadable"), and the
/// marked entry's "*", for the help box.
[[nodiscard]] std::vector<std::string> markLegend(Language language);

/// `text` without the padding that aligns sizes in columns.
[[nodiscard]] std::string trimmed(const std::string& text);

/// `text` padded with spaces to `columns` on the screen (by width, not bytes).
[[nodiscard]] std::string padRight(const std::string& text, int columns);

/// A time in seconds since 1970 as local time, 16 columns: "2024-05-01 13:45"
/// in English, "01.05.2024 13:45" in Russian; "?" for none (0) or a time the
/// system cannot convert.
[[nodiscard]] std::string localTime(std::int64_t seconds, Language language);

/// The fields that fit whole in `columns`, in order: of each field, the
/// first of its forms (longest first) that fits after those taken before it;
/// none after a field that fits in no form. A size is never cut from its
/// unit.
/// Writes `text` (safe, as TerminalText makes it) at a row and column, cut
/// to `columns`, then pads with spaces to exactly `columns`.
void putText(int row, int column, std::string_view text, int columns);

/// The header's and footer's attributes, as `look` allows; attr_set(A_NORMAL)
/// ends them.
void setBarAttributes(const Look& look);

[[nodiscard]] std::string fittingFields(const std::vector<std::vector<std::string>>& fields, int columns);

/// `text` (safe, as TerminalText makes it) in lines of at most `columns`,
/// broken at spaces; the lines after the first start with `indent` spaces.
/// A word wider than a line is split over lines, not dropped.
/// **Example**: wrapped("a bb cc", 5, 1) is {"a bb", " cc"}.
[[nodiscard]] std::vector<std::string> wrapped(const std::string& text, int columns, int indent = 0);

/// A box of `height` × `width` (the screen's at most) in the middle of the
/// screen, cleared and framed; null when ncurses cannot make it.
[[nodiscard]] WINDOW* centredBox(int height, int width);

/// Writes `text` (safe) in the box at `row`, from its third column, cut to
/// its width; nothing on the frame or outside the box.
void boxLine(WINDOW* box, int row, std::string_view text);

/// Puts the box on the terminal over what is there, and lets it go.
void showBox(WINDOW* box);

}  // namespace Ostrel::detail
