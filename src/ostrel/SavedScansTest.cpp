/*
 * Checks parseSavedScanArguments against a table of command lines. Each row gives the arguments
 * and either the input, output and folder expected or a fragment of the expected error. Help and
 * version are checked apart at the end.
 */
#include "SavedScans.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Ostrel {
namespace {

TEST(SavedScans, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<std::string> folder;
    std::string error;  // empty: the command line is good
  };
  // The rows cover argument order, "-" as a file, "--" before a dash-named folder, a value that
  // looks like an option, and each refusal.
  const std::vector<Case> cases = {
      {{"-o", "out.json"}, {}, "out.json", {}, ""},
      {{"-o", "out.json", "/data"}, {}, "out.json", "/data", ""},
      {{"/data", "-o", "-"}, {}, "-", "/data", ""},
      {{"-f", "in.json", "-o", "out.json"}, "in.json", "out.json", {}, ""},
      {{"-o", "-", "-f", "-"}, "-", "-", {}, ""},
      {{"-o", "x", "--", "-a-folder"}, {}, "x", "-a-folder", ""},
      {{"-o", "--help"}, {}, "--help", {}, ""},  // a value is taken as it is
      {{}, {}, {}, {}, "no browser"},
      {{"/data"}, {}, {}, {}, "no browser"},
      {{"-f", "in.json"}, {}, {}, {}, "no browser"},
      {{"--", "-o", "x"}, {}, {}, {}, "one folder"},
      {{"-o"}, {}, {}, {}, "-o needs a file (\"-\" for standard output)"},
      {{"-o", "x", "-f"}, {}, {}, {}, "-f needs a file (\"-\" for standard input)"},
      {{"-o", "a", "-o", "b"}, {}, {}, {}, "-o given twice"},
      {{"-f", "in.json", "-o", "x", "/data"}, {}, {}, {}, "no folder to scan"},
      {{"-o", "x", "a", "b"}, {}, {}, {}, "one folder at a time"},
      {{"-x", "-o", "x"}, {}, {}, {}, "unknown option -x"},
  };
  for (const Case& c : cases) {
    const ParsedSavedScanArguments parsed = parseSavedScanArguments(c.args);
    std::string shown;
    // Brackets mark each argument's bounds in failure messages, so an empty or spaced argument
    // stays visible.
    for (const std::string& a : c.args) shown += "[" + a + "]";
    // An expected error is matched as a substring of the reason, so rows give only its telling
    // part.
    if (!c.error.empty()) {
      EXPECT_FALSE(parsed.arguments) << shown;
      EXPECT_NE(parsed.error.find(c.error), std::string::npos) << shown << ": " << parsed.error;
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the arguments; a miss ends
    // the test.
    ASSERT_TRUE(parsed.arguments) << shown << ": " << parsed.error;
    EXPECT_EQ(parsed.arguments->input, c.input) << shown;
    EXPECT_EQ(parsed.arguments->output, c.output) << shown;
    EXPECT_EQ(parsed.arguments->folder, c.folder) << shown;
  }
  // The table has no column for help or version. Each of them parses without -o.
  EXPECT_TRUE(parseSavedScanArguments({"--help"}).arguments->help);
  EXPECT_TRUE(parseSavedScanArguments({"--version"}).arguments->version);
}

}  // namespace
}  // namespace Ostrel
