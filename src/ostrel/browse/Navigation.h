#pragma once

// What the keys that sort and change the columns do to the browser's
// model and look, and the scrolling of the help box: the session hands them
// the key's action. Each returns the footer's message (empty for none) where
// a key can be refused. Main thread only.

#include <string>

#include "Browser.h"
#include "Keys.h"
#include "Screen.h"

namespace Ostrel {

/// Sorts for sortBySize…sortByChange; a message when the scan has no times
/// or no older scan to sort by.
[[nodiscard]] std::string sortBrowser(Browser& browser, Action action, Language language);

/// Shows or hides the modification-time column; a message instead for a scan
/// without times.
[[nodiscard]] std::string toggleTimeColumn(const Browser& browser, Look& look);

/// Scrolls the help box for up, down, pageUp, pageDown, first or last (a page
/// is `pageRows` lines); whether `action` is one of them. drawHelp keeps
/// `top` in range.
[[nodiscard]] bool scrollHelp(int& top, Action action, int pageRows);

}  // namespace Ostrel
