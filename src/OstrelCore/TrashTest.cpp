#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/Trash.h"
#include "OstrelCore/TreeEditing.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"

namespace OstrelCore {
namespace {

namespace fs = std::filesystem;
using FileRemoval::RemovalError;
using OstrelTesting::TempTree;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

ScanTree scan(const std::string& root) {
  const DirectoryScanner scanner(ScanOptions{
      .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
  return scanner.scanTree(FileURL::directory(root), ScanCancellationToken(), {});
}

// Scans `root`, then moves its entry `relative` to the trash: "trashed in"
// the trash it says it used, or the error.
std::string trashAt(const std::string& root, const std::string& relative, const std::string& home) {
  const ScanTree tree = scan(root);
  const std::optional<TreeEditing::Place> place = TreeEditing::find(tree, root + "/" + relative);
  if (!place) return relative + " is not in the tree";
  std::string used = "(none said)";
  const std::optional<RemovalError> error = Trash::moveToTrash(tree, *place, home, &used);
  if (!error) return "trashed in " + used;
  const char* kinds[] = {"system", "changed", "no trash"};
  return std::string(kinds[static_cast<int>(error->kind)]) + " " + std::to_string(error->errorNumber) + " " +
         error->path;
}

// "Path=…" and a DeletionDate of the last minute, in the order the
// freedesktop.org trash rules give, or what is wrong with the info file.
std::string checkInfo(const std::string& info, const std::string& path) {
  const std::string text = contentOf(info);
  const std::string head = "[Trash Info]\nPath=";
  const std::string dateKey = "\nDeletionDate=";
  const std::size_t pathEnd = text.find('\n', head.size());
  if (!text.starts_with(head) || pathEnd == std::string::npos ||
      text.compare(pathEnd, dateKey.size(), dateKey) != 0) {
    return "not an info file: " + text;
  }
  if (text.substr(head.size(), pathEnd - head.size()) != path) return "not Path=" + path + ": " + text;
  const std::string date = text.substr(pathEnd + dateKey.size());
  std::tm local{};
  local.tm_isdst = -1;
  const char* end = ::strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
  if (end == nullptr || std::string_view(end) != "\n" || date.size() != 20) return "not a date: " + date;
  const double age = std::difftime(std::time(nullptr), std::mktime(&local));
  return age >= -1 && age < 60 ? "" : "deleted " + std::to_string(age) + " s ago";
}

// On the home's device, entries go to the home trash, which is made as
// needed; their info files say where they were, percent-encoded, and when;
// a name taken in the trash is numbered.
TEST(Trash, TheHomeTrashTakesWhatLiesOnItsDevice) {
  TempTree t;
  t.file("data/photos/2023/a.jpg", 3000);
  t.file("data/odd name\n\xff.txt", 100);
  t.file("data/x/report", 100);
  t.file("data/y/report", 200);
  t.file("data/kept", 100);
  const std::string data = fs::canonical(t.path("data")).string();
  const std::string home = t.path("home/.local/share/Trash");
  for (const char* entry : {"photos/2023", "odd name\n\xff.txt", "x/report", "y/report"}) {
    EXPECT_EQ(trashAt(data, entry, home), "trashed in " + home) << entry;
    EXPECT_FALSE(exists(t.path("data/") + entry)) << entry;
  }
  EXPECT_EQ(contentOf(home + "/files/2023/a.jpg").size(), 3000u);
  EXPECT_EQ(fs::file_size(home + "/files/report"), 100u);
  EXPECT_EQ(fs::file_size(home + "/files/report.2"), 200u);
  EXPECT_TRUE(exists(home + "/files/odd name\n\xff.txt"));
  EXPECT_EQ(checkInfo(home + "/info/2023.trashinfo", data + "/photos/2023"), "");
  EXPECT_EQ(checkInfo(home + "/info/odd name\n\xff.txt.trashinfo", data + "/odd%20name%0A%FF.txt"), "");
  EXPECT_EQ(checkInfo(home + "/info/report.trashinfo", data + "/x/report"), "");
  EXPECT_EQ(checkInfo(home + "/info/report.2.trashinfo", data + "/y/report"), "");
  for (const char* made : {"home/.local", "home/.local/share", "home/.local/share/Trash",
                           "home/.local/share/Trash/files", "home/.local/share/Trash/info"}) {
    EXPECT_EQ(modeOf(t.path(made)), 0700u) << made;
  }
  EXPECT_TRUE(exists(t.path("data/kept")));
}

// Elsewhere the trash is at the top of the entry's mount: $topdir/.Trash/$uid
// when .Trash is a sticky folder and no link, else $topdir/.Trash-$uid, made
// with mode 0700. A bind mount of the home's own file system is a mount of
// its own, whose top takes the entry.
TEST(Trash, OtherFileSystemsUseTheTrashAtTheirTop) {
  TempTree t;
  t.dir("home");
  t.file("source/dir/item", 4000);
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    const char* what;
    std::function<void(const std::string&)> prepare;  // given the top folder
    std::string trash;                                // where the entry goes, below the top
  };
  const std::vector<Case> cases = {
      {"no trash yet", [](const std::string&) {}, ".Trash-" + uid},
      {"a shared sticky .Trash",
       [](const std::string& top) {
         fs::create_directory(top + "/.Trash");
         ::chmod((top + "/.Trash").c_str(), 01777);
       },
       ".Trash/" + uid},
      {"a .Trash without the sticky bit",
       [](const std::string& top) {
         fs::create_directory(top + "/.Trash");
         ::chmod((top + "/.Trash").c_str(), 0777);
       },
       ".Trash-" + uid},
      {"a .Trash that is a link to a sticky folder",
       [](const std::string& top) {
         fs::create_directory(top + "/sticky");
         ::chmod((top + "/sticky").c_str(), 01777);
         fs::create_directory_symlink(top + "/sticky", top + "/.Trash");
       },
       ".Trash-" + uid},
  };
  const std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&] {
    std::string report;
    int index = 0;
    for (const Case& c : cases) {
      const std::string top = t.dir("fs-" + std::to_string(index++));
      if (::mount("ostrel-test", top.c_str(), "tmpfs", 0, "size=4m") != 0) return std::string("mount");
      fs::create_directories(top + "/dir");
      std::ofstream(top + "/dir/item") << "chosen";
      c.prepare(top);
      const std::string result = trashAt(top, "dir/item", t.path("home/Trash"));
      const std::string trash = top + "/" + c.trash;
      if (result != "trashed in " + trash || !exists(trash + "/files/item") || exists(top + "/dir/item")) {
        report += std::string(c.what) + ": " + result + "\n";
      }
      if (const std::string info = checkInfo(trash + "/info/item.trashinfo", "dir/item"); !info.empty()) {
        report += std::string(c.what) + ": " + info + "\n";
      }
      if (modeOf(trash) != 0700) report += std::string(c.what) + ": the trash is not 0700\n";
    }
    // The home's file system, bound elsewhere.
    const std::string bound = t.dir("bound");
    OstrelTesting::bindMount(t.path("source"), bound);
    const std::string result = trashAt(bound, "dir/item", t.path("home/Trash"));
    if (result != "trashed in " + bound + "/.Trash-" + uid || !exists(bound + "/.Trash-" + uid + "/files/item"))
      report += "bound: " + result + "\n";
    if (const std::string info = checkInfo(bound + "/.Trash-" + uid + "/info/item.trashinfo", "dir/item");
        !info.empty()) {
      report += "bound: " + info + "\n";
    }
    if (!fs::is_empty(t.path("home/Trash/files"))) report += "the home trash took something\n";
    return report;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  EXPECT_EQ(*outcome, "");
}

// Where no trash may be used or made, nothing is copied elsewhere: the entry
// stays, and the error names the top folder where the trash was looked for.
TEST(Trash, WithoutATrashOnItsFileSystemTheEntryStays) {
  TempTree t;
  t.dir("home");
  const std::string top = t.dir("fs");
  const std::string home = t.path("home/Trash");
  const std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&] {
    if (::mount("ostrel-test", top.c_str(), "tmpfs", 0, "size=4m,mode=755") != 0) return std::string("mount");
    fs::create_directories(top + "/mine");
    std::ofstream(top + "/mine/file") << "chosen";
    ::chown((top + "/mine").c_str(), 65534, 65534);
    ::chown((top + "/mine/file").c_str(), 65534, 65534);
    // The top is root's, so nobody cannot make a trash there.
    std::string out = OstrelTesting::runUnprivileged([&] { return trashAt(top, "mine/file", home); });
    out += exists(top + "/mine/file") ? "\nstays" : "\ngone";
    // A .Trash-$uid of somebody else's is not used either.
    ::chown(top.c_str(), 65534, 65534);
    ::mkdir((top + "/.Trash-65534").c_str(), 0755);
    out += "\n" + OstrelTesting::runUnprivileged([&] { return trashAt(top, "mine/file", home); });
    out += exists(top + "/mine/file") ? "\nstays" : "\ngone";
    return out;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  EXPECT_EQ(*outcome, "no trash " + std::to_string(EACCES) + " " + top + "\nstays\nno trash " +
                          std::to_string(EPERM) + " " + top + "\nstays");
}

TEST(Trash, HomeTrashFollowsTheBaseDirectories) {
  struct Case {
    const char* dataHome;
    const char* home;
    std::string trash;
  };
  const Case cases[] = {
      {"/data/home", "/home/u", "/data/home/Trash"},
      {"relative/ignored", "/home/u", "/home/u/.local/share/Trash"},
      {nullptr, "/home/u", "/home/u/.local/share/Trash"},
  };
  for (const Case& c : cases) {
    const OstrelTesting::ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
    const OstrelTesting::ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(Trash::homeTrash(), c.trash) << (c.dataHome ? c.dataHome : "(unset)");
  }
}

}  // namespace
}  // namespace OstrelCore
