/*
 * Tests that parseCommandLine turns argument lists into Options. It covers flags that are bundled
 * or in any order, values that come separate, after "=" or attached, an operand taken as the
 * folder, and option names never taken as values. Most tests run a table of cases through the
 * parser and compare fields of the result. The error test expects each bad list to throw
 * BadCommandLine with its problem text, the "ostrel: " message, the shared usage line and the
 * bad-input status. The last test writes a pattern file in a temporary tree, then checks how
 * readPatternFile splits it and how withPatternFilesRead appends the patterns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "InputFile.h"
#include "TempTree.h"
#include "commands/OptionParser.h"

namespace Ostrel {
namespace {

// The cases cover the defaults (no arguments gives path "."), bundled short flags such as "-xr",
// long flags, and --exclude and -X values given separate, with "=" or attached as in "-Xc". They
// also cover "--" ending the options so that "-x" becomes the folder. In the last case -x stays a
// flag and "*.o" goes to the waiting --exclude.
TEST(CommandLine, ReadsOptionsInAnyOrderAndBundled) {
  // Expected fields for one argument list; as the cases show, readOnly comes from -r or
  // --no-delete and apparent from --apparent-size.
  struct Case {
    std::vector<std::string> args;
    std::string path;
    bool oneFileSystem;
    bool readOnly;
    bool apparent;
    std::vector<std::string> patterns;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{}, ".", false, false, false, {}, {}},
      {{"/srv"}, "/srv", false, false, false, {}, {}},
      {{"-x", "/srv", "-r"}, "/srv", true, true, false, {}, {}},
      {{"-xr", "dir"}, "dir", true, true, false, {}, {}},
      {{"--no-delete", "--one-file-system", "--apparent-size"}, ".", true, true, true, {}, {}},
      {{"--exclude", "*.o", "--exclude=.git", "d"}, "d", false, false, false, {"*.o", ".git"}, {}},
      {{"-X", "a", "--exclude-from=b", "-Xc"}, ".", false, false, false, {}, {"a", "b", "c"}},
      {{"--", "-x"}, "-x", false, false, false, {}, {}},            // a folder named like an option
      {{"--exclude", "-q"}, ".", false, false, false, {"-q"}, {}},  // a value that looks like an option
      {{"--exclude", "-x", "*.o"}, ".", true, false, false, {"*.o"}, {}},  // an option is no value
  };
  // Each case is parsed afresh; a failure names the field but not the case.
  for (const Case& c : cases) {
    const Options o = parseCommandLine(c.args);
    EXPECT_EQ(o.path, c.path);
    EXPECT_EQ(o.oneFileSystem, c.oneFileSystem);
    EXPECT_EQ(o.readOnly, c.readOnly);
    EXPECT_EQ(o.apparentSize, c.apparent);
    EXPECT_EQ(o.excludePatterns, c.patterns);
    EXPECT_EQ(o.excludeFromFiles, c.files);
  }
}

// -o names an export file and -f a saved scan, with "-" allowed for each. The folder may come
// before or after them and defaults to ".". "-xo x" shows that -o, as the last letter of a bundle,
// takes the next argument.
TEST(CommandLine, SavedScansAndExports) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> savedScan;
    std::optional<std::string> exportFile;
    std::string path;
  };
  const Case cases[] = {
      {{"-o", "out.json"}, {}, "out.json", "."},
      {{"-o", "out.json", "/data"}, {}, "out.json", "/data"},
      {{"/data", "-o", "-"}, {}, "-", "/data"},
      {{"-f", "in.json", "-o", "out.json"}, "in.json", "out.json", "."},
      {{"-o", "-", "-f", "-"}, "-", "-", "."},
      {{"-f", "in.json"}, "in.json", {}, "."},  // browse it
      {{"-o", "x", "--", "-a-folder"}, {}, "x", "-a-folder"},
      {{"-o", "-q"}, {}, "-q", "."},  // a value is taken as it is
      {{"-xo", "x"}, {}, "x", "."},
  };
  for (const Case& c : cases) {
    const Options o = parseCommandLine(c.args);
    // The first argument is printed to tell the failing case apart.
    EXPECT_EQ(o.savedScan, c.savedScan) << c.args.front();
    EXPECT_EQ(o.exportFile, c.exportFile) << c.args.front();
    EXPECT_EQ(o.path, c.path) << c.args.front();
  }
}

// --record is a flag, --history takes a separate value and --diff takes its value after "="; both
// values are kept exactly as written, "~" included.
TEST(CommandLine, HistoryOptions) {
  const Options o = parseCommandLine({"/data", "--record", "--history", "~/h.sqlite", "--diff=@2026-12-01"});
  EXPECT_TRUE(o.record);
  EXPECT_EQ(o.historyFile, "~/h.sqlite");
  EXPECT_EQ(o.diffBase, "@2026-12-01");
  EXPECT_EQ(o.path, "/data");
  EXPECT_FALSE(parseCommandLine({}).record);
}

// An option's name is never taken for the value of the option before it:
// that option takes the first operand left, or needs a value.
TEST(CommandLine, AnOptionsNameIsNeverAnotherOptionsValue) {
  // "--record" right after --history is an option, so --history waits and takes "h.sqlite", the
  // first operand left; "/data" then remains the folder.
  const Options o = parseCommandLine({"--history", "--record", "h.sqlite", "/data"});
  EXPECT_EQ(o.historyFile, "h.sqlite");
  EXPECT_TRUE(o.record);
  EXPECT_EQ(o.path, "/data");
  // Two options wait at once and take the following operands in the order they were given: -X gets
  // "ex.txt" and --exclude gets "*.o". The flags -x and -r between them are still read as flags.
  const Options bundled = parseCommandLine({"-X", "-x", "--exclude", "-r", "ex.txt", "*.o", "/data"});
  EXPECT_EQ(bundled.excludeFromFiles, std::vector<std::string>{"ex.txt"});
  EXPECT_EQ(bundled.excludePatterns, std::vector<std::string>{"*.o"});
  EXPECT_TRUE(bundled.oneFileSystem && bundled.readOnly);
  EXPECT_EQ(bundled.path, "/data");
  // Values that only look like options, and values given with "=" or
  // attached, are taken as they are.
  const Options values = parseCommandLine({"--exclude", "-q", "--exclude=--record", "-Xx", "/data"});
  EXPECT_EQ(values.excludePatterns, (std::vector<std::string>{"-q", "--record"}));
  EXPECT_EQ(values.excludeFromFiles, std::vector<std::string>{"x"});
  EXPECT_FALSE(values.record);
  // After "--", "-old" is an operand, and the waiting --diff takes it instead of it becoming the
  // folder.
  EXPECT_EQ(parseCommandLine({"--diff", "--", "-old"}).diffBase, "-old");
}

// What --min-age, --max-age, --min-size and --type keep of the largest files.
TEST(CommandLine, OptionsThatRestrictTheLargestFiles) {
  // Arguments and the FileRestriction expected in Options::largest.
  struct Case {
    std::vector<std::string> args;
    FileRestriction restriction;
  };
  // A bare number or "b" means bytes, and K, M, G and T with their KiB forms are powers of 1024 in
  // any case: "4k" is 4 << 10 = 4096. An equal --min-age and --max-age is allowed. --type may be
  // repeated; each value is split on commas, lower-cased and has one leading dot dropped.
  const Case cases[] = {
      {{}, {}},
      {{"--min-age", "30", "--max-age=365"}, {.minAgeDays = 30, .maxAgeDays = 365}},
      {{"--min-age", "7", "--max-age", "7"}, {.minAgeDays = 7, .maxAgeDays = 7}},
      {{"--min-size", "0"}, {.minSize = 0}},
      {{"--min-size", "512"}, {.minSize = 512}},
      {{"--min-size", "512b"}, {.minSize = 512}},
      {{"--min-size", "4k"}, {.minSize = 4096}},
      {{"--min-size", "10M"}, {.minSize = 10 << 20}},
      {{"--min-size", "2GiB"}, {.minSize = std::int64_t{2} << 30}},
      {{"--min-size", "3tib"}, {.minSize = std::int64_t{3} << 40}},
      {{"--min-size", "8388607T"}, {.minSize = std::int64_t{8388607} << 40}},  // just below 8 EiB
      {{"--type", "ISO,mkv", "--type", ".Tar.gz"}, {.types = {"iso", "mkv", "tar.gz"}}},
  };
  // The arguments are printed because the restriction alone does not show which case failed.
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommandLine(c.args).largest, c.restriction) << testing::PrintToString(c.args);
  }
}

// Every list must throw BadCommandLine. The cases cover unknown options (also inside a bundle or
// with "=value"), missing values, flags given values, a second folder, modes that conflict,
// numbers out of range, and malformed ages, sizes and types.
TEST(CommandLine, SaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Common start of every --min-size message; the refused text is appended, and an empty one is
  // shown as "" in quotes.
  constexpr const char* kSizeProblem =
      "--min-size takes a size: a whole number of bytes below 8 EiB, optionally with K, M, G, T, KiB, MiB, "
      "GiB or TiB, not ";
  // In "-X -x -- a b c", -X takes "a" and leaves b and c as two folders. "8388608T" is refused
  // because 8388608 << 40 is 2^63, one past the int64 maximum. "--min-age 30 --max-age 7" is
  // refused because no age lies in both.
  const Case cases[] = {
      {{"-q"}, "unknown option -q"},
      {{"-xq"}, "unknown option -q"},
      {{"--quick"}, "unknown option --quick"},
      {{"--quick=1"}, "unknown option --quick"},
      {{"--exclude"}, "option --exclude needs a value"},
      {{"-X"}, "option -X needs a value"},
      {{"a", "b"}, "one folder at most, not 2"},
      {{"--no-delete=yes"}, "option --no-delete takes no value"},
      {{"-o"}, "-o needs a file (\"-\" for standard output)"},
      {{"-o", "x", "-f"}, "-f needs a file (\"-\" for standard input)"},
      {{"-o", "a", "-o", "b"}, "-o given twice"},
      {{"-f", "in.json", "-o", "x", "/data"}, "-f reads a saved scan: there is no folder to scan"},
      {{"--record", "-f", "in.json"}, "--record keeps a scan made now, not a saved one"},
      {{"--record", "-o", "x"}, "--record and -o go one at a time"},
      {{"--diff", "1", "-o", "x"}, "--diff browses: it goes without -o"},
      {{"--diff"}, "option --diff needs a value"},
      {{"--history", "--record"}, "option --history needs a value"},
      {{"-X", "-x", "--", "a", "b", "c"}, "one folder at most, not 2"},  // -X takes a
      {{"--exclude", "--diff", "1"}, "option --exclude needs a value"},
      {{"-o", "--help"}, "-o needs a file (\"-\" for standard output)"},
      {{"--diff", "09223372036854775808"},
       "not a scan number: 09223372036854775808 (at most 9223372036854775807)"},
      {{"--record=yes"}, "option --record takes no value"},
      {{"--min-age", "-1"}, "--min-age takes a number of days, not -1"},
      {{"--max-age", "1.5"}, "--max-age takes a number of days, not 1.5"},
      {{"--max-age", ""}, "--max-age takes a number of days, not \"\""},
      {{"--min-age", "30", "--max-age", "7"}, "--min-age 30 is more than --max-age 7: no file is both"},
      {{"--min-size", "1.5G"}, std::string(kSizeProblem) + "1.5G"},
      {{"--min-size", "10KB"}, std::string(kSizeProblem) + "10KB"},
      {{"--min-size", "-1"}, std::string(kSizeProblem) + "-1"},
      {{"--min-size", "M"}, std::string(kSizeProblem) + "M"},
      {{"--min-size", "8388608T"}, std::string(kSizeProblem) + "8388608T"},
      {{"--min-size="}, std::string(kSizeProblem) + "\"\""},
      {{"--type", "iso,,mkv"}, "--type takes extensions separated by commas, not \"iso,,mkv\""},
      {{"--type", "a/b"}, "--type takes extensions separated by commas, not \"a/b\""},
      {{"--type"}, "option --type needs a value"},
  };
  for (const Case& c : cases) {
    // A parse that returns instead of throwing fails the case and names the error it should have
    // raised.
    try {
      (void)parseCommandLine(c.args);
      ADD_FAILURE() << "taken: " << c.error;
    } catch (const BadCommandLine& e) {
      // problem() is the bare text and what() adds the "ostrel: " prefix; every such error carries
      // the same usage line and exit status.
      EXPECT_EQ(e.problem(), c.error);
      EXPECT_EQ(e.what(), "ostrel: " + c.error);
      EXPECT_EQ(e.usageLine(), kUsageLine) << c.error;
      EXPECT_EQ(e.status(), OstrelCommon::kExitBadInput) << c.error;
    }
  }
}

TEST(CommandLine, PatternFilesHoldOnePatternALine) {
  OstrelTesting::TempTree t;
  const std::string path = t.path("patterns");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // An empty line is skipped, "\r\n" ends a line just as "\n" does, spaces inside a line are kept,
  // and the last line needs no newline.
  std::fputs("*.o\n\n  spaced name  \r\nlast-without-newline", f);
  std::fclose(f);
  EXPECT_EQ(readPatternFile(path),
            (std::vector<std::string>{"*.o", "  spaced name  ", "last-without-newline"}));
  // -X files add their patterns after those of --exclude, in order.
  const Options options = parseCommandLine({"--exclude", "core", "-X", path, "-X", path});
  // The same file given twice with -X is read twice, so its three patterns appear twice, after
  // "core" from --exclude.
  EXPECT_EQ(withPatternFilesRead(options).excludePatterns,
            (std::vector<std::string>{"core", "*.o", "  spaced name  ", "last-without-newline", "*.o",
                                      "  spaced name  ", "last-without-newline"}));
  // A missing file throws InputError with the path and the system's error text.
  try {
    (void)readPatternFile(t.path("missing"));
    ADD_FAILURE() << "read a missing file";
  } catch (const OstrelCommon::InputError& e) {
    EXPECT_EQ(e.what(), "cannot read " + t.path("missing") + ": No such file or directory");
  }
}

}  // namespace
}  // namespace Ostrel
