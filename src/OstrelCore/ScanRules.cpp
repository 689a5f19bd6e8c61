#include "OstrelCore/ScanRules.h"

#include "SkipRules.h"

namespace OstrelCore::ScanRules {

bool skipsDirectory(const std::string& path, std::string_view rootPath, std::uint64_t deviceID,
                    const ScanOptions& options) {
  detail::FileSystemTypes types;
  return detail::shouldSkip(path, rootPath, deviceID, options, types);
}

}  // namespace OstrelCore::ScanRules
