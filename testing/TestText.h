#pragma once

// Small text helpers for tests that check what a program wrote.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace OstrelTesting {

/// Whether `text` has the shape `pattern`, where "#" stands for one ASCII
/// digit, "+" for one or more, "*" for one or more characters other than a
/// newline, and every other character for itself.
inline bool matchesShape(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  const char p = pattern.front();
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (p == '+' || p == '*') {
    std::size_t n = 0;
    while (n < text.size() && (p == '+' ? isDigit(text[n]) : text[n] != '\n')) {
      ++n;
      if (matchesShape(text.substr(n), pattern.substr(1))) return true;
    }
    return false;
  }
  if (text.empty() || (p == '#' ? !isDigit(text.front()) : text.front() != p)) return false;
  return matchesShape(text.substr(1), pattern.substr(1));
}

/// The whole content of a file (empty when it cannot be read).
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace OstrelTesting
