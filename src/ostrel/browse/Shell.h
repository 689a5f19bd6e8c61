#pragma once

// The user's shell, opened from the browser in the folder shown (b): the
// browser gives the terminal to it, waits for it to end, and takes the
// terminal back. The shell finds OSTREL_LEVEL in its environment, one more
// than the browser's own (1 when the browser was not started from one), so
// a prompt can tell that it runs inside the browser. Main thread only.

#include <string>

#include "Screen.h"
#include "Terminal.h"

namespace Ostrel {

/// The value of OSTREL_LEVEL for a shell started from a browser whose own
/// environment has `current` (null when unset): one more than it, 1 for
/// anything that is not a count.
[[nodiscard]] std::string nextShellLevel(const char* current);

/// Runs $SHELL (/bin/sh when unset or empty) with the folder at `folder`
/// (absolute, as scanned) as its working directory, on the terminal, and
/// waits for it. Returns the footer's message: what came back, or why no
/// shell ran (the folder is gone, the shell cannot be started).
[[nodiscard]] std::string runShell(Terminal& terminal, const std::string& folder, const Look& look);

}  // namespace Ostrel
