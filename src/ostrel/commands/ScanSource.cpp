/*
 * Turns a command-line word into a scan. sourceKindOf sorts the word in a fixed order: a leading
 * @, then all digits, then an existing folder, otherwise a saved scan. loadOlderScan then acts on
 * that kind. History lookups parse their argument before opening the history, so a malformed
 * number or day fails as a command-line error without touching the history file. dayStart checks
 * the @YYYY-MM-DD shape by hand, then relies on mktime to reject dates that do not exist.
 */
#include "ScanSource.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Exit.h"
#include "HistoryPlace.h"
#include "InputFile.h"
#include "OptionParser.h"
#include "UserPath.h"
#include "WholeNumber.h"

namespace Ostrel {

using OstrelCommon::CommandFailure;
using OstrelCore::HistoryEntry;
using OstrelCore::ScanHistory;
using OstrelCore::ScanTree;

// The order matters: "@12" is a day and "12" a number even when folders of those names exist. "-"
// is never a folder, so it falls through to saved.
SourceKind sourceKindOf(const std::string& given) {
  if (given.starts_with("@")) return SourceKind::day;
  if (OstrelCommon::isDigits(given)) return SourceKind::number;
  if (given != "-" && OstrelCommon::isExistingDirectory(OstrelCommon::expandTilde(given))) {
    return SourceKind::folder;
  }
  return SourceKind::saved;
}

std::int64_t scanNumber(const std::string& given) {
  const std::optional<std::int64_t> id = OstrelCommon::wholeNumber(given);
  if (!id) throw BadCommandLine("not a scan number: " + OstrelCommon::notAWholeNumber(given));
  return *id;
}

std::int64_t dayStart(const std::string& given) {
  const std::string_view text = given;
  auto notADay = [&] { return BadCommandLine("not a day: " + given + " (write @YYYY-MM-DD)"); };
  // Fixed positions: "@2026-12-01" has 11 characters with dashes at 5 and 8, and only the other
  // eight positions are checked for digits below.
  if (text.size() != 11 || text[0] != '@' || text[5] != '-' || text[8] != '-') throw notADay();
  for (std::size_t i : {1u, 2u, 3u, 4u, 6u, 7u, 9u, 10u}) {
    if (text[i] < '0' || text[i] > '9') throw notADay();
  }
  std::tm tm{};
  tm.tm_year = std::atoi(given.substr(1, 4).c_str()) - 1900;
  tm.tm_mon = std::atoi(given.substr(6, 2).c_str()) - 1;
  tm.tm_mday = std::atoi(given.substr(9, 2).c_str());
  // A value of -1 lets mktime decide whether daylight saving applies at that local midnight.
  tm.tm_isdst = -1;
  // Copied before mktime, which rewrites tm in place when it normalizes the date.
  const int month = tm.tm_mon;
  const int day = tm.tm_mday;
  const std::time_t t = std::mktime(&tm);
  // mktime moves 2026-02-30 to March: such a day does not exist.
  if (t == static_cast<std::time_t>(-1) || tm.tm_mon != month || tm.tm_mday != day) throw notADay();
  return static_cast<std::int64_t>(t);
}

HistoryEntry numberedEntry(ScanHistory& history, std::int64_t id) {
  std::optional<HistoryEntry> entry = history.entry(id);
  if (!entry)
    throw CommandFailure("history " + history.path() + " holds no scan " + std::to_string(id),
                         OstrelCommon::kExitBadInput);
  return std::move(*entry);
}

HistoryEntry entryBeforeDay(ScanHistory& history, const std::string& root, const std::string& given) {
  std::optional<HistoryEntry> entry = history.latestBefore(root, dayStart(given));
  if (!entry) {
    throw CommandFailure(
        "history " + history.path() + " holds no scan of " + root + " before " + given.substr(1),
        OstrelCommon::kExitBadInput);
  }
  return std::move(*entry);
}

ScanTree scanFolderNow(const std::string& given, const OstrelCore::ScanEngine& engine,
                       const OstrelCore::ScanCancellationToken& token) {
  const std::string root = OstrelCommon::resolveFolder(given);
  ScanTree tree = engine.scanTree(OstrelCore::FileURL::directory(root), token, {});
  // Only an unreadable root with a recorded failure is fatal; other failures stay in the returned
  // result.
  if (tree.root.isUnreadable() && !tree.result.failures.empty()) {
    throw CommandFailure(
        "cannot read " + root + ": " + std::strerror(tree.result.failures.front().errorNumber),
        OstrelCommon::kExitBadInput);
  }
  return tree;
}

ScanTree loadOlderScan(const std::string& given, const std::string& root,
                       const std::optional<std::string>& historyFile, const OstrelCore::ScanEngine& engine,
                       const OstrelCore::ScanCancellationToken& token) {
  switch (sourceKindOf(given)) {
    case SourceKind::day: {
      // The day is checked before the history is opened.
      (void)dayStart(given);
      ScanHistory history(OstrelCommon::historyPath(historyFile));
      // The entry only supplies the id; load reads the whole scan from the same open history.
      return history.load(entryBeforeDay(history, root, given).id);
    }
    case SourceKind::number: {
      // The number is checked before the history is opened.
      const std::int64_t id = scanNumber(given);
      ScanHistory history(OstrelCommon::historyPath(historyFile));
      return history.load(numberedEntry(history, id).id);
    }
    case SourceKind::folder:
      return scanFolderNow(given, engine, token);
    case SourceKind::saved:
      break;
  }
  // Reached only for the saved kind, which includes "-".
  return OstrelCommon::loadSavedScan(given);
}

}  // namespace Ostrel
