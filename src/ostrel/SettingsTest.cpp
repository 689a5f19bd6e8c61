/*
 * Tests the settings file. It covers reading text into Options, the error for a bad line, merging
 * with the command line, and finding the file through XDG_CONFIG_HOME and HOME.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Exit.h"
#include "ScopedEnvironment.h"
#include "Settings.h"

namespace Ostrel {
namespace {

TEST(Settings, ReadsOneOptionALineAsOnTheCommandLine) {
  // Blanks around a line and a trailing carriage return are trimmed, while a value keeps its inner
  // space. The file names no folder, so the path stays ".".
  const Options o = settingsOf(
      "# defaults\n"
      "\n"
      "  --exclude *.o  \n"
      "--exclude=.git\n"
      "-X my excludes.txt\r\n"
      "-x\n"
      "--apparent-size\n"
      "--history ~/h.sqlite\n",
      "config");
  // Repeated --exclude lines collect in order, in both the spaced and the "=" spelling.
  EXPECT_EQ(o.excludePatterns, (std::vector<std::string>{"*.o", ".git"}));
  EXPECT_EQ(o.excludeFromFiles, std::vector<std::string>{"my excludes.txt"});
  EXPECT_TRUE(o.oneFileSystem && o.apparentSize);
  EXPECT_FALSE(o.readOnly);
  // The history path is kept as written, tilde included.
  EXPECT_EQ(o.historyFile, "~/h.sqlite");
  EXPECT_EQ(o.path, ".");
}

TEST(Settings, ABadLineIsAnErrorNamingTheFileAndTheLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"-x\n--frobnicate\n", "ostrel: /c:2: unknown option --frobnicate"},
      {"# a folder\n/srv\n", "ostrel: /c:2: not an option: /srv"},
      {"--exclude\n", "ostrel: /c:1: option --exclude needs a value"},
      {"-x yes\n", "ostrel: /c:1: option -x takes no value"},
      {"--record=yes\n", "ostrel: /c:1: option --record takes no value"},
      {"-o out.json\n", "ostrel: /c:1: -o goes on the command line, not in the settings"},
      {"--ignore-config\n", "ostrel: /c:1: --ignore-config goes on the command line, not in the settings"},
      {"--min-size lots\n",
       "ostrel: /c:1: --min-size takes a size: a whole number of bytes below 8 EiB, "
       "optionally with K, M, G, T, KiB, MiB, GiB or TiB, not lots"},
      {"--diff 099999999999999999999\n",
       "ostrel: /c:1: not a scan number: 099999999999999999999 (at most 9223372036854775807)"},
  };
  for (const Case& c : cases) {
    try {
      (void)settingsOf(c.text, "/c");
      // Reaching this line means the bad text was accepted.
      ADD_FAILURE() << "taken: " << c.text;
    } catch (const OstrelCommon::CommandFailure& e) {
      EXPECT_EQ(e.what(), c.error);
      // Every bad line maps to the bad-input status.
      EXPECT_EQ(e.status(), OstrelCommon::kExitBadInput);
    }
  }
}

TEST(Settings, TheCommandLineWinsOverTheFile) {
  // The file sets excludes, history, a diff base, read-only (-r) and recording.
  const Options file = settingsOf("--exclude *.o\n--history /f.sqlite\n--diff 1\n-r\n--record\n", "c");
  // A command line with only a folder takes every setting from the file.
  const Options plain = withSettings(file, parseCommandLine({"/data"}));
  EXPECT_EQ(plain.excludePatterns, std::vector<std::string>{"*.o"});
  EXPECT_EQ(plain.historyFile, "/f.sqlite");
  EXPECT_EQ(plain.diffBase, "1");
  EXPECT_TRUE(plain.readOnly && plain.record);
  EXPECT_EQ(plain.path, "/data");

  // Values on the command line replace the file's. The exclude list is replaced, not joined.
  const Options given =
      withSettings(file, parseCommandLine({"--exclude", "tmp", "--history", "/g.sqlite", "--diff", "2"}));
  EXPECT_EQ(given.excludePatterns, std::vector<std::string>{"tmp"});
  EXPECT_EQ(given.historyFile, "/g.sqlite");
  EXPECT_EQ(given.diffBase, "2");
  // Each restriction of the largest files: the command line's, else the file's.
  const Options restricted = withSettings(settingsOf("--min-age 30\n--type iso,mkv\n--min-size 1G\n", "c"),
                                          parseCommandLine({"--min-age", "7", "--max-age", "90"}));
  // The command line gives the minimum and maximum age, and the file gives the types and minimum
  // size; 1G is 1 << 30 bytes.
  EXPECT_EQ(
      restricted.largest,
      (FileRestriction{
          .minAgeDays = 7, .maxAgeDays = 90, .minSize = std::int64_t{1} << 30, .types = {"iso", "mkv"}}));
  // An export takes nothing of the file's recording or comparison.
  const Options exported = withSettings(file, parseCommandLine({"-o", "out.json"}));
  // -o sets an export, so the file's --record and --diff do not carry over.
  EXPECT_FALSE(exported.record);
  EXPECT_FALSE(exported.diffBase.has_value());
}

TEST(Settings, TheFileIsFoundThroughXdgConfigHomeOrHome) {
  struct Case {
    const char* config;
    const char* home;
    std::optional<std::string> path;
  };
  // A relative XDG_CONFIG_HOME falls back to HOME, and with neither variable set there is no path.
  const Case cases[] = {
      {"/xdg", "/home/u", "/xdg/ostrel/config"},
      {nullptr, "/home/u", "/home/u/.config/ostrel/config"},
      {"relative", "/home/u", "/home/u/.config/ostrel/config"},  // XDG wants an absolute path
      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case sets both variables for its own iteration; a null entry stands for an unset
    // variable.
    OstrelTesting::ScopedEnvironment config("XDG_CONFIG_HOME", c.config);
    OstrelTesting::ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(settingsPath(), c.path) << (c.config ? c.config : "(unset)");
  }
}

}  // namespace
}  // namespace Ostrel
