/*
 * Tests of the argument grammar, of kOptions against the parser, of "--top" counts, and of the
 * mount-point option. Each test is table-driven and reports the failing input with its assertion.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ScanCommandLine.h"
#include "ScopedEnvironment.h"

namespace OstrelScan {
namespace {

using OstrelTesting::ScopedEnvironment;

TEST(CommandLine, ParsesTheGrammar) {
  // Fixes $HOME so that "~/src" must become "/home/me/src".
  ScopedEnvironment home("HOME", "/home/me");
  struct Case {
    std::vector<std::string> args;
    std::optional<Arguments> expected;  // no value: bad command line
  };
  using Opt = std::optional<std::string>;
  // Option values are taken even when they look like options. For repeated options the last one
  // wins, and a second non-option argument fails the parse.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"--json"}, std::nullopt},
      {{"--json", "--top", "3"}, std::nullopt},
      {{"/srv", "/opt"}, std::nullopt},
      {{"/srv", "--top"}, std::nullopt},
      {{"/srv", "--tree-json"}, std::nullopt},
      {{"/srv", "--progress-file"}, std::nullopt},
      {{"--top=5", "/srv"}, std::nullopt},
      {{"/srv", "--top", "0"}, std::nullopt},
      {{"/srv", "--top", "-3"}, std::nullopt},
      {{"/srv", "--top", "abc"}, std::nullopt},
      {{"/srv", "--top", ""}, std::nullopt},
      {{"/srv", "--top", " 5"}, std::nullopt},
      {{"/srv", "--top", "9223372036854775808"}, std::nullopt},
      {{"/srv"}, Arguments{"/srv", false, 10, Opt(), Opt()}},
      {{"--top", "+5", "/srv"}, Arguments{"/srv", false, 5, Opt(), Opt()}},
      {{"--top", "007", "/srv", "--top", "9223372036854775807"},
       Arguments{"/srv", false, INT64_MAX, Opt(), Opt()}},
      {{"--json", "/srv", "--json"}, Arguments{"/srv", true, 10, Opt(), Opt()}},
      // Option values are taken whatever they look like, and the last one wins.
      {{"--progress-file", "--json", "/srv"}, Arguments{"/srv", false, 10, Opt(), Opt("--json")}},
      {{"--tree-json", "a", "--tree-json", "", "/srv"}, Arguments{"/srv", false, 10, Opt(""), Opt()}},
      // Anything that is not an option is the path, also "--help" and "-".
      {{"--help"}, Arguments{"--help", false, 10, Opt(), Opt()}},
      {{"-", "--JSON"}, std::nullopt},
      // Only the path has its tilde expanded.
      {{"~/src", "--tree-json", "~/t.json", "--progress-file", "~/p"},
       Arguments{"/home/me/src", false, 10, Opt("~/t.json"), Opt("~/p")}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    std::optional<Arguments> parsed = parseArguments(c.args);
    // ASSERT stops the test on a mismatch, so the dereferences below only run when both sides hold
    // a value.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << shown;
    if (!parsed) continue;
    EXPECT_EQ(parsed->path, c.expected->path) << shown;
    EXPECT_EQ(parsed->json, c.expected->json) << shown;
    EXPECT_EQ(parsed->top, c.expected->top) << shown;
    EXPECT_EQ(parsed->treeJSON, c.expected->treeJSON) << shown;
    EXPECT_EQ(parsed->progressFile, c.expected->progressFile) << shown;
  }
}

// The list that the manual page and the completions are checked against must
// be the parser's: each listed option is recognised (not taken as a second
// path), wants its value exactly when the list names one, and changes the
// result.
TEST(CommandLine, EveryListedOptionIsParsed) {
  // Each listed option is tried after a path. If it were not recognised it would become a second
  // path and fail the parse.
  for (const OptionEntry& option : kOptions) {
    const std::string name(option.name);
    std::vector<std::string> args = {"/srv", name};
    if (!option.value.empty()) {
      // An option that names a value must fail without one.
      EXPECT_FALSE(parseArguments(args)) << name << " without its value";
      // "7" is a valid "--top" count and also a plain file name, so every option that takes a
      // value accepts it.
      args.emplace_back("7");
    }
    const std::optional<Arguments> parsed = parseArguments(args);
    ASSERT_TRUE(parsed) << name;
    // A freshly built Arguments holds the defaults. An option that leaves every field at its
    // default would be listed but have no effect.
    const Arguments defaults;
    EXPECT_EQ(parsed->path, "/srv") << name;
    EXPECT_TRUE(parsed->json != defaults.json || parsed->top != defaults.top ||
                parsed->treeJSON != defaults.treeJSON || parsed->progressFile != defaults.progressFile)
        << name << " is listed but has no effect";
  }
}

TEST(CommandLine, ParsesCounts) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // The last case is a non-ASCII digit; none of its bytes lie in '0'..'9', so it is refused.
  const Case cases[] = {
      {"1", 1},
      {"+5", 5},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"0", {}},
      {"-0", {}},
      {"-3", {}},
      {"+", {}},
      {"", {}},
      {" 5", {}},
      {"5 ", {}},
      {"5.0", {}},
      {"1e3", {}},
      {"+-5", {}},
      {"0x10", {}},
      {"9223372036854775808", {}},
      {"99999999999999999999", {}},
      {"٣", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCount(c.text), c.value) << "[" << c.text << "]";
}

TEST(CommandLine, CrossesMountPointsOnlyForTheRoot) {
  // "//" and "/." name the root once cleaned up, but only the exact text "/" crosses mount points.
  for (const char* path : {"/", "//", "/.", "/tmp", "."}) {
    Arguments arguments{path, false, 10, {}, {}};
    OstrelCore::ScanOptions options = scanOptions(arguments);
    EXPECT_EQ(options.crossMountPoints, std::string(path) == "/") << path;
    EXPECT_FALSE(options.includeCloudStorage) << path;
  }
}

}  // namespace
}  // namespace OstrelScan
