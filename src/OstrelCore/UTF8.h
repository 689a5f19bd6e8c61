#pragma once

// UTF-8 well-formedness as the Unicode standard defines it (no overlong forms,
// no surrogates, nothing above U+10FFFF), shared by the JSON writer and reader,
// the tree's names and the reader's entries. Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace OstrelCore {

namespace UTF8 {

/// U+FFFD REPLACEMENT CHARACTER, encoded.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// For a byte of 0x80 or above at s[i]: the length of the well-formed sequence
/// it starts, or, when the sequence is ill-formed, the negated length of its
/// maximal subpart (the bytes that one U+FFFD replaces, at least 1).
inline std::ptrdiff_t sequenceAt(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return -static_cast<std::ptrdiff_t>(k);
    const auto byte = static_cast<unsigned char>(s[i + k]);
    if (byte < low || byte > high) return -static_cast<std::ptrdiff_t>(k);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(length);
}

}  // namespace UTF8

/// Whether `bytes` is well-formed UTF-8 throughout.
[[nodiscard]] bool isWellFormedUTF8(std::string_view bytes);

/// Replaces each ill-formed UTF-8 sequence with U+FFFD (maximal subparts, as
/// the Unicode standard recommends).
[[nodiscard]] std::string lossyUTF8(std::string_view bytes);

}  // namespace OstrelCore
