#pragma once

// -o: the export that ncdu and gdu read, of a scan made now or of the saved
// scan of -f (an export, or a tree from `ostrel-scan --tree-json`). FILE "-"
// is standard output for -o and standard input for -f. Main thread; the scan
// runs on the engine's threads.

#include <functional>

#include "CommandLine.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanEngine.h"

namespace Ostrel {

/// Scans the folder of `options` (it must exist) with `engine`, or reads the
/// saved scan of -f, then writes the export to the file of -o, replacing it
/// in one step. `scanEnded` is called once the scan or the reading is over
/// (the place to let Ctrl-C end the run rather than cancel it); a
/// cancellation of `token` that came before it still counts. Returns
/// kExitSuccess; throws NotAFolder, CommandFailure (a root that cannot be
/// listed; cancelled), InputError, OutputError and what the engine throws.
[[nodiscard]] int runExport(const Options& options, const OstrelCore::ScanEngine& engine,
                            const OstrelCore::ScanCancellationToken& token,
                            const std::function<void()>& scanEnded);

}  // namespace Ostrel
