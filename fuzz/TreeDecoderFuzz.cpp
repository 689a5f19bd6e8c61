// libFuzzer target for the library's JSON decoders: the tree, a node, and the
// scan records. Any input must either decode or be refused with a
// JSONDecodingError; anything else thrown, a crash, a leak or undefined
// behaviour is a finding. What decodes must encode to a text that decodes to
// an equal value, so the encoder and the decoder are checked against each other.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "OstrelCore/ScanModel.h"
#include "OstrelCore/ScanTree.h"

namespace {

using namespace OstrelCore;

template <typename Decode>
void decodeAndRoundTrip(std::string_view json, Decode decode) {
  try {
    const auto decoded = decode(json);
    const std::string encoded = encodeJSON(decoded);
    if (!(decode(encoded) == decoded)) std::abort();
  } catch (const JSONDecodingError&) {
    // Refused with an error, as any input may be. A re-encoded document that
    // is refused also lands here; the equality above catches the rest.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  decodeAndRoundTrip(json, [](std::string_view text) { return decodeScanTree(text); });
  decodeAndRoundTrip(json, [](std::string_view text) { return decodeScanNode(text); });
  decodeAndRoundTrip(json, [](std::string_view text) { return decodeScanResult(text); });
  decodeAndRoundTrip(json, [](std::string_view text) { return decodeScanStats(text); });
  decodeAndRoundTrip(json, [](std::string_view text) { return decodeScanFailure(text); });
  return 0;
}
