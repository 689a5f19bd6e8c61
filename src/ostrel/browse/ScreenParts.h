#pragma once

// What the list and the boxes drawn over it share: the meaning of each mark
// and sizes without their column padding. Private to the browser's screen.

#include <string>

#include "Browser.h"

namespace Ostrel::detail {

/// What a mark before an entry means, for the information box and the help.
[[nodiscard]] const char* markMeaning(Mark mark);

/// `text` without the padding that aligns sizes in columns.
[[nodiscard]] std::string trimmed(const std::string& text);

}  // namespace Ostrel::detail
