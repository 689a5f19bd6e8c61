#pragma once

#include <exception>
#include <new>
#include <string>

namespace OstrelCommon {

/// What a failed scan or load says after "scan failed: ": "out of memory"
/// for a failed allocation (whose what() is an implementation's class
/// name), otherwise the exception's own text.
inline std::string failureReason(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  return e.what();
}

}  // namespace OstrelCommon
