#include "OstrelCore/FileURL.h"

#include <array>
#include <cassert>

namespace OstrelCore {

namespace {

constexpr std::string_view kPrefix = "file://";

// Characters a URL path holds as they are: unreserved, sub-delims, ":", "@"
// and the "/" between segments. Every other byte is percent-encoded.
constexpr std::array<bool, 256> kPathCharacters = [] {
  // Value-initialised to false, so every byte not set below, including all bytes above 127, is
  // escaped.
  std::array<bool, 256> table{};
  for (std::size_t c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (std::size_t c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (std::size_t c = '0'; c <= '9'; ++c) table[c] = true;
  // The cast keeps the index within 0 to 255 whether char is signed or not.
  for (const char c : std::string_view("-._~!$&'()*+,;=:@/")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// -1 marks a character that is not a hex digit; callers test for a negative result.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Only a is folded to lower case, so b must already be lower case, as the literals "file" and
// "localhost" passed here are.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Undoes percent-encoding; the text was checked when the URL was made.
std::string percentDecoded(std::string_view encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // A '%' needs two more characters to be an escape. A short or non-hex sequence is copied as a
    // literal byte; parse has already rejected such text.
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      const int high = hexValue(encoded[i + 1]);
      const int low = hexValue(encoded[i + 2]);
      if (high >= 0 && low >= 0) {
        // For example "%41" gives 'A' and "%FF" gives byte 255, so bytes that are not UTF-8 decode
        // back exactly.
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(encoded[i]);
  }
  return decoded;
}

}  // namespace

// The root directory, equal to what fromPath("/", true) builds.
FileURL::FileURL() : text_("file:///") {}

void FileURL::appendEncodedPath(std::string& out, std::string_view bytes) {
  // Upper-case digits, so fromPath always writes escapes such as "%3F", never "%3f".
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (kPathCharacters[byte]) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High nibble, then low: a space (0x20) becomes "%20".
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
}

FileURL FileURL::fromPath(std::string_view absolutePath, bool isDirectory) {
  std::string text(kPrefix);
  // The extra 2 allow for an added leading and an added trailing slash.
  text.reserve(kPrefix.size() + absolutePath.size() + 2);
  if (absolutePath.empty() || absolutePath.front() != '/') text.push_back('/');
  appendEncodedPath(text, absolutePath);
  if (isDirectory && text.back() != '/') text.push_back('/');
  return FileURL(std::move(text));
}

std::optional<FileURL> FileURL::parse(std::string_view text) {
  constexpr std::string_view kScheme = "file";
  if (text.size() < kPrefix.size() || !equalsIgnoringCase(text.substr(0, kScheme.size()), kScheme) ||
      text.substr(kScheme.size(), 3) != "://") {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(kPrefix.size());
  const std::size_t pathStart = rest.find('/');
  if (pathStart == std::string_view::npos) return std::nullopt;
  const std::string_view authority = rest.substr(0, pathStart);
  if (!authority.empty() && !equalsIgnoringCase(authority, "localhost")) return std::nullopt;

  const std::string_view path = rest.substr(pathStart);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '%') {
      if (i + 2 >= path.size() || hexValue(path[i + 1]) < 0 || hexValue(path[i + 2]) < 0) return std::nullopt;
      // No file path can hold a NUL byte.
      if (path[i + 1] == '0' && path[i + 2] == '0') return std::nullopt;
      // Skips both hex digits; the loop's ++i then moves past the escape.
      i += 2;
    } else if (!kPathCharacters[static_cast<unsigned char>(c)]) {
      // Catches raw spaces, '?', '#' and raw non-ASCII bytes, so a query or fragment never parses.
      return std::nullopt;
    }
  }
  // The same file always gets the same text: scheme in lower case, no host.
  std::string normalised(kPrefix);
  // The path is appended with its escapes untouched, so only the scheme and host are normalised.
  normalised += path;
  return FileURL(std::move(normalised));
}

FileURL FileURL::fromEncodedText(std::string text) {
  // The text must already be in the form parse produces, so parsing it changes nothing. The check
  // runs only when assert is enabled.
  assert(parse(text) && parse(text)->absoluteString() == text);
  return FileURL(std::move(text));
}

std::string FileURL::path() const {
  std::string decoded = percentDecoded(std::string_view(text_).substr(kPrefix.size()));
  while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
  return decoded;
}

std::string FileURL::lastPathComponent() const {
  std::string full = path();
  // The root has no component of its own, so it keeps "/".
  if (full == "/") return full;
  // path() always starts with '/', so rfind finds a slash: "/a/b.txt" gives "b.txt".
  return full.substr(full.rfind('/') + 1);
}

}  // namespace OstrelCore
