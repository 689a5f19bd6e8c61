#include "OstrelCore/TerminalText.h"

#include <unictype.h>
#include <uniwidth.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UTF8.h"

namespace OstrelCore::TerminalText {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Categories that are never written as they are: controls, format characters
// (the bidirectional overrides and isolates among them), surrogates, private
// use, unassigned code points, and line and paragraph separators.
constexpr std::uint32_t kEscapedCategories = UC_CATEGORY_MASK_Cc | UC_CATEGORY_MASK_Cf | UC_CATEGORY_MASK_Cs |
                                             UC_CATEGORY_MASK_Co | UC_CATEGORY_MASK_Cn | UC_CATEGORY_MASK_Zl |
                                             UC_CATEGORY_MASK_Zp;

void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out.push_back(kHexDigits[(value >> shift) & 0xF]);
}

void appendByteEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  appendHex(out, byte, 2);
}

void appendCodePointEscape(std::string& out, std::uint32_t codePoint) {
  if (codePoint <= 0xFFFF) {
    out += "\\u";
    appendHex(out, codePoint, 4);
  } else {
    out += "\\U";
    appendHex(out, codePoint, 8);
  }
}

// The code point of the well-formed sequence of `length` bytes at s[i].
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t length) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::uint32_t value = length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
  for (std::size_t k = 1; k < length; ++k)
    value = (value << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return value;
}

int columnsOf(std::uint32_t codePoint) {
  const int columns = uc_width(codePoint, "UTF-8");
  return columns < 0 ? 1 : columns;
}

// One unit that is never split: an escape, or a character with the combining
// marks that follow it.
struct Cluster {
  std::size_t begin;
  std::size_t length;
  int columns;
};

// Bytes of the unit that starts at text[i], and its columns, ignoring any
// combining marks after it.
std::size_t unitAt(std::string_view text, std::size_t i, int& columns) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte == '\\' && i + 1 < text.size()) {
    std::size_t length = 2;
    switch (text[i + 1]) {
      case 'x':
        length = 4;
        break;
      case 'u':
        length = 6;
        break;
      case 'U':
        length = 10;
        break;
      default:
        break;
    }
    length = std::min(length, text.size() - i);
    columns = static_cast<int>(length);
    return length;
  }
  if (byte < 0x80) {
    columns = 1;
    return 1;
  }
  const std::ptrdiff_t length = UTF8::sequenceAt(text, i);
  if (length < 0) {  // not escaped text after all: count each stray byte as one column
    columns = 1;
    return 1;
  }
  columns = columnsOf(decode(text, i, static_cast<std::size_t>(length)));
  return static_cast<std::size_t>(length);
}

std::vector<Cluster> clustersOf(std::string_view text) {
  std::vector<Cluster> clusters;
  std::size_t i = 0;
  while (i < text.size()) {
    int columns = 0;
    const std::size_t begin = i;
    const bool isEscape = text[i] == '\\';
    i += unitAt(text, i, columns);
    // Combining marks (zero columns) stay with what they combine with.
    while (!isEscape && i < text.size() && text[i] != '\\') {
      int next = 0;
      const std::size_t length = unitAt(text, i, next);
      if (next != 0) break;
      i += length;
    }
    clusters.push_back(Cluster{begin, i - begin, columns});
  }
  return clusters;
}

}  // namespace

std::string escape(std::string_view name, Charset charset) {
  std::string out;
  out.reserve(name.size());
  // Whether a visible character stands right before: a combining mark needs
  // one, or it would combine with whatever the terminal shows before the name.
  bool afterCharacter = false;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      afterCharacter = false;
      switch (byte) {
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            appendByteEscape(out, byte);
          } else {
            out.push_back(static_cast<char>(byte));
            afterCharacter = true;
          }
      }
      ++i;
      continue;
    }
    const std::ptrdiff_t length = UTF8::sequenceAt(name, i);
    if (length < 0) {
      for (std::ptrdiff_t k = 0; k < -length; ++k)
        appendByteEscape(out, static_cast<unsigned char>(name[i++]));
      afterCharacter = false;
      continue;
    }
    const auto size = static_cast<std::size_t>(length);
    const std::uint32_t codePoint = decode(name, i, size);
    const bool combining = uc_width(codePoint, "UTF-8") == 0;
    if (charset == Charset::ascii || uc_is_general_category_withtable(codePoint, kEscapedCategories) ||
        (combining && !afterCharacter)) {
      appendCodePointEscape(out, codePoint);
      afterCharacter = false;
    } else {
      out.append(name.substr(i, size));
      afterCharacter = true;
    }
    i += size;
  }
  return out;
}

int width(std::string_view text) {
  int columns = 0;
  for (const Cluster& cluster : clustersOf(text)) columns += cluster.columns;
  return columns;
}

std::string truncate(std::string_view text, int columns) {
  int used = 0;
  std::size_t end = 0;
  for (const Cluster& cluster : clustersOf(text)) {
    if (used + cluster.columns > columns) break;
    used += cluster.columns;
    end = cluster.begin + cluster.length;
  }
  return std::string(text.substr(0, end));
}

std::string abbreviate(std::string_view text, int columns, Charset charset) {
  const std::vector<Cluster> clusters = clustersOf(text);
  int total = 0;
  for (const Cluster& cluster : clusters) total += cluster.columns;
  if (total <= columns) return std::string(text);
  if (columns <= 0) return {};

  const int room = columns - 1;  // what the ellipsis leaves
  std::string head = truncate(text, room / 2);
  int tailRoom = room - width(head);
  std::size_t tailBegin = text.size();
  for (auto it = clusters.rbegin(); it != clusters.rend(); ++it) {
    if (it->columns > tailRoom) break;
    tailRoom -= it->columns;
    tailBegin = it->begin;
  }
  head += charset == Charset::ascii ? "~" : "\u2026";
  head.append(text.substr(tailBegin));
  return head;
}

}  // namespace OstrelCore::TerminalText
