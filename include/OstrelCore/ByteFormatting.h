#pragma once

// ByteFormatting turns a byte count into a short text with Russian unit names:
// at most one decimal, a comma as the decimal separator, no grouping.
//
//   ByteFormatting::human(1536)     == "1,5 КБ"
//   ByteFormatting::human(1048575)  == "1024 КБ"   (the unit is chosen before rounding)
//
// Pure; any thread.

#include <cstdint>
#include <string>

namespace OstrelCore::ByteFormatting {

/// Negative counts give "0 Б". Units step by 1024 up to ПБ.
[[nodiscard]] std::string human(std::int64_t bytes);

}  // namespace OstrelCore::ByteFormatting
