#pragma once

// The library's namespace and version. Everything of the library lives in
// namespace OstrelCore; include the unit headers for what you use.

#include <string_view>

namespace OstrelCore {

inline constexpr std::string_view version = "0.1.0";

}  // namespace OstrelCore
