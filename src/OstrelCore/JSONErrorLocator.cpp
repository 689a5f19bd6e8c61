/*
 * Walks JSON text that the parser rejected, to find the first offending byte and a reason.
 * ErrorLocator::run loops over three expectations (a value, an object key, or what may follow a
 * value) and keeps an explicit stack of Level entries in place of recursion, so deep nesting grows
 * a vector, not the call stack. Each Level records whether it is an object and the member key or
 * element index being read; keyPath joins these into a path when a number does not fit. string()
 * and number() each advance i_ past one token and return a problem or nothing. Each call of
 * locateJSONError uses a fresh locator.
 */
#include "JSONErrorLocator.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "UTF8.h"

namespace OstrelCore::JSONReading {

namespace {

class ErrorLocator {
 public:
  using Problem = JSONProblem;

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
          // The depth check comes before the push: with maxDepth 2, "[[[" fails at the third
          // bracket, and the offset is that bracket.
          if (levels_.size() == maxDepth_) {
            return problem("nested deeper than " + std::to_string(maxDepth_) + " levels");
          }
          levels_.push_back(Level{c == '{', {}, 0});
          ++i_;
          skipWhitespace();
          // An empty container closes at once; without this, "[]" would reach the value branch
          // with ']' and fail as an unexpected character.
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
        // i_ is already past the closing quote, so the raw key runs from start to i_ - 1: for
        // "ab", start is 1, i_ is 4, and the length is 2. Escapes stay undecoded.
        levels_.back().key = s_.substr(start, i_ - 1 - start);
        skipWhitespace();
        if (atEnd()) return problem("unexpected end of the document");
        if (s_[i_] != ':') return problem("expected ':'");
        ++i_;
        expect = Expect::value;
      } else {
        // An empty stack after a value means the top-level value is complete, and skipWhitespace
        // has already run, so only the end of the text is accepted here.
        if (levels_.empty()) {
          if (atEnd()) return std::nullopt;
          return problem("unexpected text after the document");
        }
        if (atEnd()) return problem("unexpected end of the document");
        Level& top = levels_.back();
        const char c = s_[i_];
        if (c == ',') {
          ++i_;
          // A comma leads to a key or a value, so a trailing comma fails on the closing bracket:
          // "{\"a\":1,}" gives "expected a key", and "[1,]" gives "unexpected character".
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

  // Object levels are joined with '.' and array levels are appended as "[i]": the levels root,
  // children, index 2 and size give "root.children[2].size".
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
        // A low surrogate that comes first is reported at its own backslash.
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
      // Bytes below 0x20 may appear only escaped; bytes below 0x80 are single ASCII characters.
      if (c < 0x20) return problem("unescaped control character in a string");
      if (c < 0x80) {
        ++i_;
        continue;
      }
      // A byte of 0x80 or above starts a multi-byte sequence. A negative result is taken as
      // invalid, and any other result as the length of the sequence.
      const std::ptrdiff_t length = UTF8::sequenceAt(s_, i_);
      if (length < 0) return problem("invalid UTF-8");
      i_ += static_cast<std::size_t>(length);
    }
  }

  std::optional<Problem> number() {
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (atEnd() || !isDigit(s_[i_])) return problem("invalid number");
    // Only one digit is read after a leading zero. In "[012]" the number "0" ends there, and '1'
    // then fails with "expected ',' or ']'".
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
    // An integer is valid if it fits int64 or uint64: 18446744073709551615 passes through the
    // unsigned parse, while -9223372036854775809 fits neither. A fraction or exponent is checked
    // as a double, so 1e400 is out of range.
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
    // The offset is the first byte of the number, not where scanning stopped, and the key path
    // comes from the levels open at that point.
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

}  // namespace

std::optional<JSONProblem> locateJSONError(std::string_view text, std::size_t maxDepth) {
  return ErrorLocator(text, maxDepth).run();
}

}  // namespace OstrelCore::JSONReading
