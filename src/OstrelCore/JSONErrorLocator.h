#pragma once

// Finds where a JSON document that simdjson refused goes wrong. simdjson says
// that a document is invalid, not where; locateJSONError walks the text again
// with the same rules and finds the first offending byte and, for a number out
// of range, the key that holds it. It runs only on that error path,
// iteratively, so no input can exhaust the stack. Private to the library.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace OstrelCore::JSONReading {

struct JSONProblem {
  std::size_t offset;  ///< of the first offending byte
  std::string reason;
  bool namesKey = false;  ///< the reason is about the value at `key`
  std::string key;        ///< the key path of that value ("root.children[2].size")
};

/// The first problem of `text` under the rules of the library's decoders
/// (nesting at most `maxDepth` levels, integers that fit 64 bits, numbers in
/// the double range, well-formed UTF-8), or none when it finds none.
[[nodiscard]] std::optional<JSONProblem> locateJSONError(std::string_view text, std::size_t maxDepth);

}  // namespace OstrelCore::JSONReading
