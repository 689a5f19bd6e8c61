/*
 * Runs "ostrel history". It parses the command's own arguments into a HistoryRequest, opens the
 * history file, and carries out one action: forget given scans, forget scans older than a number
 * of days, show one folder's size across scans, or list the scans (all, or those of one folder).
 * parseHistory rejects combinations, so runHistoryCommand only has to test forget, older-than and
 * sizes in that order before falling back to the list. Each action builds its whole report as one
 * string, which is written to outFd once at the end. An exception thrown midway therefore writes
 * no report at all.
 */
#include "HistoryCommand.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "Exit.h"
#include "HistoryPlace.h"
#include "OptionParser.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/SizeText.h"
#include "OstrelCore/TerminalText.h"
#include "OutputFile.h"
#include "ReportText.h"
#include "ScanSource.h"
#include "UserPath.h"

namespace Ostrel {

using OstrelCore::HistoryEntry;
using OstrelCore::ScanHistory;
using OstrelCore::SizeText::formatCount;
using OstrelCore::SizeText::formatSize;
using OstrelCore::SizeText::SizeStyle;
using OstrelCore::TerminalText::escape;

namespace {

const char* const kHistoryHelp = R"(Usage: ostrel history [OPTION]... [DIR]
Lists the scans in the history (of DIR only, when given), oldest first: the
number, start, duration, size, files and folder of each. Scans get there with
ostrel --record.

Options:
      --sizes DIR        DIR's size in every recorded scan that holds it
      --forget N         forget scan N (may be given several times)
      --older-than DAYS  forget the scans that started more than DAYS days ago
      --history FILE     the history's file
  -h, --help             show this help and exit
)";

// Filled by parseHistory; at most one of sizesOf, forget, olderThanDays and a listed folder is
// set.
struct HistoryRequest {
  bool help = false;
  std::optional<std::string> sizesOf;
  std::vector<std::int64_t> forget;
  std::optional<std::int64_t> olderThanDays;
  std::optional<std::string> historyFile;
  std::vector<std::string> operands;  ///< the folder to list, or none
};

// The request of `args`. --help ends the parsing where it stands.
HistoryRequest parseHistory(const std::vector<std::string>& args) {
  // The codes start at 1000 so that getopt's return values for long options cannot clash with
  // short option letters such as 'h'.
  enum : int { kSizes = 1000, kForget, kOlderThan, kHistory, kHelp };
  static const option kLongOptions[] = {{"sizes", required_argument, nullptr, kSizes},
                                        {"forget", required_argument, nullptr, kForget},
                                        {"older-than", required_argument, nullptr, kOlderThan},
                                        {"history", required_argument, nullptr, kHistory},
                                        {"help", no_argument, nullptr, kHelp},
                                        {nullptr, 0, nullptr, 0}};
  OptionParser parser("ostrel history", args, "h", kLongOptions);
  HistoryRequest request;
  for (int c; (c = parser.next()) != -1;) {
    // value() reads getopt's optarg, so it must be taken before the next call to next() replaces
    // it.
    const std::string value = OptionParser::value();
    switch (c) {
      case kSizes:
        request.sizesOf = value;
        break;
      case kForget:
        // Every --forget is appended in the order given, and repeated numbers are kept.
        request.forget.push_back(OptionParser::wholeNumberValue("--forget", "a scan number"));
        break;
      case kOlderThan:
        request.olderThanDays = OptionParser::wholeNumberValue("--older-than", "days");
        break;
      case kHistory:
        request.historyFile = value;
        break;
      case 'h':
      case kHelp:
        request.help = true;
        // Returning here skips the operand and exclusivity checks, so "--help" shows the help even
        // alongside a conflicting action. Errors in the arguments before it still throw.
        return request;
      default:
        throw BadCommandLine(parser.problem(c));
    }
  }
  request.operands = parser.operands();
  if (request.operands.size() > 1) {
    throw BadCommandLine("one folder at most, not " + std::to_string(request.operands.size()));
  }
  // Each action counts once. A folder to list is a fourth action, allowed only when none of the
  // other three is given.
  const int actions =
      (request.sizesOf ? 1 : 0) + (!request.forget.empty() ? 1 : 0) + (request.olderThanDays ? 1 : 0);
  if (actions > 1 || (actions == 1 && !request.operands.empty())) {
    throw BadCommandLine("--sizes, --forget, --older-than and a folder to list go one at a time");
  }
  return request;
}

// The folder the user named, absolute; it need not exist any more.
std::string absoluteFolder(const std::string& given) {
  // The tilde is expanded first; absolutePath failing is reported as the current folder being
  // unknown.
  const std::optional<std::string> path = OstrelCommon::absolutePath(OstrelCommon::expandTilde(given));
  if (!path)
    throw OstrelCommon::CommandFailure("cannot find the current folder", OstrelCommon::kExitBadInput);
  return *path;
}

std::string forgetScans(ScanHistory& history, const std::vector<std::int64_t>& ids) {
  std::string out;
  for (const std::int64_t id : ids) {
    // A number that the history does not hold stops the run with kExitBadInput, after any earlier
    // numbers in the list have already been forgotten.
    if (!history.forget(id)) {
      throw OstrelCommon::CommandFailure("history " + history.path() + " holds no scan " + std::to_string(id),
                                         OstrelCommon::kExitBadInput);
    }
    out += "forgot scan " + std::to_string(id) + "\n";
  }
  return out;
}

std::string forgetOlderThan(ScanHistory& history, std::int64_t days) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // More days than 64 bits of seconds reach back is a time before every
  // scan: nothing started before it.
  std::int64_t seconds = 0;
  std::int64_t before = std::numeric_limits<std::int64_t>::min();
  // For example, 30 days is 2,592,000 seconds, and the cut-off is now minus that. If either step
  // overflows, the cut-off becomes the smallest int64.
  if (__builtin_mul_overflow(days, std::int64_t{86400}, &seconds) ||
      __builtin_sub_overflow(now, seconds, &before)) {
    before = std::numeric_limits<std::int64_t>::min();
  }
  const std::int64_t count = history.forgetBefore(before);
  // The count picks "scan" for exactly one and "scans" otherwise, including zero.
  return "forgot " + std::to_string(count) + (count == 1 ? " scan\n" : " scans\n");
}

std::string sizesOver(ScanHistory& history, const std::string& given, SizeStyle style) {
  const std::string path = absoluteFolder(given);
  const std::vector<OstrelCore::FolderInScan> sizes = history.folderOverTime(path);
  if (sizes.empty()) return "no recorded scan holds " + escape(path) + "\n";
  // The header's columns line up with the padLeft widths of 8 and 11 used for each row.
  std::string out = "    scan  started                 size        files\n";
  for (const OstrelCore::FolderInScan& s : sizes) {
    out += padLeft(std::to_string(s.scan), 8) + "  " + localTime(s.startTime) + "  " +
           padLeft(formatSize(s.size, style, false), 11) + "  " + padLeft(formatCount(s.files, style), 11) +
           "\n";
  }
  return out;
}

std::string scanList(ScanHistory& history, const std::vector<std::string>& operands, SizeStyle style) {
  const std::vector<HistoryEntry> entries =
      operands.empty() ? history.entries() : history.entries(absoluteFolder(operands.front()));
  if (entries.empty()) return "no recorded scans\n";
  std::string out = "    scan  started           duration         size        files  folder\n";
  for (const HistoryEntry& e : entries) {
    char seconds[32];
    // The duration is shown in seconds with two decimals, so 1234 ms becomes "1.23 s".
    std::snprintf(seconds, sizeof seconds, "%.2f s",
                  static_cast<double>(e.circumstances.durationMilliseconds) / 1000);
    out += padLeft(std::to_string(e.id), 8) + "  " + localTime(e.circumstances.startTime) + "  " +
           padLeft(seconds, 8) + "  " + padLeft(formatSize(e.size, style, false), 11) + "  " +
           padLeft(formatCount(e.files, style), 11) + "  " + escape(e.root) +
           (e.filesKept ? "" : "  (folders only)") + "\n";
  }
  return out;
}

}  // namespace

int runHistoryCommand(const std::vector<std::string>& args, int outFd) {
  const HistoryRequest request = parseHistory(args);
  // The help is written before the history is opened, so it works without a usable history file.
  if (request.help) {
    OstrelCommon::writeAll(outFd, kHistoryHelp, "standard output");
    return OstrelCommon::kExitSuccess;
  }
  ScanHistory history(OstrelCommon::historyPath(request.historyFile));
  // The size style comes from the locale variables LC_ALL, LC_MESSAGES and LANG, passed in that
  // order.
  const SizeStyle style = OstrelCore::SizeText::sizeStyleFor(std::getenv("LC_ALL"),
                                                             std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  std::string out;
  if (!request.forget.empty()) {
    out = forgetScans(history, request.forget);
  } else if (request.olderThanDays) {
    out = forgetOlderThan(history, *request.olderThanDays);
  } else if (request.sizesOf) {
    out = sizesOver(history, *request.sizesOf, style);
  } else {
    out = scanList(history, request.operands, style);
  }
  OstrelCommon::writeAll(outFd, out, "standard output");
  return OstrelCommon::kExitSuccess;
}

}  // namespace Ostrel
