#pragma once

// What every JSON decoder of the library shares: the one error it throws and
// the deepest nesting it accepts. Plain values; any thread.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace OstrelCore {

/// Deepest JSON nesting that decoding accepts: deep enough for a saved tree
/// of kMaxTreeDepth folders (ScanTree.h), and a bound on hostile documents.
inline constexpr std::size_t kMaxJSONDepth = 65'536;

/// Thrown by every JSON decoder of the library. `key()` names the offending key
/// (for a nested one, the path to it, such as "root.children[3].size"), or is
/// empty when the text is not JSON at all; `offset()` is the byte where the
/// text goes wrong, when the error was found in the text rather than in a
/// value; what() gives a readable message with both.
class JSONDecodingError : public std::exception {
 public:
  JSONDecodingError(std::string key, std::string message, std::optional<std::size_t> offset = std::nullopt)
      : key_(std::move(key)), message_(std::move(message)), offset_(offset) {}
  [[nodiscard]] const std::string& key() const noexcept { return key_; }
  [[nodiscard]] std::optional<std::size_t> offset() const noexcept { return offset_; }
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string key_;
  std::string message_;
  std::optional<std::size_t> offset_;
};

}  // namespace OstrelCore
