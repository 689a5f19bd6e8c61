#pragma once

// The error a JSON decoder throws, for tests that check what it names.

#include <gtest/gtest.h>

#include <string_view>

#include "OstrelCore/JSONDecoding.h"

namespace OstrelTesting {

/// The error `decode(json)` throws, or a test failure and a placeholder error
/// when it throws none.
template <typename Decode>
OstrelCore::JSONDecodingError errorOf(Decode decode, std::string_view json) {
  try {
    (void)decode(json);
  } catch (const OstrelCore::JSONDecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "decoded without an error: " << json.substr(0, 200);
  return OstrelCore::JSONDecodingError("(none)", "(none)");
}

}  // namespace OstrelTesting
