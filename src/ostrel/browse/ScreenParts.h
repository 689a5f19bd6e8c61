#pragma once

// What the list and the boxes drawn over it share: the meaning of each mark
// and sizes without their column padding. Private to the browser's screen.

#include <string>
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

}  // namespace Ostrel::detail
