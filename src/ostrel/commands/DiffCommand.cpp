/*
 * Runs "ostrel diff": parseDiff turns the arguments into a DiffRequest, then each operand becomes
 * a DiffSide in three passes over the same array. findSides scans folders, reads saved scans and
 * finds numbered history entries. findDays then picks a day's entry using the other side's root.
 * loadFromHistory finally loads the tree of every history entry. The sides then go to compareScans
 * and are written as text or JSON. A LazyHistory shared by the passes opens the history only when
 * a number or day operand needs it.
 */
#include "DiffCommand.h"

#include <array>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "DiffReport.h"
#include "Exit.h"
#include "HistoryPlace.h"
#include "InputFile.h"
#include "OptionParser.h"
#include "OstrelCore/ScanDifference.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/SizeText.h"
#include "OutputFile.h"
#include "ScanSource.h"
#include "UserPath.h"

namespace Ostrel {

using OstrelCore::ScanHistory;

namespace {

const char* const kDiffHelp = R"(Usage: ostrel diff [OPTION]... OLD NEW
Lists what grew or shrank between two scans, largest change first: folders,
and files when both scans kept them, with their sizes before and after and
the change; new and removed entries are marked. OLD and NEW are each:
  N              scan number N of the history (ostrel history lists them)
  @YYYY-MM-DD    the latest recorded scan, before that day, of the other
                 side's folder (of the current folder when both are dates)
  FILE           a saved scan: an export of ostrel -o, ncdu or gdu, or a tree
                 of ostrel-scan --tree-json ("-": standard input)
  DIR            a folder, scanned now (a folder named like a number: ./12)

Options:
      --json             print a JSON document instead (see the README)
      --top N            list the N largest changes (default 20; 0: all)
      --apparent-size    compare apparent sizes, not disk usage
  -B, --bytes            sizes in bytes, not in units
  -x, --one-file-system  a folder scanned now stays on its file system
      --history FILE     the history's file
  -h, --help             show this help and exit
)";

// top is passed as the comparison's limit, where 0 lists every change.
struct DiffRequest {
  bool help = false;
  bool json = false;
  bool apparent = false;
  bool oneFileSystem = false;
  bool plainBytes = false;
  std::size_t top = 20;
  std::optional<std::string> historyFile;
  std::vector<std::string> operands;  ///< OLD and NEW
};

// The request of `args`. --help ends the parsing where it stands.
DiffRequest parseDiff(const std::vector<std::string>& args) {
  // Long-only options get codes from 1000 up so they cannot collide with the short option
  // characters x, B and h.
  enum : int { kJSON = 1000, kTop, kApparent, kHistory, kHelp };
  static const option kLongOptions[] = {
      {"json", no_argument, nullptr, kJSON},          {"bytes", no_argument, nullptr, 'B'},
      {"top", required_argument, nullptr, kTop},      {"apparent-size", no_argument, nullptr, kApparent},
      {"one-file-system", no_argument, nullptr, 'x'}, {"history", required_argument, nullptr, kHistory},
      {"help", no_argument, nullptr, kHelp},          {nullptr, 0, nullptr, 0}};
  OptionParser parser("ostrel diff", args, "xBh", kLongOptions);
  DiffRequest request;
  for (int c; (c = parser.next()) != -1;) {
    switch (c) {
      case kJSON:
        request.json = true;
        break;
      case kTop:
        request.top = static_cast<std::size_t>(OptionParser::wholeNumberValue("--top", "a number"));
        break;
      case kApparent:
        request.apparent = true;
        break;
      case 'x':
        request.oneFileSystem = true;
        break;
      case 'B':
        request.plainBytes = true;
        break;
      case kHistory:
        request.historyFile = OptionParser::value();
        break;
      case 'h':
      case kHelp:
        request.help = true;
        // Returning here skips the operand checks, so "ostrel diff --help" succeeds without OLD
        // and NEW.
        return request;
      default:
        throw BadCommandLine(parser.problem(c));
    }
  }
  request.operands = parser.operands();
  // For example "ostrel diff 3" throws "diff compares two scans (OLD NEW), not 1".
  if (request.operands.size() != 2) {
    throw BadCommandLine("diff compares two scans (OLD NEW), not " + std::to_string(request.operands.size()));
  }
  // Standard input can be read only once, so at most one side may be "-".
  if (request.operands[0] == "-" && request.operands[1] == "-") {
    throw BadCommandLine("only one side can be standard input");
  }
  // Scan numbers are checked before anything is opened or scanned.
  for (const std::string& operand : request.operands) {
    if (sourceKindOf(operand) == SourceKind::number) (void)scanNumber(operand);
  }
  return request;
}

// The history, opened when a side first needs it.
class LazyHistory {
 public:
  // Only a reference to the optional is kept, so the caller's value must outlive this object;
  // runDiffCommand's request does.
  explicit LazyHistory(const std::optional<std::string>& file) : file_(file) {}
  ScanHistory& operator*() {
    // The first dereference opens the history and later ones reuse that same ScanHistory.
    if (!history_) history_.emplace(OstrelCommon::historyPath(file_));
    return *history_;
  }

 private:
  const std::optional<std::string>& file_;
  std::optional<ScanHistory> history_;
};

// The sides as far as each alone tells: a day waits for the other side's folder.
std::array<DiffSide, 2> findSides(const std::vector<std::string>& operands, LazyHistory& history,
                                  const OstrelCore::ScanEngine& engine,
                                  const OstrelCore::ScanCancellationToken& token) {
  std::array<DiffSide, 2> sides;
  for (std::size_t i = 0; i < 2; ++i) {
    DiffSide& side = sides[i];
    side.given = operands[i];
    switch (sourceKindOf(side.given)) {
      case SourceKind::day:
        (void)dayStart(side.given);
        side.source = "history";
        continue;
      case SourceKind::number:
        side.source = "history";
        side.entry = numberedEntry(*history, scanNumber(side.given));
        break;
      case SourceKind::folder:
        side.source = "folder";
        side.tree = scanFolderNow(side.given, engine, token);
        break;
      case SourceKind::saved:
        side.source = "saved";
        side.tree = OstrelCommon::loadSavedScan(side.given);
        break;
    }
    // A history side takes its root from the entry and other sides from the scanned tree's root
    // path.
    side.root = side.entry ? side.entry->root : side.tree.root.url().path();
  }
  return sides;
}

// A side given by day: the latest scan before it of the other side's folder,
// or of the current folder when both are days.
void findDays(std::array<DiffSide, 2>& sides, LazyHistory& history) {
  for (std::size_t i = 0; i < 2; ++i) {
    DiffSide& side = sides[i];
    // Only day sides reach the code below: a history source that has no entry yet.
    if (side.source != "history" || side.entry) continue;
    // When both sides are days, side 0 finds sides[1].root empty and uses the current folder. Side
    // 1 then reads side 0's root, which was just set from its entry, so both days look up the same
    // folder.
    std::string root = sides[1 - i].root;
    if (root.empty()) {
      const std::optional<std::string> here = OstrelCommon::absolutePath(".");
      if (!here)
        throw OstrelCommon::CommandFailure("cannot find the current folder", OstrelCommon::kExitBadInput);
      root = *here;
    }
    side.entry = entryBeforeDay(*history, root, side.given);
    // The side's root becomes the entry's root, which side 1 may read on the next pass of the
    // loop.
    side.root = side.entry->root;
  }
}

// Scans of the history load side by side, each through its own connection.
void loadFromHistory(std::array<DiffSide, 2>& sides, LazyHistory& history) {
  // Returning before dereferencing means a diff of two folders or saved scans never opens the
  // history file.
  if (!sides[0].entry && !sides[1].entry) return;
  // Only the path is shared across threads: each loader opens its own ScanHistory on it rather
  // than using one connection from two threads.
  const std::string file = (*history).path();
  std::array<std::exception_ptr, 2> errors;
  std::vector<std::thread> loaders;
  for (std::size_t i = 0; i < 2; ++i) {
    if (!sides[i].entry) continue;
    // Capturing by reference is sound because thread i writes only sides[i] and errors[i], and all
    // threads are joined before those arrays go away.
    loaders.emplace_back([&, i] {
      try {
        sides[i].tree = ScanHistory(file).load(sides[i].entry->id);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    });
  }
  // Every loader is joined before any error is rethrown, so no thread is left running against
  // sides or errors.
  for (std::thread& loader : loaders) loader.join();
  // If both loads failed, side 0's error is rethrown and side 1's is dropped.
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace

int runDiffCommand(const std::vector<std::string>& args, const EngineFactory& makeEngine,
                   const OstrelCore::ScanCancellationToken& token, int outFd) {
  const DiffRequest request = parseDiff(args);
  if (request.help) {
    OstrelCommon::writeAll(outFd, kDiffHelp, "standard output");
    return OstrelCommon::kExitSuccess;
  }
  // keepFiles keeps files in folders scanned now so they can be compared, and crossMountPoints
  // follows -x.
  const std::unique_ptr<OstrelCore::ScanEngine> engine = makeEngine(OstrelCore::ScanOptions{
      .crossMountPoints = !request.oneFileSystem,
      .includeCloudStorage = false,
      .keepFiles = true,
      .countEveryInode = true});
  LazyHistory history(request.historyFile);
  // This order is required: days need the other side's root from findSides, and loading needs
  // every entry that findDays resolves.
  std::array<DiffSide, 2> sides = findSides(request.operands, history, *engine, token);
  findDays(sides, history);
  loadFromHistory(sides, history);

  // request.top caps the changes listed; request.apparent chooses apparent sizes over disk usage.
  const OstrelCore::ScanDifference difference = OstrelCore::compareScans(
      sides[0].tree, sides[1].tree, {.apparentSizes = request.apparent, .limit = request.top});
  // The unit style for the text table comes from the locale variables LC_ALL, LC_MESSAGES and
  // LANG.
  const OstrelCore::SizeText::SizeStyle style = OstrelCore::SizeText::sizeStyleFor(
      std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  OstrelCommon::writeAll(outFd,
                         request.json ? diffJSON(sides[0], sides[1], difference, request.apparent)
                                      : diffText(sides[0], sides[1], difference, style, request.plainBytes),
                         "standard output");
  return OstrelCommon::kExitSuccess;
}

}  // namespace Ostrel
