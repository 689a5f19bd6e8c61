#pragma once

// Where ostrel's scans come from: an engine made for the options of a scan.
// The program makes DirectoryScanners; a test may make engines of its own.

#include <functional>
#include <memory>

#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanModel.h"

namespace Ostrel {

using EngineFactory = std::function<std::unique_ptr<OstrelCore::ScanEngine>(const OstrelCore::ScanOptions&)>;

}  // namespace Ostrel
