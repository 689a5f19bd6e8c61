#pragma once

// What the programs need to keep scans in the history (ScanHistory.h): where
// its file is, and what a recording keeps beyond the tree. Any thread.

#include <chrono>
#include <optional>
#include <string>

#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/ScanModel.h"

namespace OstrelCommon {

/// `given` when there is one (tilde expanded, made absolute), else the
/// default place (defaultHistoryPath of $XDG_STATE_HOME and $HOME). Throws
/// InputError when there is neither.
[[nodiscard]] std::string historyPath(const std::optional<std::string>& given);

/// This machine's name, the start as seconds since 1970, the duration in
/// milliseconds and the options.
[[nodiscard]] OstrelCore::ScanCircumstances circumstancesOf(const OstrelCore::ScanOptions& options,
                                                            std::chrono::system_clock::time_point start,
                                                            std::chrono::steady_clock::duration took);

}  // namespace OstrelCommon
