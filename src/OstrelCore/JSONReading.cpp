#include "JSONReading.h"

#include <charconv>
#include <optional>
#include <vector>

#include "UTF8.h"

namespace OstrelCore::JSONReading {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// simdjson says that a document is invalid, not where. When it refuses one,
// ErrorLocator walks the text again with the same rules and finds the first
// offending byte and, for a number out of range, the key that holds it. It
// runs only on that error path, iteratively, so no input can exhaust the stack.
class ErrorLocator {
 public:
  struct Problem {
    std::size_t offset;
    std::string reason;
    bool namesKey = false;  // the reason is about the value at keyPath()
    std::string key;
  };

  ErrorLocator(std::string_view text, std::size_t maxDepth) : s_(text), maxDepth_(maxDepth) {}

  std::optional<Problem> run() {
    enum class Expect { value, key, next };
    Expect expect = Expect::value;
    for (;;) {
      skipWhitespace();
      if (expect == Expect::value) {
        if (atEnd()) return problem("unexpected end of the document");
        const char c = s_[i_];
        if (c == '{' || c == '[') {
          if (levels_.size() == maxDepth_) {
            return problem("nested deeper than " + std::to_string(maxDepth_) + " levels");
          }
          levels_.push_back(Level{c == '{', {}, 0});
          ++i_;
          skipWhitespace();
          if (!atEnd() && s_[i_] == (c == '{' ? '}' : ']')) {
            ++i_;
            levels_.pop_back();
            expect = Expect::next;
          } else {
            expect = c == '{' ? Expect::key : Expect::value;
          }
        } else if (c == '"') {
          if (auto p = string()) return p;
          expect = Expect::next;
        } else if (c == '-' || isDigit(c)) {
          if (auto p = number()) return p;
          expect = Expect::next;
        } else if (literal("true") || literal("false") || literal("null")) {
          expect = Expect::next;
        } else {
          return problem("unexpected character");
        }
      } else if (expect == Expect::key) {
        if (atEnd()) return problem("unexpected end of the document");
        if (s_[i_] != '"') return problem("expected a key");
        const std::size_t start = i_ + 1;
        if (auto p = string()) return p;
        levels_.back().key = s_.substr(start, i_ - 1 - start);
        skipWhitespace();
        if (atEnd()) return problem("unexpected end of the document");
        if (s_[i_] != ':') return problem("expected ':'");
        ++i_;
        expect = Expect::value;
      } else {
        if (levels_.empty()) {
          if (atEnd()) return std::nullopt;
          return problem("unexpected text after the document");
        }
        if (atEnd()) return problem("unexpected end of the document");
        Level& top = levels_.back();
        const char c = s_[i_];
        if (c == ',') {
          ++i_;
          if (top.isObject) {
            top.key = {};
            expect = Expect::key;
          } else {
            ++top.index;
            expect = Expect::value;
          }
        } else if (c == (top.isObject ? '}' : ']')) {
          ++i_;
          levels_.pop_back();
        } else {
          return problem(top.isObject ? "expected ',' or '}'" : "expected ',' or ']'");
        }
      }
    }
  }

 private:
  struct Level {
    bool isObject;
    std::string_view key;  // the member being read, raw
    std::int64_t index;    // the element being read
  };

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  bool atEnd() const { return i_ >= s_.size(); }

  void skipWhitespace() {
    while (!atEnd() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  Problem problem(std::string reason, std::optional<std::size_t> at = std::nullopt) const {
    return Problem{at.value_or(i_), std::move(reason), false, {}};
  }

  std::string keyPath() const {
    std::string path;
    for (const Level& level : levels_) {
      if (level.isObject) {
        if (!path.empty()) path.push_back('.');
        path += level.key;
      } else {
        path += '[' + std::to_string(level.index) + ']';
      }
    }
    return path;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  // The \uXXXX escape at i_, or -1.
  int unicodeEscape() const {
    if (i_ + 6 > s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return -1;
    int value = 0;
    for (std::size_t k = 2; k < 6; ++k) {
      const int digit = hexValue(s_[i_ + k]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  std::optional<Problem> string() {
    ++i_;  // the opening quote
    for (;;) {
      if (atEnd()) return problem("unexpected end of the document in a string");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return std::nullopt;
      }
      if (c == '\\') {
        if (i_ + 1 >= s_.size()) return problem("unexpected end of the document in a string");
        if (std::string_view("\"\\/bfnrt").find(s_[i_ + 1]) != std::string_view::npos) {
          i_ += 2;
          continue;
        }
        const int unit = unicodeEscape();
        if (unit < 0) return problem("invalid escape sequence");
        if (unit >= 0xDC00 && unit <= 0xDFFF) return problem("unpaired surrogate escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          const std::size_t start = i_;
          i_ += 6;
          const int low = unicodeEscape();
          if (low < 0xDC00 || low > 0xDFFF) return problem("unpaired surrogate escape", start);
        }
        i_ += 6;
        continue;
      }
      if (c < 0x20) return problem("unescaped control character in a string");
      if (c < 0x80) {
        ++i_;
        continue;
      }
      const std::ptrdiff_t length = UTF8::sequenceAt(s_, i_);
      if (length < 0) return problem("invalid UTF-8");
      i_ += static_cast<std::size_t>(length);
    }
  }

  std::optional<Problem> number() {
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (atEnd() || !isDigit(s_[i_])) return problem("invalid number");
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (!atEnd() && isDigit(s_[i_])) ++i_;
    }
    bool integral = true;
    if (!atEnd() && s_[i_] == '.') {
      integral = false;
      ++i_;
      if (atEnd() || !isDigit(s_[i_])) return problem("invalid number");
      while (!atEnd() && isDigit(s_[i_])) ++i_;
    }
    if (!atEnd() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integral = false;
      ++i_;
      if (!atEnd() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (atEnd() || !isDigit(s_[i_])) return problem("invalid number");
      while (!atEnd() && isDigit(s_[i_])) ++i_;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    bool fits = false;
    if (integral) {
      std::int64_t signedValue = 0;
      std::uint64_t unsignedValue = 0;
      fits = std::from_chars(first, last, signedValue).ec == std::errc() ||
             std::from_chars(first, last, unsignedValue).ec == std::errc();
    } else {
      double value = 0;
      fits = std::from_chars(first, last, value).ec == std::errc();
    }
    if (fits) return std::nullopt;
    Problem p = problem("number out of range", start);
    p.namesKey = true;
    p.key = keyPath();
    return p;
  }

  std::string_view s_;
  std::size_t maxDepth_;
  std::size_t i_ = 0;
  std::vector<Level> levels_;
};

std::string_view describe(element_type type) {
  switch (type) {
    case element_type::ARRAY:
      return "an array";
    case element_type::OBJECT:
      return "an object";
    case element_type::INT64:
    case element_type::UINT64:
      return "an integer";
    case element_type::DOUBLE:
      return "a number with a fraction or an exponent";
    case element_type::STRING:
      return "a string";
    case element_type::BOOL:
      return "a boolean";
    case element_type::NULL_VALUE:
      return "null";
  }
  return "a value";
}

[[noreturn]] void wrongType(element value, const KeyPath& path, std::string_view expected) {
  std::string problem = "is ";
  problem += describe(value.type());
  problem += "; expected ";
  problem += expected;
  fail(path, problem);
}

}  // namespace

std::string KeyPath::text() const {
  std::vector<const KeyPath*> chain;
  for (const KeyPath* p = this; p != nullptr; p = p->parent) chain.push_back(p);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const KeyPath& p = **it;
    if (!p.key.empty()) {
      if (!out.empty()) out.push_back('.');
      out += p.key;
    }
    if (p.index >= 0) out += '[' + std::to_string(p.index) + ']';
  }
  return out;
}

void fail(const KeyPath& path, std::string_view problem) {
  std::string key = path.text();
  std::string message = key.empty() ? "the document" : '"' + key + '"';
  message += ' ';
  message += problem;
  throw JSONDecodingError(std::move(key), std::move(message));
}

simdjson::dom::element parse(simdjson::dom::parser& parser, std::string_view json, std::size_t maxDepth) {
  element root;
  simdjson::error_code error = parser.allocate(json.size(), maxDepth);
  if (!error) error = parser.parse(json.empty() ? "" : json.data(), json.size(), true).get(root);
  if (!error) return root;
  if (error == simdjson::MEMALLOC || error == simdjson::CAPACITY) {
    throw JSONDecodingError("", std::string("cannot parse the document: ") + simdjson::error_message(error));
  }
  if (auto problem = ErrorLocator(json, maxDepth).run()) {
    const std::string where = "at byte " + std::to_string(problem->offset);
    if (problem->namesKey && !problem->key.empty()) {
      throw JSONDecodingError(problem->key,
                              '"' + problem->key + "\" holds a " + problem->reason + " " + where);
    }
    throw JSONDecodingError(problem->namesKey ? problem->key : "",
                            "invalid JSON " + where + ": " + problem->reason);
  }
  throw JSONDecodingError("", std::string("invalid JSON: ") + simdjson::error_message(error));
}

simdjson::dom::object object(element value, const KeyPath& path) {
  simdjson::dom::object result;
  if (value.get(result)) wrongType(value, path, "an object");
  return result;
}

simdjson::dom::array array(element value, const KeyPath& path) {
  simdjson::dom::array result;
  if (value.get(result)) wrongType(value, path, "an array");
  return result;
}

std::string_view string(element value, const KeyPath& path) {
  std::string_view result;
  if (value.get(result)) wrongType(value, path, "a string");
  return result;
}

bool boolean(element value, const KeyPath& path) {
  bool result = false;
  if (value.get(result)) wrongType(value, path, "a boolean");
  return result;
}

std::int64_t int64(element value, const KeyPath& path) {
  const element_type type = value.type();
  if (type == element_type::INT64) return value.get_int64().value_unsafe();
  if (type == element_type::UINT64) fail(path, "is out of range for a signed 64-bit integer");
  wrongType(value, path, "an integer");
}

std::int32_t int32(element value, const KeyPath& path) {
  const std::int64_t wide = int64(value, path);
  if (wide < INT32_MIN || wide > INT32_MAX) fail(path, "is out of range for a signed 32-bit integer");
  return static_cast<std::int32_t>(wide);
}

}  // namespace OstrelCore::JSONReading
