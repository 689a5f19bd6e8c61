#pragma once

// What the list and the boxes drawn over it share: the meaning of each mark
// and sizes without their column padding. Private to the browser's screen.

#include <string>
#include <string_view>
#include <vector>

#include "Browser.h"

namespace Ostrel {
struct Look;
}

namespace Ostrel::detail {

/// What a mark before an entry means, for the information box and the help.
[[nodiscard]] const char* markMeaning(Mark mark);

/// `text` without the padding that aligns sizes in columns.
[[nodiscard]] std::string trimmed(const std::string& text);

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

}  // namespace Ostrel::detail
