#include <gtest/gtest.h>

#include <set>

#include "OstrelCore/FileTypes.h"

namespace OstrelCore {
namespace {

TEST(FileTypes, ExtensionAndFamilyFollowTheLastDot) {
  struct Case {
    const char* name;
    const char* extension;
    FileType type;
  };
  const Case cases[] = {
      {".bashrc", "", FileType::other},  // a leading dot starts no extension
      {"noext", "", FileType::other},
      {"trailing.", "", FileType::other},
      {"a.TAR.GZ", "gz", FileType::archive},  // the last part only, in lower case
      {"IMG_0001.JPG", "jpg", FileType::image},
      {".config.json", "json", FileType::document},
      {"libz.so.1.2.13", "so", FileType::program},  // a library's version
      {"LIBZ.SO.1", "so", FileType::program},
      {"libz.so", "so", FileType::program},
      {"libz.so.1.", "", FileType::other},  // ends in a dot
      {"so.1", "1", FileType::other},       // nothing before ".so"
      {".so.1", "1", FileType::other},
      {"x.so.1a", "1a", FileType::other},  // not a version
      {"notes.so.txt", "txt", FileType::document},
      {"clip.ts", "ts", FileType::video},                     // one family per extension
      {"x.\xC3\x89T\xFF", "\xC3\x89t\xFF", FileType::other},  // bytes beyond ASCII stay as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extensionOf(c.name), c.extension) << c.name;
    EXPECT_EQ(fileTypeOf(c.name), c.type) << c.name;
  }
}

TEST(FileTypes, EachExtensionBelongsToTheFamilyThatListsItAndToNoOther) {
  std::set<std::string_view> seen;
  for (const FileType type : kFileTypes) {
    EXPECT_EQ(extensionsOf(type).empty(), type == FileType::other);
    for (const std::string_view extension : extensionsOf(type)) {
      EXPECT_TRUE(seen.insert(extension).second) << extension << " is in two families";
      EXPECT_EQ(fileTypeOfExtension(extension), type) << extension;
      EXPECT_EQ(extensionOf("x." + std::string(extension)), extension);
    }
  }
}

TEST(FileTypes, ExtensionReusesItsOutput) {
  std::string out = "left over";
  extensionOf("a.PNG", out);
  EXPECT_EQ(out, "png");
  extensionOf("none", out);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace OstrelCore
