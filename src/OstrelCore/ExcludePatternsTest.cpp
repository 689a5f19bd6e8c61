#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExcludePatterns.h"

namespace OstrelCore::detail {
namespace {

TEST(ExcludePatterns, MatchNamesOrPathsAsDocumented) {
  struct Case {
    std::vector<std::string> patterns;
    std::string path;
    bool isDirectory;
    bool excluded;
  };
  const Case cases[] = {
      {{"*.o"}, "/src/a.o", false, true},
      {{"*.o"}, "/src/a.c", false, false},
      {{"*.o"}, "/src/dir.o", true, true},  // names of folders too
      {{"node_modules"}, "/w/app/node_modules", true, true},
      {{"node_modules"}, "/w/app/node_modules2", true, false},
      {{"*cache*"}, "/home/u/.cache", true, true},          // "*" matches a leading dot
      {{"build/*.o"}, "/src/build/a.o", false, true},       // an end of the path
      {{"build/*.o"}, "/src/build/sub/a.o", false, false},  // "*" does not match "/"
      {{"build/*.o"}, "/src/mybuild/a.o", false, false},    // ends start after a slash
      {{"/home/u/.cache"}, "/home/u/.cache", true, true},   // the whole path
      {{"/home/u/.cache"}, "/x/home/u/.cache", true, false},
      {{"u/.cache"}, "/home/u/.cache", true, true},
      {{"tmp/"}, "/a/tmp", true, true},  // folders only
      {{"tmp/"}, "/a/tmp", false, false},
      {{"a/tmp/"}, "/x/a/tmp", true, true},
      {{"a/tmp/"}, "/x/a/tmp", false, false},
      {{"[ab]?"}, "/r/b1", false, true},
      {{"[ab]?"}, "/r/c1", false, false},
      {{"x", "y*"}, "/r/yes", false, true},  // any pattern
      {{""}, "/r/x", false, false},          // empty lines match nothing
      {{"*"}, "/r/\xff\xfe", false, true},   // raw bytes are names too
  };
  for (const Case& c : cases) {
    const ExcludePatterns patterns(c.patterns);
    const std::string name = c.path.substr(c.path.rfind('/') + 1);
    EXPECT_EQ(patterns.excludes(c.path, name, c.isDirectory), c.excluded)
        << c.patterns.front() << " on " << c.path << (c.isDirectory ? " (folder)" : "");
  }
}

TEST(ExcludePatterns, OnlyPatternsWithASlashNeedThePath) {
  EXPECT_TRUE(ExcludePatterns({}).isEmpty());
  EXPECT_TRUE(ExcludePatterns({""}).isEmpty());
  EXPECT_FALSE(ExcludePatterns({"*.o", "tmp/"}).needsPath());
  EXPECT_TRUE(ExcludePatterns({"*.o", "build/x"}).needsPath());
  // Without the path, name patterns still decide.
  EXPECT_TRUE(ExcludePatterns({"*.o"}).excludes("", "a.o", false));
}

}  // namespace
}  // namespace OstrelCore::detail
