#pragma once

// Private helpers of the library's JSON decoders: a strict parse on top of
// simdjson's DOM, typed reads that name the offending key, and the key paths
// ("root.children[3].size") that error messages carry. Key paths are linked
// lists on the decoder's stack and become text only when a read fails.

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OstrelCore/JSONDecoding.h"

namespace OstrelCore::JSONReading {

/// Where a value sits in the document: a member `key` of the parent, or, when
/// `index` is not negative, element `index` of the parent's array member `key`
/// (of the top-level array when `key` is empty). The root has neither.
struct KeyPath {
  const KeyPath* parent = nullptr;
  std::string_view key;
  std::int64_t index = -1;

  [[nodiscard]] std::string text() const;
};

/// Throws JSONDecodingError for the value at `path`.
[[noreturn]] void fail(const KeyPath& path, std::string_view problem);

/// Parses the whole document, which may nest at most `maxDepth` levels. Throws
/// JSONDecodingError with the byte offset of the first error it can locate.
/// The result lives as long as `parser` and its next parse.
[[nodiscard]] simdjson::dom::element parse(simdjson::dom::parser& parser, std::string_view json,
                                           std::size_t maxDepth);

[[nodiscard]] simdjson::dom::object object(simdjson::dom::element value, const KeyPath& path);
[[nodiscard]] simdjson::dom::array array(simdjson::dom::element value, const KeyPath& path);
[[nodiscard]] std::string_view string(simdjson::dom::element value, const KeyPath& path);
[[nodiscard]] bool boolean(simdjson::dom::element value, const KeyPath& path);
[[nodiscard]] std::int64_t int64(simdjson::dom::element value, const KeyPath& path);
[[nodiscard]] std::int32_t int32(simdjson::dom::element value, const KeyPath& path);

/// The values of the members `names` of `object`, in the order of `names`.
/// Other members are ignored. A missing member, or one that appears twice,
/// throws JSONDecodingError naming it.
template <std::size_t N>
std::array<simdjson::dom::element, N> members(simdjson::dom::object object,
                                              const std::array<std::string_view, N>& names,
                                              const KeyPath& path) {
  std::array<simdjson::dom::element, N> values{};
  std::array<bool, N> found{};
  for (const simdjson::dom::key_value_pair member : object) {
    for (std::size_t i = 0; i < N; ++i) {
      if (member.key != names[i]) continue;
      if (found[i]) fail(KeyPath{&path, names[i]}, "appears twice");
      found[i] = true;
      values[i] = member.value;
      break;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!found[i]) fail(KeyPath{&path, names[i]}, "is missing");
  }
  return values;
}

/// The value of the member `name` of `object`, when it has one. One that
/// appears twice throws JSONDecodingError naming it.
[[nodiscard]] std::optional<simdjson::dom::element> optionalMember(simdjson::dom::object object,
                                                                   std::string_view name,
                                                                   const KeyPath& path);

}  // namespace OstrelCore::JSONReading
