#pragma once

// What the list and the boxes drawn over it share: the meaning of each mark,
// sizes without their column padding, and the boxes themselves. Private to
// the browser's screen.

#include <curses.h>

#include <string>
#include <string_view>
#include <vector>

#include "Browser.h"

namespace Ostrel::detail {

/// What a mark before an entry means, for the information box and the help.
[[nodiscard]] const char* markMeaning(Mark mark);

/// `text` without the padding that aligns sizes in columns.
[[nodiscard]] std::string trimmed(const std::string& text);

/// The fields that fit whole in `columns`, in order: of each field, the
/// first of its forms (longest first) that fits after those taken before it;
/// none after a field that fits in no form. A size is never cut from its
/// unit.
[[nodiscard]] std::string fittingFields(const std::vector<std::vector<std::string>>& fields, int columns);

/// A box of `height` × `width` (the screen's at most) in the middle of the
/// screen, cleared and framed; null when ncurses cannot make it.
[[nodiscard]] WINDOW* centredBox(int height, int width);

/// Writes `text` (safe) in the box at `row`, from its third column, cut to
/// its width; nothing on the frame or outside the box.
void boxLine(WINDOW* box, int row, std::string_view text);

/// Puts the box on the terminal over what is there, and lets it go.
void showBox(WINDOW* box);

}  // namespace Ostrel::detail
