/*
 * Builds JSON text token by token into out_, compact or pretty. hasItems_ holds one flag per open
 * container, set once it has an item; beforeValue reads it to place commas and, in pretty style,
 * newlines indented two spaces per level, while afterKey_ keeps a value on its key's line. take()
 * hands over the text but keeps the nesting state, so a document can be sent out in pieces.
 */
#include "OstrelCore/JSONWriter.h"

#include <array>
#include <charconv>
#include <cmath>

#include "UTF8.h"

namespace OstrelCore {

namespace {

// Bytes that a JSON string takes as they are: printable ASCII other than the
// quote, the backslash and the slash, which we always escape.
constexpr std::array<bool, 128> kPlainASCII = [] {
  // Marks bytes 0x20 through 0x7F, then clears the three that get an escape; control bytes stay
  // false.
  std::array<bool, 128> table{};
  for (std::size_t c = 0x20; c <= 0x7F; ++c) table[c] = true;
  table['"'] = false;
  table['\\'] = false;
  table['/'] = false;
  return table;
}();

}  // namespace

void JSONWriter::appendQuoted(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t runStart = 0;  // start of the bytes that are copied as they are
  std::size_t i = 0;
  // Plain bytes and whole valid UTF-8 sequences only advance i; the pending run from runStart is
  // appended just before an escape or a replacement, and once more at the end.
  while (i < value.size()) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x80) {
      if (kPlainASCII[c]) {
        ++i;
        continue;
      }
      out.append(value.substr(runStart, i - runStart));
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '/':
          out += "\\/";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
      }
      runStart = ++i;
      continue;
    }
    // A negative length marks an ill-formed sequence whose -length bytes are replaced by one
    // U+FFFD.
    const std::ptrdiff_t length = UTF8::sequenceAt(value, i);
    if (length > 0) {
      i += static_cast<std::size_t>(length);
      continue;
    }
    out.append(value.substr(runStart, i - runStart));
    out += UTF8::kReplacementCharacter;
    i += static_cast<std::size_t>(-length);
    runStart = i;
  }
  out.append(value.substr(runStart));
  out.push_back('"');
}

void JSONWriter::newline() {
  out_.push_back('\n');
  out_.append(2 * hasItems_.size(), ' ');
}

void JSONWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // A value at top level gets no comma.
  if (hasItems_.empty()) return;
  if (hasItems_.back()) out_.push_back(',');
  hasItems_.back() = true;
  if (style_ == Style::pretty) newline();
}

void JSONWriter::beginObject() {
  beforeValue();
  out_.push_back('{');
  hasItems_.push_back(false);
}

void JSONWriter::endObject() {
  const bool hadItems = !hasItems_.empty() && hasItems_.back();
  // The level is popped before the newline so the closing bracket is indented like its opener; an
  // empty container stays {} or [].
  if (!hasItems_.empty()) hasItems_.pop_back();
  if (hadItems && style_ == Style::pretty) newline();
  out_.push_back('}');
}

void JSONWriter::beginArray() {
  beforeValue();
  out_.push_back('[');
  hasItems_.push_back(false);
}

void JSONWriter::endArray() {
  const bool hadItems = !hasItems_.empty() && hasItems_.back();
  if (!hasItems_.empty()) hasItems_.pop_back();
  if (hadItems && style_ == Style::pretty) newline();
  out_.push_back(']');
}

void JSONWriter::key(std::string_view name) {
  beforeValue();
  appendQuoted(out_, name);
  out_ += style_ == Style::pretty ? " : " : ":";
  afterKey_ = true;
}

void JSONWriter::string(std::string_view value) {
  beforeValue();
  appendQuoted(out_, value);
}

void JSONWriter::integer(std::int64_t value) {
  beforeValue();
  // The longest int64, -9223372036854775808, takes 20 characters.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JSONWriter::number(double value) {
  beforeValue();
  // JSON has no NaN or infinity, so they are written as 0.
  if (!std::isfinite(value)) value = 0;
  // Without a format argument to_chars gives the shortest text that reads
  // back as the same double, in plain or exponent form: both are JSON.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JSONWriter::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
}

std::string JSONWriter::take() {
  // Swapping leaves out_ empty while hasItems_ and afterKey_ keep their state.
  std::string taken;
  taken.swap(out_);
  return taken;
}

}  // namespace OstrelCore
