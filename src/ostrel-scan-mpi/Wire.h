#pragma once

// The byte forms of what the ranks send each other: unsigned 64-bit numbers
// little-endian, texts as their length and bytes. A reader takes from the
// front of a view and throws std::runtime_error when it runs short.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace OstrelScanMPI::Wire {

inline void putNumber(std::string& out, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::uint64_t takeNumber(std::string_view& in) {
  if (in.size() < 8) throw std::runtime_error("a message from another rank is truncated");
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i)
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(8);
  return value;
}

inline void putText(std::string& out, std::string_view text) {
  putNumber(out, text.size());
  out.append(text);
}

inline std::string takeText(std::string_view& in) {
  const std::uint64_t size = takeNumber(in);
  if (size > in.size()) throw std::runtime_error("a message from another rank is truncated");
  std::string text(in.substr(0, size));
  in.remove_prefix(size);
  return text;
}

}  // namespace OstrelScanMPI::Wire
