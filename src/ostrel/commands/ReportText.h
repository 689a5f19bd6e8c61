#pragma once

// Small pieces of the reports that ostrel's commands print: times and
// right-aligned columns. Pure; any thread.

#include <cstdint>
#include <string>

namespace Ostrel {

/// Seconds since 1970 as local time, "2026-12-01 13:45"; "?" where the
/// system cannot say.
[[nodiscard]] std::string localTime(std::int64_t seconds);

/// `text` (as TerminalText makes it) with spaces before it up to `width`
/// columns.
[[nodiscard]] std::string padLeft(std::string text, std::size_t width);

}  // namespace Ostrel
