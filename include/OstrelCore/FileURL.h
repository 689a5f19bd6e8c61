#pragma once

// FileURL is the library's file URL: the "file" scheme, an empty authority and
// an absolute path, percent-encoded as RFC 3986 and RFC 8089 require, with a
// trailing slash when it names a directory ("file:///home/me/My%20Files/").
// The path is kept as raw bytes: a name that is not valid UTF-8 is encoded
// byte by byte, so path() leads back to the same file. Two URLs are equal when
// their texts are equal. A FileURL is an immutable value.

#include <optional>
#include <string>
#include <string_view>

namespace OstrelCore {

class FileURL {
 public:
  /// The URL "file:///" of the file-system root.
  FileURL();

  /// The URL of an absolute path (it must start with "/"; a relative path is
  /// taken as relative to "/"). A trailing slash is added for a directory and
  /// kept in the text only then; the path itself is not normalised.
  static FileURL fromPath(std::string_view absolutePath, bool isDirectory);

  /// Shorthand for fromPath(path, true).
  static FileURL directory(std::string_view absolutePath) { return fromPath(absolutePath, true); }

  /// Parses the absolute text of a file URL: "file://" with an empty or
  /// "localhost" authority, then an absolute path of URL characters and
  /// well-formed percent escapes. Anything else gives no value.
  static std::optional<FileURL> parse(std::string_view text);

  /// The URL's text, as written to JSON. Of a temporary URL (such as the one
  /// ScanNode::url() returns), a copy, so that no reference outlives it.
  [[nodiscard]] const std::string& absoluteString() const& noexcept { return text_; }
  [[nodiscard]] std::string absoluteString() && noexcept { return std::move(text_); }
  [[nodiscard]] std::string absoluteString() const&& { return text_; }

  /// The file-system path: percent-decoding undone, no trailing slash except "/".
  [[nodiscard]] std::string path() const;

  /// The last component of the path ("/" for the file-system root), decoded.
  [[nodiscard]] std::string lastPathComponent() const;

  [[nodiscard]] bool hasDirectoryPath() const noexcept { return !text_.empty() && text_.back() == '/'; }

  bool operator==(const FileURL&) const = default;

  /// Appends `bytes` percent-encoded as a URL path ("/" kept).
  static void appendEncodedPath(std::string& out, std::string_view bytes);

  /// The URL whose text is `text`, taken as it is, without the check parse()
  /// makes. Precondition: `text` is the absoluteString() of a FileURL, or
  /// such a text of a directory followed by names written with
  /// appendEncodedPath, each ending in "/". For code that stores URLs as text
  /// and spells them out again; anything else calls parse(). Debug builds
  /// assert the precondition.
  [[nodiscard]] static FileURL fromEncodedText(std::string text);

 private:
  explicit FileURL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace OstrelCore
