#include "Screen.h"

#include <curses.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "Keys.h"
#include "ScreenParts.h"

namespace Ostrel {

// The boxes drawn over the list: the delete confirmation, the information
// on one entry, the help and a notice. Each is a window of its own in the
// middle of the screen, shown at once and then let go; the list below stays
// as drawBrowser drew it.

using detail::boxLine;
using detail::centredBox;
using detail::markMeaning;
using detail::showBox;
using detail::trimmed;
using OstrelCore::ScanNode;
using OstrelCore::SizeText::formatCount;
using OstrelCore::SizeText::formatFiles;
using OstrelCore::SizeText::formatSize;
namespace TerminalText = OstrelCore::TerminalText;

namespace {

// What deleting an entry does to the disk: the bytes it frees (those of
// files with no link left elsewhere) and those that stay taken through links
// elsewhere.
struct Deletion {
  std::int64_t frees = 0;
  std::int64_t stays = 0;
};

Deletion deletionOf(const Browser& browser, const Entry& entry) {
  if (entry.isFolder()) {
    const ScanNode& folder = *entry.folder;
    return Deletion{.frees = folder.size() - folder.sharedSize(), .stays = folder.sharedSize()};
  }
  if (entry.leaf == nullptr) return {};
  const OstrelCore::ScanLeaf leaf = browser.leafDetails(entry);
  if (leaf.shared && leaf.linkCount != 1) return Deletion{.frees = 0, .stays = leaf.allocatedSize};
  return Deletion{.frees = leaf.allocatedSize, .stays = 0};
}

// A time in seconds since 1970 as local time, "2024-05-01 13:45".
std::string localTime(std::int64_t seconds) {
  if (seconds == 0) return "unknown";
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&time, &parts) == nullptr) return "unknown";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
  return text;
}

}  // namespace

namespace detail {

// A box of `height` × `width` in the middle of the screen, cleared.
WINDOW* centredBox(int height, int width) {
  height = std::min(height, LINES);
  width = std::min(width, COLS);
  WINDOW* window = newwin(height, width, (LINES - height) / 2, (COLS - width) / 2);
  if (window == nullptr) return nullptr;
  werase(window);
  box(window, 0, 0);
  return window;
}

void boxLine(WINDOW* box, int row, std::string_view text) {
  int height = 0;
  int width = 0;
  getmaxyx(box, height, width);
  if (row <= 0 || row >= height - 1) return;
  const std::string cut = TerminalText::truncate(text, width - 4);
  mvwaddstr(box, row, 2, cut.c_str());
}

void showBox(WINDOW* box) {
  if (box == nullptr) return;
  wnoutrefresh(stdscr);
  wnoutrefresh(box);
  doupdate();
  delwin(box);
}

}  // namespace detail

namespace {

std::string sizeLine(std::int64_t bytes, const Look& look) {
  std::string text = trimmed(formatSize(bytes, look.sizeStyle, false));
  if (bytes >= 1000) text += " (" + formatSize(bytes, look.sizeStyle, true) + ")";
  return text;
}

}  // namespace

void drawDeleteConfirmation(const Browser& browser, const Entry& entry, const Look& look) {
  const int width = std::min(COLS, 64);
  WINDOW* box = centredBox(8, width);
  if (box == nullptr) return;
  const std::string name =
      TerminalText::abbreviate(shown(Browser::rawNameOf(entry), look), width - 16, look.charset);
  boxLine(box, 1, std::string("Delete ") + (entry.isFolder() ? "the folder /" : "the file ") + name + " ?");
  // What it frees is disk space, whichever size is shown: the blocks of what
  // has no link left elsewhere.
  const Deletion deletion = deletionOf(browser, entry);
  std::string what = "Frees " + formatSize(deletion.frees, look.sizeStyle, look.plainBytes);
  if (entry.isFolder()) what += " in " + formatFiles(entry.folder->fileCount(), look.sizeStyle);
  boxLine(box, 2, what + ", for good.");
  if (deletion.stays > 0) {
    boxLine(box, 3, formatSize(deletion.stays, look.sizeStyle, look.plainBytes) +
                        " stays: linked from elsewhere too.");
  }
  boxLine(box, 5, "y: delete    n or Esc: keep");
  showBox(box);
}

void drawMarksConfirmation(const std::vector<std::string>& paths, bool toTrash,
                           const std::optional<Marks::Freed>& freed, const Look& look) {
  constexpr std::size_t kNamed = 5;
  const std::size_t named = std::min(paths.size(), kNamed);
  const int width = std::min(COLS, 72);
  WINDOW* box = centredBox(static_cast<int>(named) + 9, width);
  if (box == nullptr) return;
  const std::string count = std::to_string(paths.size()) + (paths.size() == 1 ? " entry" : " entries");
  boxLine(box, 1, toTrash ? "Move " + count + " to the trash?" : "Delete " + count + "?");
  int row = 1;
  for (std::size_t i = 0; i < named; ++i) {
    boxLine(box, ++row, "  " + TerminalText::abbreviate(shown(paths[i], look), width - 8, look.charset));
  }
  if (paths.size() > named) boxLine(box, ++row, "  and " + std::to_string(paths.size() - named) + " more");
  ++row;
  if (toTrash) {
    boxLine(box, ++row, "They can be restored from the trash; nothing is freed");
    boxLine(box, ++row, "until it is emptied.");
  } else if (freed) {
    boxLine(box, ++row,
            "Frees " + formatSize(freed->frees, look.sizeStyle, look.plainBytes) + " in " +
                formatFiles(freed->files, look.sizeStyle) + ", for good.");
    if (freed->stays > 0) {
      boxLine(
          box, ++row,
          formatSize(freed->stays, look.sizeStyle, look.plainBytes) + " stays: linked from elsewhere too.");
    }
  }
  boxLine(box, row + 2, toTrash ? "y: move to the trash    n or Esc: keep" : "y: delete    n or Esc: keep");
  showBox(box);
}

void drawInformation(const Browser& browser, const Entry& entry, const Look& look) {
  const std::string path = shown(browser.pathOf(entry), look);
  // Wide enough for the whole path where the screen allows.
  const int width = std::min(COLS, std::max(76, TerminalText::width(path) + 4 + 16 + 2));
  WINDOW* box = centredBox(14, width);
  if (box == nullptr) return;
  const int valueWidth = width - 4 - 16;
  int row = 0;
  auto line = [&](const char* label, const std::string& value) {
    char padded[32];
    std::snprintf(padded, sizeof padded, "%-16s", label);
    boxLine(box, ++row, std::string(padded) + value);
  };
  line("Name", TerminalText::abbreviate(shown(Browser::rawNameOf(entry), look), valueWidth, look.charset));
  line("Path", TerminalText::abbreviate(path, valueWidth, look.charset));
  const Mark mark = browser.markOf(entry);
  if (entry.isRemoved()) {
    const RemovedView& gone = *entry.removed;
    line("Type", std::string(gone.isFolder ? "folder" : "file") + ", gone since the older scan");
    line("Disk usage", "none; " + sizeLine(gone.size, look) + " before");
    if (browser.hasApparentSizes())
      line("Apparent size", "none; " + sizeLine(gone.apparentSize, look) + " before");
  } else if (entry.isFolder()) {
    const ScanNode& folder = *entry.folder;
    line("Type", "folder");
    line("Disk usage", sizeLine(folder.size(), look));
    line("Apparent size",
         browser.hasApparentSizes() ? sizeLine(folder.apparentSize(), look) : "not in this scan");
    line("Items", formatCount(folder.itemCount(), look.sizeStyle) + " (" +
                      formatFiles(folder.fileCount(), look.sizeStyle) + ", " +
                      formatCount(static_cast<std::int64_t>(folder.children().size()), look.sizeStyle) +
                      " folders directly inside)");
    if (folder.sharedSize() > 0) {
      line("Shared", sizeLine(folder.sharedSize(), look) + " also linked outside; deleting frees " +
                         formatSize(folder.size() - folder.sharedSize(), look.sizeStyle, look.plainBytes));
    }
  } else {
    const OstrelCore::ScanLeaf leaf = browser.leafDetails(entry);
    line("Type", leaf.kind == OstrelCore::LeafKind::file         ? "file"
                 : leaf.kind == OstrelCore::LeafKind::notRegular ? "link, device, socket or pipe"
                                                                 : "left out");
    line("Disk usage", sizeLine(leaf.allocatedSize, look));
    line("Apparent size", sizeLine(leaf.apparentSize, look));
    if (leaf.shared) {
      // Where every inode counts, each link counts in its folder.
      const char* where = !leaf.counted                           ? ", counted at another link"
                          : browser.tree().root.countsEveryInode() ? ", counted at each"
                                                                   : ", counted here";
      line("Links", formatCount(static_cast<std::int64_t>(leaf.linkCount), look.sizeStyle) + where + "; inode " +
                        std::to_string(leaf.fileID) + " on device " + std::to_string(leaf.deviceID));
    }
  }
  if (browser.hasModificationTimes() && !entry.isRemoved()) {
    line("Modified", localTime(Browser::modificationTimeOf(entry)));
  }
  if (mark != Mark::none) line("Note", markMeaning(mark));
  boxLine(box, 12, "Press any key to close.");
  showBox(box);
}

void drawHelp(const Look& look) {
  static constexpr const char* kMarks[] = {
      "Marks: ! unreadable  . unreadable inside  e empty  H hard link",
      "       h holds files also linked outside it",
      "       < left out  > other file system  ^ pseudo file system",
      "       @ link, device, socket or pipe   * (before a name) marked",
  };
  std::vector<std::string> lines = keyHelpLines(look.language);
  lines.emplace_back();
  lines.insert(lines.end(), std::begin(kMarks), std::end(kMarks));
  WINDOW* box = centredBox(static_cast<int>(lines.size()) + 4, std::min(COLS, 72));
  if (box == nullptr) return;
  boxLine(box, 1, "Keys (any key closes)");
  int row = 2;
  for (const std::string& text : lines) boxLine(box, ++row, text);
  showBox(box);
}

void drawNotice(const std::string& text) {
  WINDOW* box = centredBox(3, std::min(COLS, TerminalText::width(text) + 6));
  if (box == nullptr) return;
  boxLine(box, 1, text);
  showBox(box);
}

}  // namespace Ostrel
