#include "UTF8.h"

namespace OstrelCore {

namespace {

// Length of the UTF-8 sequence at `at`: positive when well-formed, else the
// negated length of the maximal subpart that one U+FFFD replaces.
std::ptrdiff_t sequenceLength(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) < 0x80 ? 1 : UTF8::sequenceAt(bytes, at);
}

// Bytes at the start of `bytes` that are well-formed UTF-8.
std::size_t wellFormedPrefix(std::string_view bytes) {
  std::size_t valid = 0;
  while (valid < bytes.size()) {
    const std::ptrdiff_t length = sequenceLength(bytes, valid);
    if (length < 0) break;
    valid += static_cast<std::size_t>(length);
  }
  return valid;
}

}  // namespace

bool isWellFormedUTF8(std::string_view bytes) { return wellFormedPrefix(bytes) == bytes.size(); }

std::string lossyUTF8(std::string_view bytes) {
  const std::size_t size = bytes.size();

  // Most names are well-formed: check first and copy them in one go.
  const std::size_t valid = wellFormedPrefix(bytes);
  if (valid == size) return std::string(bytes);

  std::string result;
  result.reserve(size + 2 * (size - valid));
  result.append(bytes.substr(0, valid));
  std::size_t at = valid;
  while (at < size) {
    const std::ptrdiff_t length = sequenceLength(bytes, at);
    if (length > 0) {
      result.append(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      result.append(UTF8::kReplacementCharacter);
      at += static_cast<std::size_t>(-length);
    }
  }
  return result;
}

}  // namespace OstrelCore
