#pragma once

// Reads a value of a record that the system packed without regard to
// alignment, byte-wise, so that no read is misaligned and none breaks the
// strict-aliasing rule. Private to the library.

#include <cstring>

namespace OstrelCore::detail {

/// The T whose bytes start at `at`, in host byte order.
template <typename T>
[[nodiscard]] T readAt(const unsigned char* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace OstrelCore::detail
