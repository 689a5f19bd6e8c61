#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "InputFile.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/NcduExportWriter.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OutputFile.h"
#include "Printers.h"
#include "TempTree.h"
#include "TestText.h"
#include "Trees.h"

namespace OstrelCommon {
namespace {

using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
using OstrelTesting::node;
using OstrelTesting::readFile;

// A root with a few children, one of them named in Cyrillic.
ScanTree sampleTree(const std::string& root, std::int64_t totalBytes) {
  return ScanTree{node(root, totalBytes, {node(root + "/a", 512), node(root + "/Фото", 1024)}),
                  {totalBytes, {48213, 3, totalBytes, 0}, {}}};
}

TEST(OutputFile, TreeJSONFileHoldsTheCompactTree) {
  OstrelTesting::TempTree temp;
  const ScanTree tree = sampleTree("/home/me", 1536);
  const std::string file = temp.path("tree.json");
  {
    std::ofstream old(file);
    old << std::string(100000, 'x');  // longer than the tree: must be truncated
  }
  writeTreeJSON(file, tree);
  EXPECT_EQ(readFile(file), OstrelCore::encodeJSON(tree));
}

TEST(OutputFile, OutputErrorsNameTheTargetAndTheReason) {
  OstrelTesting::TempTree temp;
  const ScanTree tree = sampleTree("/home/me", 1536);
  struct Case {
    std::string file;
    int errorNumber;
    std::string message;
  };
  const Case cases[] = {
      {"/dev/full", ENOSPC, "cannot write /dev/full: No space left on device"},
      {temp.path("missing/tree.json"), ENOENT,
       "cannot write " + temp.path("missing/tree.json") + ": No such file or directory"},
      {temp.root(), EISDIR, "cannot write " + temp.root() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      writeTreeJSON(c.file, tree);
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const OutputError& e) {
      EXPECT_EQ(e.target(), c.file);
      EXPECT_EQ(e.errorNumber(), c.errorNumber) << c.file;
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Names in `folder`, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What a path names now: "file: CONTENT", "link to TARGET", "fifo", "missing", ...
std::string stateOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return "missing";
  if (S_ISLNK(status.st_mode)) return "link to " + std::filesystem::read_symlink(path).string();
  if (S_ISFIFO(status.st_mode)) return "fifo";
  if (S_ISCHR(status.st_mode)) return "character device";
  if (S_ISDIR(status.st_mode)) return "folder";
  char mode[16];
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(status.st_mode & 07777));
  return "file " + std::string(mode) + ": " + readFile(path);
}

// The export of `tree` as writeExport writes it, whose timestamp is the one in `written`.
std::string expectedExport(const ScanTree& tree, const std::string& written) {
  const std::size_t at = written.find("\"timestamp\":") + 12;
  return OstrelCore::NcduExportWriter::write(tree, std::stoll(written.substr(at)));
}

ScanTree scannedWithFiles(const std::string& root) {
  OstrelCore::DirectoryScanner scanner(
      {.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true});
  return scanner.scanTree(OstrelCore::FileURL::directory(root), OstrelCore::ScanCancellationToken(), {});
}

TEST(OutputFile, ExportReplacesTheFileInOneStepOrLeavesItAsItWas) {
  OstrelTesting::TempTree data;
  data.file("a/one", 5000);
  data.file("b/two", 300);
  const ScanTree tree = scannedWithFiles(data.root());
  OstrelTesting::TempTree out;
  const std::string file = out.path("scan.json");
  writeTextFile(file, std::string(100000, 'x'));
  const mode_t mask = ::umask(022);
  writeExport(file, tree);
  ::umask(mask);
  const std::string written = readFile(file);
  EXPECT_EQ(written, expectedExport(tree, written));
  EXPECT_EQ(namesIn(out.root()), std::vector<std::string>{"scan.json"});  // no temporary file left
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644U);

  // A folder nobody may write to: the old export stays, and no temporary file appears.
  ::chmod(out.root().c_str(), 0755);
  const std::string outcome = OstrelTesting::runUnprivileged([&] {
    try {
      writeExport(file, ScanTree{});
      return std::string("written");
    } catch (const OutputError& e) {
      return std::string(e.what());
    }
  });
  EXPECT_EQ(outcome, "cannot write " + file + ": Permission denied");
  EXPECT_EQ(readFile(file), written);
  EXPECT_EQ(namesIn(out.root()), std::vector<std::string>{"scan.json"});

  // Through a symbolic link: the link stays, its file gets the export.
  ASSERT_EQ(::symlink("scan.json", out.path("latest.json").c_str()), 0);
  writeExport(out.path("latest.json"), ScanTree{});
  EXPECT_EQ(stateOf(out.path("latest.json")), "link to scan.json");
  EXPECT_EQ(readFile(file), expectedExport(ScanTree{}, readFile(file)));
}

TEST(OutputFile, ExportToDevicesAndStandardOutputIsWrittenInPlace) {
  OstrelTesting::TempTree data;
  data.file("a/one", 5000);
  const ScanTree tree = scannedWithFiles(data.root());
  writeExport("/dev/null", tree);
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));  // still the device, not a file put in its place
  try {
    writeExport("/dev/full", tree);
    ADD_FAILURE() << "no error for /dev/full";
  } catch (const OutputError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write /dev/full: No space left on device");
  }

  OstrelTesting::TempTree out;
  const std::string file = out.path("stdout.json");
  const std::string outcome = OstrelTesting::runForked([&] {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return std::string("cannot redirect");
    writeExport("-", tree);
    return std::string("ok");
  });
  EXPECT_EQ(outcome, "ok");
  const std::string written = readFile(file);
  EXPECT_EQ(written, expectedExport(tree, written));
}

// Only a regular file, or a missing one, is replaced; a link is written
// through to an existing file; a pipe or a device is written in place by
// writeTextFile and left alone by replaceFile.
TEST(OutputFile, ReplacesOnlyRegularFilesAndWritesThroughLinks) {
  OstrelTesting::TempTree t;
  struct Case {
    std::string name;  // made by `make` in a fresh folder
    std::function<void(const std::string& folder)> make;
    std::string replaced;     // replaceFile: the result, then what the name and "target" hold
    std::string textWritten;  // writeTextFile: the error, or "" and then the same
  };
  const auto regular = [](const std::string& path) {
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), 0640);
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, "true, file 644: new, missing", ""},
      {"regular", [&](const std::string& f) { regular(f + "/regular"); }, "true, file 640: new, missing", ""},
      {"link",
       [&](const std::string& f) {
         regular(f + "/target");
         ::symlink("target", (f + "/link").c_str());
       },
       "true, link to target, file 640: new", ""},
      {"dangling", [](const std::string& f) { ::symlink("target", (f + "/dangling").c_str()); },
       "false, link to target, missing", "it is a symbolic link to a missing file"},
      {"folder", [](const std::string& f) { ::mkdir((f + "/folder").c_str(), 0755); },
       "false, folder, missing", "Is a directory"},
  };
  const mode_t umaskBefore = ::umask(022);
  int index = 0;
  for (const Case& c : cases) {
    for (const bool progress : {true, false}) {
      const std::string folder = t.dir("case" + std::to_string(index++));
      c.make(folder);
      const std::string path = folder + "/" + c.name;
      std::string outcome;
      if (progress) {
        outcome = replaceFile(path, "new") ? "true" : "false";
      } else {
        try {
          writeTextFile(path, "new");
          outcome = "true";
        } catch (const OutputError& e) {
          EXPECT_EQ(std::string(e.what()), "cannot write " + path + ": " + c.textWritten) << c.name;
          outcome = "false";
        }
      }
      EXPECT_EQ(outcome + ", " + stateOf(path) + ", " + stateOf(folder + "/target"), c.replaced)
          << c.name << (progress ? " (progress)" : " (text)");
      // Nothing else is left in the folder.
      std::vector<std::string> expected{c.name};
      if (stateOf(folder + "/target") != "missing") expected.push_back("target");
      if (stateOf(path) == "missing") expected.erase(expected.begin());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(namesIn(folder), expected) << c.name;
    }
  }
  ::umask(umaskBefore);

  // A pipe: replaceFile leaves it alone, writeTextFile writes into it.
  const std::string fifo = t.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(replaceFile(fifo, "progress"));
  EXPECT_EQ(stateOf(fifo), "fifo");
  writeTextFile(fifo, "through the pipe");
  EXPECT_EQ(stateOf(fifo), "fifo");
  char buffer[64] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 16);
  EXPECT_EQ(std::string(buffer), "through the pipe");
  ::close(reader);
}

// A file the user may not write is refused, as writing it in place would
// be, although its folder would let it be replaced.
TEST(OutputFile, AFileThatMayNotBeWrittenIsNotReplaced) {
  OstrelTesting::TempTree t;
  const std::string file = t.path("shared/read-only.json");
  t.dir("shared");
  std::ofstream(file) << "old";
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(t.path("shared").c_str(), 0777), 0);
  const std::string outcome = OstrelTesting::runUnprivileged([&]() -> std::string {
    std::string out = replaceFile(file, "new") ? "replaced" : "refused";
    try {
      writeTextFile(file, "new");
    } catch (const OutputError& e) {
      out += std::string(", ") + e.what();
    }
    return out;
  });
  EXPECT_EQ(outcome, "refused, cannot write " + file + ": Permission denied");
  EXPECT_EQ(readFile(file), "old");
}

// A device node given as the file, as root: never replaced by a regular file.
TEST(OutputFile, DevicesAreNeverReplaced) {
  OstrelTesting::TempTree t;
  const std::string dev = t.dir("dev");
  const std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&]() -> std::string {
    if (::mount("tmpfs", dev.c_str(), "tmpfs", 0, "size=1m") != 0) return "no tmpfs";
    const std::string null = dev + "/null";
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "no mknod";
    ::symlink("null", (dev + "/stdout").c_str());
    std::string out;
    for (const std::string& path : {null, dev + "/stdout"}) {
      out += replaceFile(path, "{\"files\":1}") ? "replaced, " : "refused, ";
      out += stateOf(path) + ", ";
    }
    writeTextFile(null, "discarded");
    return out + stateOf(null);
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  EXPECT_EQ(*outcome, "refused, character device, refused, link to null, character device");
}

// A write that fails, or that a signal ends, leaves the file it was to replace
// as it was, and no part of the new one anywhere.
TEST(OutputFile, AFailedOrKilledWriteLeavesThePreviousFile) {
  OstrelTesting::TempTree t;
  std::vector<ScanNode> children;
  for (int i = 0; i < 3000; ++i) children.push_back(node("/home/me/folder " + std::to_string(i), i));
  const ScanTree big{node("/home/me", 1, std::move(children)), {}};
  const std::string file = t.path("out/tree.json");
  const std::string good = OstrelCore::encodeJSON(sampleTree("/home/me", 1536));
  for (const bool killed : {false, true}) {
    t.dir("out");
    std::ofstream(file) << good;
    std::string outcome;
    try {
      outcome = OstrelTesting::runForked([&]() -> std::string {
        // Files may grow to 16 KiB: the write of the big tree stops there,
        // with EFBIG, or with SIGXFSZ, which ends the process.
        const rlimit limit{16384, 16384};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
        try {
          writeTreeJSON(file, big);
          return "written";
        } catch (const OutputError& e) {
          return e.what();
        }
      });
    } catch (const std::runtime_error& e) {
      outcome = "killed";
    }
    EXPECT_EQ(outcome, killed ? "killed" : "cannot write " + file + ": File too large");
    EXPECT_TRUE(readFile(file) == good) << outcome;  // (not printed: the partial file may be large)
    EXPECT_EQ(namesIn(t.path("out")), std::vector<std::string>{"tree.json"}) << outcome;
    std::filesystem::remove_all(t.path("out"));
  }

  // A full disk, as root in a small file system of its own.
  const std::string small = t.dir("small");
  const std::optional<std::string> full = OstrelTesting::runInPrivateMountNamespace([&]() -> std::string {
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) return "no tmpfs";
    std::ofstream(small + "/tree.json") << good;
    std::ofstream(small + "/filler") << std::string(40000, 'x');
    std::string out;
    try {
      writeTreeJSON(small + "/tree.json", big);
      out = "written";
    } catch (const OutputError& e) {
      out = e.what();
    }
    return out + (readFile(small + "/tree.json") == good ? ", kept" : ", lost") + ", " +
           std::to_string(namesIn(small).size()) + " files";
  });
  if (!full) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  EXPECT_EQ(*full, "cannot write " + small + "/tree.json: No space left on device, kept, 2 files");
}

// A tree as deep as a saved tree or an export may be is written and read
// back; a deeper one, which could not be read back, is refused before
// anything is written. The nodes of chain() share one URL: an export, which
// holds names, reads back whole, and a saved tree, which holds each node's
// URL, is refused for that URL once its nesting has been taken (a real tree
// that deep takes a gigabyte of URLs).
TEST(OutputFile, TreesTooDeepToReadBackAreNotWritten) {
  OstrelTesting::TempTree temp;
  const auto chainTree = [](std::size_t levelsBelow) {
    const ScanTree tree{OstrelTesting::chain(levelsBelow + 1), {}};
    EXPECT_EQ(OstrelCore::depthBelow(tree.root), levelsBelow);
    return tree;
  };
  struct Case {
    std::string name;
    void (*write)(const std::string&, const ScanTree&);
    std::size_t deepest;
    std::string holds;
  };
  const Case cases[] = {
      {"tree.json", writeTreeJSON, OstrelCore::kMaxTreeDepth, "a saved tree holds"},
      {"export.json", writeExport, OstrelCore::NcduExportReader::kMaxDepth - 1, "an export holds"},
  };
  for (const Case& c : cases) {
    const std::string file = temp.path(c.name);
    const ScanTree deepest = chainTree(c.deepest);
    c.write(file, deepest);
    if (c.name == "export.json") {
      EXPECT_EQ(OstrelCore::depthBelow(loadSavedScan(file).root), c.deepest) << c.name;
    } else {
      try {
        (void)loadSavedScan(file);
        ADD_FAILURE() << "a tree of nodes that share one URL was read";
      } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("\"root.children[0].url\" is not directly below"),
                  std::string::npos)
            << e.what();
      }
    }

    const std::string before = readFile(file);
    try {
      c.write(file, chainTree(c.deepest + 1));
      ADD_FAILURE() << "a tree too deep to read back was written: " << c.name;
    } catch (const OutputError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + file + ": the tree is " +
                                           std::to_string(c.deepest + 1) + " folders deep, and " + c.holds +
                                           " at most " + std::to_string(c.deepest));
    }
    EXPECT_EQ(readFile(file), before) << c.name;
  }
}

}  // namespace
}  // namespace OstrelCommon
