#pragma once

// What the browser draws for its list of the largest files (LargestFiles.h)
// and for the filter being typed: the list with its header and footer in
// place of the folder's, and the filter's line in place of the footer. Names
// and paths go through TerminalText, as everywhere on the screen. Main
// thread only; draws on the current screen.

#include <optional>
#include <string>

#include "LargestFiles.h"
#include "Marks.h"
#include "Screen.h"

namespace Ostrel {

/// The list of the largest files below `browser`'s folder: header (where,
/// how many of how many, the filter), one row a file (mark, size, age, path
/// below the folder), footer or `message` (already safe text).
void drawLargest(LargestFiles& list, const Browser& browser, const Look& look, const std::string& message,
                 const Marks& marks, const std::optional<Marks::Freed>& freed);

/// The filter's line over the footer, with `typed` (raw bytes) as typed so far.
void drawFilterPrompt(const std::string& typed, const Look& look);

/// The header's count: "1,234 files", or "largest 1,000 of 56,789 files".
[[nodiscard]] std::string largestCount(const LargestFiles& list, const Look& look);

}  // namespace Ostrel
