#pragma once

// What OLD and NEW name, for "ostrel diff" and --diff: a scan of the history
// by its number ("12") or by day ("@2026-12-01": the latest scan of a folder
// before that day), a folder scanned now, or a saved scan (a file, "-":
// standard input). A folder named like a number is given as "./12". Failures
// are thrown: BadCommandLine, CommandFailure (Exit.h), HistoryError,
// InputError, and what the engine throws. Main thread; a scan runs on the
// engine's threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/ScanTree.h"

namespace Ostrel {

enum class SourceKind { number, day, folder, saved };

/// Which kind of scan `given` names. A folder is one that exists now; digits
/// alone are a number, whatever their value.
[[nodiscard]] SourceKind sourceKindOf(const std::string& given);

/// The scan number `given` (digits, as sourceKindOf takes them). Throws
/// BadCommandLine for one beyond what a scan number can be.
[[nodiscard]] std::int64_t scanNumber(const std::string& given);

/// "@2026-12-01": the start of that day, local time, in seconds since 1970.
/// Throws BadCommandLine for anything else, also for a day that does not
/// exist.
[[nodiscard]] std::int64_t dayStart(const std::string& given);

/// The scan `id` of `history`; throws CommandFailure when it holds none.
[[nodiscard]] OstrelCore::HistoryEntry numberedEntry(OstrelCore::ScanHistory& history, std::int64_t id);

/// The latest scan of `root` in `history` before the day `given` (as
/// dayStart reads it); throws CommandFailure when there is none.
[[nodiscard]] OstrelCore::HistoryEntry entryBeforeDay(OstrelCore::ScanHistory& history,
                                                      const std::string& root, const std::string& given);

/// Scans the folder the user named `given` with `engine`. Throws NotAFolder,
/// CommandFailure ("cannot read <root>: <reason>") for a root that cannot be
/// listed, and what the engine throws (ScanError when cancelled).
[[nodiscard]] OstrelCore::ScanTree scanFolderNow(const std::string& given,
                                                 const OstrelCore::ScanEngine& engine,
                                                 const OstrelCore::ScanCancellationToken& token);

/// The older scan of --diff `given`, for the folder `root` (absolute): a
/// scan of the history (in `historyFile`, or the default one), a saved scan,
/// or a folder scanned now with `engine`.
[[nodiscard]] OstrelCore::ScanTree loadOlderScan(const std::string& given, const std::string& root,
                                                 const std::optional<std::string>& historyFile,
                                                 const OstrelCore::ScanEngine& engine,
                                                 const OstrelCore::ScanCancellationToken& token);

}  // namespace Ostrel
