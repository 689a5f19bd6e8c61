/*
 * Tests FileURL's default root, the round trip from a path to encoded text and back, what parse
 * normalises and what it refuses. Each round-trip row also parses the expected text and compares
 * the result with the URL fromPath built, so both ways of making a URL must agree.
 */
#include "OstrelCore/FileURL.h"

#include <gtest/gtest.h>

namespace OstrelCore {
namespace {

// The default URL must equal the one built by directory("/").
TEST(FileURL, DefaultIsTheFileSystemRoot) {
  const FileURL root;
  EXPECT_EQ(root.absoluteString(), "file:///");
  EXPECT_EQ(root.path(), "/");
  EXPECT_EQ(root.lastPathComponent(), "/");
  EXPECT_TRUE(root.hasDirectoryPath());
  EXPECT_EQ(root, FileURL::directory("/"));
}

TEST(FileURL, EncodesPathsAndLeadsBackToThem) {
  struct Case {
    std::string_view path;
    bool isDirectory;
    std::string_view text;
    std::string_view decodedPath;
    std::string_view last;
  };
  // Each row gives the path, the directory flag, the expected text, the decoded path and the last
  // component. The rows cover a trailing slash kept in the text but not in path(), '%' escaped as
  // %25, reserved characters escaped, a relative path rooted and an empty path turned into the
  // root.
  const Case cases[] = {
      {"/", true, "file:///", "/", "/"},
      {"/home/me/My Files", true, "file:///home/me/My%20Files/", "/home/me/My Files", "My Files"},
      {"/a/b.txt", false, "file:///a/b.txt", "/a/b.txt", "b.txt"},
      {"/a/", true, "file:///a/", "/a", "a"},
      {"/100%", false, "file:///100%25", "/100%", "100%"},
      {"/Документы", true, "file:///%D0%94%D0%BE%D0%BA%D1%83%D0%BC%D0%B5%D0%BD%D1%82%D1%8B/", "/Документы",
       "Документы"},
      // A name that is not UTF-8 is encoded byte by byte and decodes to the same bytes.
      {"/raw\xFF\xC0name", true, "file:///raw%FF%C0name/", "/raw\xFF\xC0name", "raw\xFF\xC0name"},
      {"/keep-._~!$&'()*+,;=:@", false, "file:///keep-._~!$&'()*+,;=:@", "/keep-._~!$&'()*+,;=:@",
       "keep-._~!$&'()*+,;=:@"},
      {"/q?#[]\"\\", false, "file:///q%3F%23%5B%5D%22%5C", "/q?#[]\"\\", "q?#[]\"\\"},
      {"/tab\tnl\n", false, "file:///tab%09nl%0A", "/tab\tnl\n", "tab\tnl\n"},
      {"relative/x", true, "file:///relative/x/", "/relative/x", "x"},
      {"", true, "file:///", "/", "/"},
  };
  for (const Case& c : cases) {
    const FileURL url = FileURL::fromPath(c.path, c.isDirectory);
    EXPECT_EQ(url.absoluteString(), c.text) << c.path;
    EXPECT_EQ(url.path(), c.decodedPath) << c.path;
    EXPECT_EQ(url.lastPathComponent(), c.last) << c.path;
    // A URL counts as a directory exactly when its text ends in '/'.
    EXPECT_EQ(url.hasDirectoryPath(), c.text.back() == '/') << c.path;
    // Parsing the upper-case escapes that fromPath writes yields an equal URL.
    EXPECT_EQ(FileURL::parse(c.text), url) << c.path;
  }
}

TEST(FileURL, ParseNormalisesSchemeAndHostOnly) {
  struct Case {
    std::string_view text;
    std::string_view normalised;
    std::string_view path;
  };
  // "localhost" is removed and the scheme lowered, while lower-case escapes and the escaped 'A'
  // stay as written.
  const Case cases[] = {
      {"FILE:///a", "file:///a", "/a"},
      {"file://localhost/a%20b/", "file:///a%20b/", "/a b"},
      {"file://LocalHost/", "file:///", "/"},
      // Lower-case escapes and escaped unreserved characters are kept as written.
      {"file:///%d0%94%41", "file:///%d0%94%41", "/ДA"},
  };
  for (const Case& c : cases) {
    const std::optional<FileURL> url = FileURL::parse(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->absoluteString(), c.normalised);
    EXPECT_EQ(url->path(), c.path);
  }
}

TEST(FileURL, ParseRejectsWhatIsNotAnAbsoluteFileURL) {
  // The rejected texts include one with no slash after the authority, a foreign host, raw spaces
  // and non-ASCII bytes, broken escapes, %00, a query and a fragment. The last entry has an
  // explicit length of 11, so its embedded NUL byte is actually passed to parse.
  const std::string_view rejected[] = {
      "",
      "file:",
      "file://",
      "file://localhost",
      "file:/a",
      "file:a",
      "/a",
      "http:///a",
      "files:///a",
      "file://host/a",
      "file:///a b",
      "file:///a%2",
      "file:///a%",
      "file:///a%zz",
      "file:///a%00b",
      "file:///a?q=1",
      "file:///a#top",
      "file:///a\xD0\x94",
      std::string_view("file:///a\0b", 11),
  };
  for (const std::string_view text : rejected) EXPECT_FALSE(FileURL::parse(text)) << text;
}

}  // namespace
}  // namespace OstrelCore
