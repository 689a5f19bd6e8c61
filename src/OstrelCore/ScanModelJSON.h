#pragma once

// The JSON form of a ScanResult as a part of a larger document: the tree
// writes and reads its "result" member with these.

#include <functional>

#include "JSONReading.h"
#include "OstrelCore/JSONWriter.h"
#include "OstrelCore/ScanModel.h"

namespace OstrelCore {

/// `afterFailure`, when set, is called after each failure is written, so a
/// streaming caller can hand on what the writer holds.
void writeScanResult(JSONWriter& w, const ScanResult& result, const std::function<void()>& afterFailure = {});

/// Throws JSONDecodingError naming keys below `path`.
[[nodiscard]] ScanResult readScanResult(simdjson::dom::element value, const JSONReading::KeyPath& path);

}  // namespace OstrelCore
