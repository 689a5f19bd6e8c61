#pragma once

// JSONWriter writes JSON text token by token into a string, compact or pretty.
// It writes the layout the library's documents use: strings as UTF-8 with "/"
// escaped as "\/", quotes, backslashes and control characters escaped, every
// other character as it is, and ill-formed UTF-8 replaced by U+FFFD. Pretty
// output puts each member or element on its own line, indented by two spaces
// per level, members as "key" : value, and an empty object or array as {} or [].
// The writer checks no grammar: callers emit a well-formed sequence.
//
//   JSONWriter w(JSONWriter::Style::pretty);
//   w.beginObject(); w.key("bytes"); w.integer(42); w.endObject();
//   // w.text() == "{\n  \"bytes\" : 42\n}"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace OstrelCore {

class JSONWriter {
 public:
  enum class Style { compact, pretty };

  explicit JSONWriter(Style style = Style::compact) : style_(style) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view value);
  void integer(std::int64_t value);
  /// Shortest text that reads back as the same double. Non-finite values are written as 0.
  void number(double value);
  void boolean(bool value);

  [[nodiscard]] const std::string& text() const noexcept { return out_; }
  [[nodiscard]] std::size_t size() const noexcept { return out_.size(); }
  /// Hands the text written so far to the caller and starts an empty buffer;
  /// nesting state is kept, so a document can be streamed in pieces.
  [[nodiscard]] std::string take();
  /// Empties the text but keeps its storage and the nesting state: a caller
  /// that streams text() out in pieces reuses one buffer.
  void clearText() noexcept { out_.clear(); }

  /// Appends `value` as a JSON string (quotes included) with the escaping above.
  static void appendQuoted(std::string& out, std::string_view value);

 private:
  void beforeValue();
  void newline();

  Style style_;
  std::string out_;
  // One entry per open container: whether it has a member or element yet.
  std::vector<bool> hasItems_;
  bool afterKey_ = false;
};

}  // namespace OstrelCore
