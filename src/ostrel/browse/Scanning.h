#pragma once

// The scanning screen: a scan on a thread of its own while the screen shows
// its progress a few times a second, until it ends or a key or a signal stops
// it. Main thread; the scan runs on its thread and the engine's.

#include <chrono>
#include <optional>
#include <string>

#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanTree.h"
#include "Screen.h"
#include "Terminal.h"

namespace Ostrel {

enum class ScanEnd { done, cancelled, interrupted, terminated, failed };

struct ScanOutcome {
  ScanEnd end = ScanEnd::done;
  std::optional<OstrelCore::ScanTree> tree;  ///< for done
  int signal = 0;                            ///< for terminated
  std::string failure;                       ///< for failed: the reason, unescaped
};

/// When a tree was scanned and how long it took, for recording it.
struct ScanTiming {
  std::chrono::system_clock::time_point start{};
  std::chrono::steady_clock::duration took{};
};

/// Scans the folder `path` (absolute) with `engine` behind the scanning
/// screen ("scanning again" when `rescan`); q, Esc and Ctrl-C cancel. The
/// scan's time goes to `timing`.
[[nodiscard]] ScanOutcome scanWithScreen(Terminal& terminal, const OstrelCore::ScanEngine& engine,
                                         const std::string& path, const Look& look, bool rescan,
                                         ScanTiming& timing);

/// How the terminal and the locale make things look.
[[nodiscard]] Look lookFor(const Terminal& terminal);

/// The tree of the first scan of `rootPath`. A scan that ended without one
/// ends the run: throws CommandFailure (cancelled, failed, a root that could
/// not be listed); a terminated scan gives an empty tree.
[[nodiscard]] OstrelCore::ScanTree firstScan(ScanOutcome outcome, const std::string& rootPath,
                                             Language language);

}  // namespace Ostrel
