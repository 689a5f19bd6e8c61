// ostrel --record, ostrel diff and ostrel history end to end: the real
// binaries on real folders, a real history file and real saved scans.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempTree.h"
#include "TestText.h"

namespace Ostrel {
namespace {

using OstrelTesting::allocatedSize;
using OstrelTesting::ProgramOutcome;
using OstrelTesting::readFile;
using OstrelTesting::runProgram;
using OstrelTesting::TempTree;

// The binary goes in front of the arguments, as the program's first argument.
ProgramOutcome run(std::string binary, std::vector<std::string> args) {
  args.insert(args.begin(), std::move(binary));
  return runProgram({.args = args});
}

ProgramOutcome ostrel(std::vector<std::string> args) { return run(OSTREL_BINARY, std::move(args)); }

// The table of a diff's text, from its column heads on.
std::string tableOf(const std::string& text) {
  // The table starts after the first blank line. With no blank line, the whole output comes back
  // inside the marker text, so a failed comparison shows what was printed.
  const std::size_t at = text.find("\n\n");
  return at == std::string::npos ? "(no table in: " + text + ")" : text.substr(at + 2);
}

// A diff side of the form @YYYY-MM-DD picks the last scan before that day. The day after today
// therefore covers every scan made so far, and in the test below it picks scan 2.
std::string tomorrow() {
  const std::time_t t = std::time(nullptr) + 86400;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // "@YYYY-MM-DD" is 11 characters plus its terminator, which fits in 16.
  char text[16];
  std::strftime(text, sizeof text, "@%Y-%m-%d", &tm);
  return text;
}

// A folder scanned, changed (a file grown, a folder added, one removed, a
// hard link added) and scanned again: the difference lists exactly those,
// with their bytes, whichever way the two scans come: from the history by
// number or by day, from exports, or scanned now.
TEST(OstrelDiff, ListsExactlyWhatChangedThroughEveryKindOfSide) {
  TempTree data;
  data.file("keep/a.bin", 4096);
  data.file("keep/big", 40960);
  data.file("keep/sub/s", 100);
  data.file("gone/x", 8192);
  TempTree work;
  const std::string store = work.path("h.sqlite");
  const std::string gone = data.path("gone/x");
  // These are disk sizes, for the JSON diff. The table, on apparent sizes, instead shows gone/ as
  // 8,192 + 4,096 = 12,288 B.
  const std::int64_t goneBytes = allocatedSize(gone) + allocatedSize(data.path("gone"));

  // An empty store starts its numbering at 1, so this first record is scan 1.
  ProgramOutcome first = ostrel({"--record", "--history", store, data.root()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "recorded scan 1 of " + data.root() + " in " + store + "\n");
  // The first state is also saved as an export and as an ostrel-scan tree, so later diffs can set
  // saved files against the history.
  ASSERT_EQ(ostrel({"-o", work.path("old.json"), data.root()}).status, 0);
  ASSERT_EQ(run(OSTREL_SCAN_BINARY, {"--tree-json", work.path("old-tree.json"), data.root()}).status, 0);

  // a.bin grows by 8,192 to 12,288, big gets a second link in keep/sub, gone/ goes away and
  // added/y of 20,000 bytes appears.
  data.file("keep/a.bin", 12288);
  data.hardLink("keep/big", "keep/sub/big-link");
  std::filesystem::remove_all(data.path("gone"));
  data.file("added/y", 20000);
  // This record becomes scan 2.
  ASSERT_EQ(ostrel({"--record", "--history", store, data.root()}).status, 0);
  ASSERT_EQ(ostrel({"-o", work.path("new.json"), data.root()}).status, 0);

  // Sizes as du gives them: every folder's own 4 KiB too, and the new link
  // counts in keep/sub (keep holds both links, so it counts the file once).
  for (const char* folder : {"", "keep", "keep/sub", "added"}) {
    // stat gives apparent sizes, the same sizes that --apparent-size diffs use.
    struct stat st {};
    ASSERT_EQ(::stat(data.path(folder).c_str(), &st), 0);
    ASSERT_EQ(st.st_size, 4096) << "the table below takes folders of 4 KiB: " << folder;
  }
  // Worked example: keep/ before is 4,096 + 40,960 + 4,196 + 4,096 = 53,348. After, it holds
  // a.bin's 12,288 in place of 4,096, and the link adds nothing, so it reaches 61,540. keep/sub/
  // alone counts the link: 4,196 + 40,960 = 45,156. Rows run by size of change, largest first,
  // shrinking or growing.
  const std::string expected =
      "   before      after     change  path\n"
      "  4,196 B   45,156 B  +40,960 B  keep/sub/\n"
      "        -   40,960 B  +40,960 B  keep/sub/big-link  [new]\n"
      "        -   24,096 B  +24,096 B  added/  [new]\n"
      " 12,288 B          -  -12,288 B  gone/  [removed]\n"
      " 53,348 B   61,540 B   +8,192 B  keep/\n"
      "  4,096 B   12,288 B   +8,192 B  keep/a.bin\n";
  // Each pair names the old and new side in a different way: two history numbers, a number and a
  // day, two exports, an export and a live scan of the folder, and a number and an export. Every
  // route must give the same table.
  const std::vector<std::vector<std::string>> routes = {
      {"1", "2"},
      {"1", tomorrow()},
      {work.path("old.json"), work.path("new.json")},
      {work.path("old.json"), data.root()},
      {"1", work.path("new.json")},
  };
  for (const std::vector<std::string>& sides : routes) {
    const ProgramOutcome diff =
        ostrel({"diff", "--history", store, "--apparent-size", "-B", sides[0], sides[1]});
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(tableOf(diff.out), expected) << sides[0] << " " << sides[1];
  }

  // Without --apparent-size the sizes are disk sizes, so the expected numbers come from
  // allocatedSize.
  const ProgramOutcome json = ostrel({"diff", "--json", "--history", store, "1", "2"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The total change is y + grown − goneBytes. The hard link adds nothing to the root, because
  // both names are one inode.
  const std::int64_t y = allocatedSize(data.path("added/y")) + allocatedSize(data.path("added"));
  const std::int64_t grown = allocatedSize(data.path("keep/a.bin")) - 4096;
  for (const std::string& part : std::vector<std::string>{
           "\"sizes\" : \"disk\"",
           "\"change\" : " + std::to_string(y + grown - goneBytes),
           "\"filesCompared\" : true",
           "\"changedEntries\" : 6",
           "\"path\" : \"added\",\n      \"kind\" : \"folder\",\n      \"status\" : \"new\",\n      "
           "\"after\" : " +
               std::to_string(y),
           "\"path\" : \"gone\",\n      \"kind\" : \"folder\",\n      \"status\" : \"removed\",\n      "
           "\"before\" : " +
               std::to_string(goneBytes),
           "\"path\" : \"keep\\/a.bin\",\n      \"kind\" : \"file\",\n      \"status\" : \"grown\",\n      "
           "\"before\" : 4096",
       }) {
    // Each part is found as a substring, so the key order and the six-space indent inside an entry
    // are fixed by these expectations.
    EXPECT_NE(json.out.find(part), std::string::npos) << part << "\nin:\n" << json.out;
  }

  // A tree from ostrel-scan has no files: folders only.
  const ProgramOutcome folders = ostrel({"diff", "-B", work.path("old-tree.json"), work.path("new.json")});
  // A saved ostrel-scan tree holds folders only, so the diff drops files: a.bin is absent, while
  // the removed folder gone/ still shows.
  ASSERT_EQ(folders.status, 0) << folders.err;
  EXPECT_NE(folders.out.find("(folders only: a side holds no files)"), std::string::npos) << folders.out;
  EXPECT_EQ(folders.out.find("a.bin"), std::string::npos) << folders.out;
  EXPECT_NE(folders.out.find("gone/  [removed]"), std::string::npos) << folders.out;
}

TEST(OstrelHistory, ListsSizesOverTimeAndForgets) {
  TempTree data;
  data.file("a/f", 4096);
  TempTree other;
  TempTree work;
  const std::string store = work.path("h.sqlite");
  // Scans 1 and 2 are of data, with a/g added between them, and scan 3 is of the empty other.
  ASSERT_EQ(ostrel({"--record", "--history", store, data.root()}).status, 0);
  data.file("a/g", 8192);
  ASSERT_EQ(ostrel({"--record", "--history", store, data.root()}).status, 0);
  ASSERT_EQ(ostrel({"--record", "--history", store, other.root()}).status, 0);

  // This splits text at newlines. A trailing newline yields no empty last line, because at then
  // reaches text.size(): "a\nb\n" gives {"a", "b"}.
  auto lines = [](const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      found.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return found;
  };
  const ProgramOutcome all = ostrel({"history", "--history", store});
  ASSERT_EQ(all.status, 0) << all.err;
  // There is a heading plus one line per scan, and the last line is scan 3, of other.
  ASSERT_EQ(lines(all.out).size(), 4u) << all.out;
  EXPECT_TRUE(lines(all.out)[3].ends_with("  " + other.root())) << all.out;
  // Naming data keeps only its two scans under the heading.
  EXPECT_EQ(lines(ostrel({"history", "--history", store, data.root()}).out).size(), 3u);

  // --sizes lists the folder a across the two scans that hold it, one row each after the heading.
  const ProgramOutcome sizes = ostrel({"history", "--history", store, "--sizes", data.path("a")});
  ASSERT_EQ(lines(sizes.out).size(), 3u) << sizes.out;
  EXPECT_TRUE(lines(sizes.out)[1].ends_with(" 1")) << sizes.out;
  EXPECT_TRUE(lines(sizes.out)[2].ends_with(" 2")) << sizes.out;
  // An option's name is never the value of the option before it.
  EXPECT_EQ(ostrel({"history", "--sizes", "--history", store, data.path("a")}).out, sizes.out);

  // Scan 2 goes. With --older-than 1, none of the remaining scans is forgotten, which leaves the
  // heading and scans 1 and 3.
  EXPECT_EQ(ostrel({"history", "--history", store, "--forget", "2"}).out, "forgot scan 2\n");
  EXPECT_EQ(ostrel({"history", "--history", store, "--older-than", "1"}).out, "forgot 0 scans\n");
  EXPECT_EQ(lines(ostrel({"history", "--history", store}).out).size(), 3u);
  // The store works on after forgetting.
  EXPECT_EQ(ostrel({"diff", "--history", store, "1", data.root()}).status, 0);
  // A scan against itself: nothing changed, and the sizes in the sentence
  // carry no column padding. The size is du's: the file and its two folders.
  const ProgramOutcome same = ostrel({"diff", "--history", store, "1", "1"});
  ASSERT_EQ(same.status, 0) << same.err;
  // The root, a and a/f take 4,096 bytes each, and 3 × 4,096 = 12,288 B prints as 12.0 KiB. Scan 1
  // had only a/f, so the count is 1 file.
  for (const char* entry : {"", "a", "a/f"}) ASSERT_EQ(allocatedSize(data.path(entry)), 4096) << entry;
  EXPECT_TRUE(lines(same.out)[0].ends_with(": 12.0 KiB -> 12.0 KiB (+0.0 B), 1 file -> 1 file")) << same.out;
  EXPECT_NE(same.out.find("\nno changes\n"), std::string::npos) << same.out;
}

TEST(OstrelHistory, SaysWhatIsWrong) {
  TempTree work;
  const std::string store = work.path("h.sqlite");
  // This is a 5,000-byte file that is not a database. In the last case it also stands as a parent
  // folder, so the history cannot be created there and the run ends with status 4.
  const std::string text = work.file("not-a-store", 5000);
  // A folder named like the command, used by the check after the cases.
  work.dir("diff");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  // The store has no scans at all, so any number or day it is asked for is missing. @2026-02-30
  // fails as a day before any lookup.
  const Case cases[] = {
      {{"diff", "--history", store, "1"}, 1, "ostrel: diff compares two scans (OLD NEW), not 1\n"},
      {{"diff", "--history", store, "1", "2"}, 1, "history " + store + " holds no scan 1\n"},
      {{"diff", "--history", store, "@2026-02-30", "."},
       1,
       "ostrel: not a day: @2026-02-30 (write @YYYY-MM-DD)\n"},
      {{"diff", "--history", store, "@2026-02-03", work.root()},
       1,
       "history " + store + " holds no scan of " + work.root() + " before 2026-02-03\n"},
      {{"diff", "--top", "many", "a", "b"}, 1, "ostrel: --top takes a number, not many\n"},
      {{"diff", "--frobnicate", "a", "b"}, 1, "ostrel: unknown option --frobnicate\n"},
      {{"diff", "-", "-"}, 1, "ostrel: only one side can be standard input\n"},
      {{"diff", work.path("missing"), "."},
       1,
       "cannot read " + work.path("missing") + ": No such file or directory\n"},
      {{"history", "--history", text},
       1,
       "history " + text + " is damaged or not a history of ostrel: file is not a database\n"},
      {{"history", "--history", store, "--forget", "7"}, 1, "history " + store + " holds no scan 7\n"},
      {{"history", "--forget", "x"}, 1, "ostrel: --forget takes a scan number, not x\n"},
      {{"history", "--sizes", "a", "--forget", "1"},
       1,
       "ostrel: --sizes, --forget, --older-than and a folder to list go one at a time\n"},
      {{"--record", "-f", "x"}, 1, "ostrel: --record keeps a scan made now, not a saved one\n"},
      {{"--record", "--history", work.path("not-a-store/h"), work.root()}, 4, "cannot open history"},
  };
  for (const Case& c : cases) {
    const ProgramOutcome outcome = ostrel(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.args[0] << " " << c.args[1] << ": " << outcome.err;
    // A message ending in a newline must open stderr exactly. A message without one need only
    // appear somewhere in stderr, because what follows it can vary.
    if (c.error.ends_with("\n")) {
      EXPECT_EQ(outcome.err.substr(0, c.error.size()), c.error) << c.args[1];
    } else {
      EXPECT_NE(outcome.err.find(c.error), std::string::npos) << outcome.err;
    }
  }
  // A folder named like the command is a folder when given as a path.
  const ProgramOutcome folder = ostrel({"-o", "-", work.path("diff")});
  EXPECT_EQ(folder.status, 0) << folder.err;
  EXPECT_NE(folder.out.find("\"name\":\"" + work.path("diff") + "\""), std::string::npos) << folder.out;
}

}  // namespace
}  // namespace Ostrel
