// Benchmarks of the terminal browser.
//
//   ostrel-bench-browser model TREE [FOLDER]
//       Scans TREE once, then times what the browser does after a scan: the
//       first screen (sorting the root, drawing it), entering FOLDER (a child
//       of the root, say the 100,000 entries of the `flat` tree) and sorting
//       it by each key, each with the drawing of the screen that follows, on
//       an 80×24 ncurses screen that writes to /dev/null. Medians and maxima
//       of 11 rounds; resident memory after the scan and after browsing. The
//       scan keeps files, as the browser's does. Each round also times the
//       first M on the root of a browser just made (which works out every
//       folder's latest time below it) and M again.
//
//   ostrel-bench-browser largest TREE [LIMIT[/PATTERN]]...
//       Scans TREE once, then makes the list of the largest files below its
//       root (the F key) keeping each LIMIT largest (default 1000; "all":
//       every file), filtered by PATTERN when given (the / key), with the
//       drawing of the screen that follows. Medians and
//       maxima of 11 rounds, and the peak resident memory (VmHWM) after the
//       scan and after the lists.
//
//   ostrel-bench-browser largest-key TREE OSTREL [ROUNDS]
//       Whole processes on a pseudo-terminal of 80x24: OSTREL scans TREE, and
//       once its first screen is there, the time from the F key to the list
//       of largest files on the screen, then from "/*9.dat" and Enter to the
//       list filtered; the program's peak resident memory before F and after.
//
//   ostrel-bench-browser first-screen TREE OSTREL [ROUNDS]
//       Whole processes on a pseudo-terminal of 80×24: the time from start to
//       the first screen of the browser, and the peak resident memory at that
//       point, for OSTREL (the program) and ncdu side by side; and for
//       reference the same scan by ostrel-scan (found beside OSTREL), which
//       draws nothing.
//
//   ostrel-bench-browser types TREE ROUNDS
//       Scans TREE as the browser does, then sums its files by type below the
//       root ROUNDS times (TypeTotals) and prints the totals: run with 0 and
//       with N rounds side by side (hyperfine), the difference over N is one
//       summing.
//
//   ostrel-bench-browser types-key TREE OSTREL [ROUNDS]
//       OSTREL (the program) on TREE on a pseudo-terminal of 80×24: from the
//       key T to the types box on the screen, ROUNDS times (Esc between), as
//       the user sees it.

#include "Browser.h"

#include <curses.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "LargestFiles.h"
#include "LargestScreen.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/TypeTotals.h"
#include "PseudoTerminal.h"
#include "Screen.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A field of /proc/<pid>/status in MiB ("VmRSS", "VmHWM").
double statusMiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  }
  return 0.0;
}

struct Timing {
  std::vector<double> samples;
  void print(const char* what) {
    std::sort(samples.begin(), samples.end());
    std::printf("  %-44s median %8.2f ms   max %8.2f ms\n", what, samples[samples.size() / 2],
                samples.back());
  }
};

int model(const std::string& root, const std::string& folderName) {
  const OstrelCore::DirectoryScanner scanner(OstrelCore::ScanOptions{
      .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
  const auto scanStart = Clock::now();
  OstrelCore::ScanTree tree =
      scanner.scanTree(OstrelCore::FileURL::directory(root), OstrelCore::ScanCancellationToken(), {});
  const double scanTime = millisecondsSince(scanStart);
  const double rssAfterScan = statusMiB(0, "VmRSS");

  FILE* sink = std::fopen("/dev/null", "w");
  FILE* keys = std::fopen("/dev/null", "r");
  ::setenv("TERM", "xterm-256color", 1);
  SCREEN* screen = newterm(nullptr, sink, keys);
  if (screen == nullptr) {
    std::fprintf(stderr, "no ncurses screen\n");
    return 1;
  }
  const Ostrel::Look look{};

  Timing first;
  Timing enter;
  Timing byName;
  Timing byItems;
  Timing bySize;
  Timing leave;
  Timing byTime;
  Timing byTimeAgain;
  auto draw = [&](Ostrel::Browser& browser) {
    Ostrel::drawBrowser(browser, look, {}, Ostrel::Marks{}, std::nullopt);
    Ostrel::present();
  };
  auto timed = [&](Timing& timing, const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    timing.samples.push_back(millisecondsSince(start));
  };
  std::size_t entries = 0;
  for (int round = 0; round < 11; ++round) {
    clearok(curscr, TRUE);  // every round draws a whole screen, as the first one does
    std::optional<Ostrel::Browser> browser;
    timed(first, [&] {
      browser.emplace(tree);
      draw(*browser);
    });
    // The first M: every folder's latest time below it is worked out then.
    timed(byTime, [&] {
      browser->sortBy(Ostrel::SortKey::modified);
      draw(*browser);
    });
    timed(byTimeAgain, [&] {
      browser->sortBy(Ostrel::SortKey::modified);
      draw(*browser);
    });
    browser->sortBy(Ostrel::SortKey::size);
    if (folderName.empty()) continue;
    while (browser->selected() && Ostrel::Browser::rawNameOf(*browser->selected()) != folderName) {
      const std::size_t before = browser->cursor();
      browser->moveCursor(1);
      if (browser->cursor() == before) break;
    }
    timed(enter, [&] {
      browser->enterSelected();
      draw(*browser);
    });
    entries = browser->count();
    timed(byName, [&] {
      browser->sortBy(Ostrel::SortKey::name);
      draw(*browser);
    });
    timed(byItems, [&] {
      browser->sortBy(Ostrel::SortKey::items);
      draw(*browser);
    });
    timed(bySize, [&] {
      browser->sortBy(Ostrel::SortKey::size);
      draw(*browser);
    });
    timed(leave, [&] {
      browser->leave();
      draw(*browser);
    });
  }
  const double rssAfterBrowsing = statusMiB(0, "VmRSS");
  endwin();
  delscreen(screen);

  std::printf("%s: scan %.0f ms, %lld folders\n", root.c_str(), scanTime,
              static_cast<long long>(tree.result.stats.directories));
  first.print("first screen (sort the root, draw)");
  byTime.print("first M on the root (latest times, draw)");
  byTimeAgain.print("M again (reverse, draw)");
  if (!folderName.empty()) {
    std::printf("  into %s: %zu entries\n", folderName.c_str(), entries);
    enter.print("enter (sort by size, draw)");
    byName.print("sort by name, draw");
    byItems.print("sort by items, draw");
    bySize.print("sort by size, draw");
    leave.print("leave (sort the parent, draw)");
  }
  std::printf("  resident memory: %.1f MiB after the scan, %.1f MiB after browsing\n", rssAfterScan,
              rssAfterBrowsing);
  return 0;
}

int largest(const std::string& root, const std::vector<std::string>& limits) {
  const OstrelCore::DirectoryScanner scanner(OstrelCore::ScanOptions{
      .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
  const auto scanStart = Clock::now();
  const OstrelCore::ScanTree tree =
      scanner.scanTree(OstrelCore::FileURL::directory(root), OstrelCore::ScanCancellationToken(), {});
  const double scanTime = millisecondsSince(scanStart);
  const double peakAfterScan = statusMiB(0, "VmHWM");

  FILE* sink = std::fopen("/dev/null", "w");
  FILE* keys = std::fopen("/dev/null", "r");
  ::setenv("TERM", "xterm-256color", 1);
  SCREEN* screen = newterm(nullptr, sink, keys);
  if (screen == nullptr) {
    std::fprintf(stderr, "no ncurses screen\n");
    return 1;
  }
  const Ostrel::Look look{};
  const Ostrel::Browser browser(tree);
  std::printf("%s: scan %.0f ms, %lld files, %lld folders\n", root.c_str(), scanTime,
              static_cast<long long>(tree.root.fileCount()),
              static_cast<long long>(tree.result.stats.directories));
  for (const std::string& limitText : limits.empty() ? std::vector<std::string>{"1000"} : limits) {
    const std::string count = limitText.substr(0, limitText.find('/'));
    const std::string pattern = count.size() < limitText.size() ? limitText.substr(count.size() + 1) : "";
    const std::size_t limit = count == "all" ? std::numeric_limits<std::size_t>::max() : std::stoul(count);
    Timing timing;
    std::size_t listed = 0;
    for (int round = 0; round < 11; ++round) {
      clearok(curscr, TRUE);
      const auto start = Clock::now();
      Ostrel::LargestFiles list(
          tree, {},
          Ostrel::LargestQuery{
              .filter = Ostrel::NameFilter(pattern), .now = std::time(nullptr), .limit = limit});
      Ostrel::drawLargest(list, browser, look, {}, Ostrel::Marks{}, std::nullopt);
      Ostrel::present();
      timing.samples.push_back(millisecondsSince(start));
      listed = list.count();
    }
    const std::string what = "F, keeping " + limitText + " (" + std::to_string(listed) + " listed), draw";
    timing.print(what.c_str());
  }
  endwin();
  delscreen(screen);
  std::printf("  peak resident memory: %.1f MiB after the scan, %.1f MiB after the lists\n", peakAfterScan,
              statusMiB(0, "VmHWM"));
  return 0;
}

int largestKey(const std::string& tree, const std::string& ostrel, int rounds) {
  std::vector<double> times;
  std::vector<double> before;
  std::vector<double> after;
  std::vector<double> filtered;
  for (int i = 0; i < rounds; ++i) {
    OstrelTesting::PseudoTerminal terminal(OstrelTesting::TerminalLaunch{.binary = ostrel, .args = {tree}});
    if (!terminal.waitForText("? help", std::chrono::minutes(5))) {
      std::fprintf(stderr, "no first screen:\n%s", terminal.screen().c_str());
      return 1;
    }
    terminal.settle();
    before.push_back(statusMiB(terminal.pid(), "VmHWM"));
    const auto start = Clock::now();
    terminal.type("F");
    // The footer comes last: once it is there, so is the list.
    if (!terminal.waitForText("Enter: to its folder", std::chrono::minutes(1))) {
      std::fprintf(stderr, "no list of largest files:\n%s", terminal.screen().c_str());
      return 1;
    }
    times.push_back(millisecondsSince(start));
    after.push_back(statusMiB(terminal.pid(), "VmHWM"));
    terminal.type("/*9.dat");
    if (!terminal.waitForText("*9.dat", std::chrono::minutes(1))) return 1;
    const auto filterStart = Clock::now();
    terminal.type("\r");
    if (!terminal.waitForText("filter *9.dat", std::chrono::minutes(1))) {
      std::fprintf(stderr, "no filtered list:\n%s", terminal.screen().c_str());
      return 1;
    }
    filtered.push_back(millisecondsSince(filterStart));
    terminal.type("q");
    (void)terminal.waitForExit();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::sort(times.begin(), times.end());
  std::printf("%s, %d rounds (pseudo-terminal of 80x24)\n", tree.c_str(), rounds);
  std::printf("  F to the list on the screen: median %.0f ms, min %.0f ms, max %.0f ms\n", median(times),
              times.front(), times.back());
  std::sort(filtered.begin(), filtered.end());
  std::printf("  /*9.dat and Enter to the list filtered: median %.0f ms, min %.0f ms, max %.0f ms\n",
              median(filtered), filtered.front(), filtered.back());
  std::printf("  peak resident memory: %.1f MiB before F, %.1f MiB after (medians)\n", median(before),
              median(after));
  return 0;
}

struct FirstScreen {
  double milliseconds;
  double peakMiB;
};

FirstScreen timeFirstScreen(const std::string& binary, const std::vector<std::string>& args,
                            const std::string& readyText) {
  const auto start = Clock::now();
  OstrelTesting::PseudoTerminal terminal(OstrelTesting::TerminalLaunch{.binary = binary, .args = args});
  if (!terminal.waitForText(readyText, std::chrono::minutes(5))) {
    std::fprintf(stderr, "%s never showed %s:\n%s", binary.c_str(), readyText.c_str(),
                 terminal.screen().c_str());
    std::exit(1);
  }
  const FirstScreen result{millisecondsSince(start), statusMiB(terminal.pid(), "VmHWM")};
  terminal.type("q");
  (void)terminal.waitForExit();
  return result;
}

FirstScreen timeScanOnly(const std::string& binary, const std::string& tree) {
  std::fflush(stdout);  // or the child would write our buffered lines again
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execl(binary.c_str(), binary.c_str(), tree.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return FirstScreen{millisecondsSince(start), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

int firstScreen(const std::string& tree, const std::string& ostrel, int rounds) {
  const std::string scan = ostrel.substr(0, ostrel.rfind('/') + 1) + "ostrel-scan";
  struct Row {
    const char* what;
    std::function<FirstScreen()> run;
  };
  const Row rows[] = {
      {"ostrel-scan TREE (scan and report, no screen)", [&] { return timeScanOnly(scan, tree); }},
      {"ostrel TREE, first screen", [&] { return timeFirstScreen(ostrel, {tree}, "? help"); }},
      {"ostrel -x TREE, first screen",
       [&] {
         return timeFirstScreen(ostrel, {"-x", tree}, "? help");
       }},
      {"ncdu TREE, first screen",
       [&] { return timeFirstScreen("/usr/bin/ncdu", {tree}, "Total disk usage"); }},
  };
  std::printf("%s, %d rounds, medians (pseudo-terminal of 80x24)\n", tree.c_str(), rounds);
  std::fflush(stdout);
  for (const Row& row : rows) {
    std::vector<double> times;
    std::vector<double> memory;
    for (int i = 0; i < rounds; ++i) {
      const FirstScreen r = row.run();
      times.push_back(r.milliseconds);
      memory.push_back(r.peakMiB);
    }
    std::sort(times.begin(), times.end());
    std::sort(memory.begin(), memory.end());
    std::printf("  %-48s %8.0f ms   peak RSS %7.1f MiB\n", row.what, times[times.size() / 2],
                memory[memory.size() / 2]);
    std::fflush(stdout);
  }
  return 0;
}

int types(const std::string& root, int rounds) {
  const OstrelCore::DirectoryScanner scanner(OstrelCore::ScanOptions{
      .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
  const OstrelCore::ScanTree tree =
      scanner.scanTree(OstrelCore::FileURL::directory(root), OstrelCore::ScanCancellationToken(), {});
  OstrelCore::TypeTotals totals;
  for (int round = 0; round < rounds; ++round) totals = OstrelCore::typeTotalsBelow(tree.root);
  std::printf("%s: %lld files, %lld bytes; %d rounds: %lld files, %lld bytes in %zu families\n", root.c_str(),
              static_cast<long long>(tree.root.fileCount()), static_cast<long long>(tree.root.size()), rounds,
              static_cast<long long>(totals.all.files), static_cast<long long>(totals.all.size),
              totals.families.size());
  return 0;
}

int typesKey(const std::string& tree, const std::string& ostrel, int rounds) {
  OstrelTesting::PseudoTerminal terminal(OstrelTesting::TerminalLaunch{.binary = ostrel, .args = {tree}});
  if (!terminal.waitForText("? help", std::chrono::minutes(5))) {
    std::fprintf(stderr, "no browser:\n%s", terminal.screen().c_str());
    return 1;
  }
  const auto boxShown = [](const std::vector<std::string>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
      return row.find("File types below") != std::string::npos;
    });
  };
  Timing key;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    terminal.type("T");
    if (!terminal.waitUntil(boxShown, std::chrono::minutes(1))) {
      std::fprintf(stderr, "no types box:\n%s", terminal.screen().c_str());
      return 1;
    }
    key.samples.push_back(millisecondsSince(start));
    terminal.type("q");
    if (!terminal.waitUntil([&](const auto& rows) { return !boxShown(rows); }, std::chrono::minutes(1)))
      return 1;
  }
  std::printf("%s, %d rounds (pseudo-terminal of 80x24)\n", tree.c_str(), rounds);
  key.print("T to the types box on the screen");
  terminal.type("q");
  (void)terminal.waitForExit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "model") return model(args[1], args.size() > 2 ? args[2] : "");
  if (args.size() >= 2 && args[0] == "largest") {
    return largest(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  if (args.size() >= 3 && args[0] == "largest-key") {
    return largestKey(args[1], args[2], args.size() > 3 ? std::atoi(args[3].c_str()) : 5);
  }
  if (args.size() >= 3 && args[0] == "types") return types(args[1], std::atoi(args[2].c_str()));
  if (args.size() >= 3 && args[0] == "types-key") {
    return typesKey(args[1], args[2], args.size() > 3 ? std::atoi(args[3].c_str()) : 11);
  }
  if (args.size() >= 3 && args[0] == "first-screen") {
    return firstScreen(args[1], args[2], args.size() > 3 ? std::atoi(args[3].c_str()) : 3);
  }
  std::fprintf(stderr,
               "usage: ostrel-bench-browser model TREE [FOLDER]\n"
               "       ostrel-bench-browser largest TREE [LIMIT|all]...\n"
               "       ostrel-bench-browser largest-key TREE OSTREL [ROUNDS]\n"
               "       ostrel-bench-browser first-screen TREE OSTREL [ROUNDS]\n"
               "       ostrel-bench-browser types TREE ROUNDS\n"
               "       ostrel-bench-browser types-key TREE OSTREL [ROUNDS]\n");
  return 2;
}
