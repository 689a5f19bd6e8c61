/*
 * Runs the diff and history subcommands, plus the history parts of a scan run: loading an older
 * scan to compare with, recording a scan, and recording without the screen. Each public entry
 * except recordScan runs its body inside guarded. guarded turns a thrown Failure, HistoryError,
 * InputError or OutputError into a line on the error descriptor and an exit status. Options are
 * parsed with getopt_long through Arguments, which resets getopt's globals and so is built before
 * each parse. diff turns each operand into a Side, resolves @DAY sides once the other side's
 * folder is known, loads history scans on two threads, compares the trees and prints text or JSON.
 */
#include "Commands.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <thread>

#include "Exit.h"
#include "FailureReason.h"
#include "HistoryPlace.h"
#include "InputFile.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/JSONWriter.h"
#include "OstrelCore/ScanDifference.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/TerminalText.h"
#include "OutputFile.h"
#include "OstrelCore/SizeText.h"
#include "UserPath.h"

namespace Ostrel {

using OstrelCommon::kExitSuccess;
using OstrelCommon::kExitBadInput;
using OstrelCommon::kExitCancelled;
using OstrelCommon::kExitScanFailed;
using OstrelCommon::kExitCannotWrite;

using OstrelCore::HistoryEntry;
using OstrelCore::HistoryError;
using OstrelCore::ScanHistory;
using OstrelCore::ScanTree;
using OstrelCore::TerminalText::escape;
using OstrelCore::SizeText::formatCount;
using OstrelCore::SizeText::formatSize;
using OstrelCore::SizeText::SizeStyle;
using OstrelCore::SizeText::sizeStyleFor;

namespace {

// A failure that ends a command: its message and exit status.
struct Failure {
  // guarded writes this escaped to the error descriptor and returns status as the command's exit
  // status.
  std::string message;
  int status;
};

// A bad command line.
Failure usage(const std::string& message) { return Failure{"ostrel: " + message, kExitBadInput}; }

// Arguments for getopt, which wants a program name first and writable strings.
class Arguments {
 public:
  // storage_ owns the strings and argv_ points into them, so storage_ is left untouched once argv_
  // is built; the final null is the terminator getopt expects. Setting optind to 0 makes GNU
  // getopt start afresh, so a later parse in the same process begins at the first argument. opterr
  // 0 keeps getopt from printing anything, leaving the wording to problem().
  Arguments(const char* command, const std::vector<std::string>& args) {
    storage_.emplace_back(command);
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (std::string& s : storage_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
    optind = 0;
    opterr = 0;
  }
  [[nodiscard]] int count() const { return static_cast<int>(storage_.size()); }
  [[nodiscard]] char** argv() { return argv_.data(); }
  // Starts at optind, where the permuted operands begin, and stops before the null terminator.
  [[nodiscard]] std::vector<std::string> operands() const {
    // getopt moved the operands after the options, in argv only.
    return {argv_.begin() + optind, argv_.end() - 1};
  }
  /// The message for what getopt returned as `c` (':' or '?').
  [[nodiscard]] std::string problem(int c) const {
    // optind - 1 is the argument getopt last stepped past. A long option is named as typed up to
    // any '=', so "--histroy=f" is reported as "--histroy"; a short option is rebuilt from optopt,
    // as in "-q". A ':' result, made possible by the leading ':' of the option strings, means a
    // missing value.
    const std::string typed = storage_[static_cast<std::size_t>(optind - 1)];
    const std::string name = typed.starts_with("--") ? typed.substr(0, typed.find('='))
                                                     : std::string("-") + static_cast<char>(optopt);
    return c == ':' ? "option " + name + " needs a value" : "unknown option " + name;
  }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
};

// Local date and time to the minute; the text stays "?" when localtime_r fails, since the buffer
// starts with it.
std::string localTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[32] = "?";
  if (::localtime_r(&t, &tm) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

// "@2026-12-01": the start of that day, local time, in seconds since 1970.
std::optional<std::int64_t> dayStart(std::string_view text) {
  // Only the exact shape @YYYY-MM-DD passes: eleven characters, dashes at positions 5 and 8, and
  // digits at the other eight places.
  if (text.size() != 11 || text[0] != '@' || text[5] != '-' || text[8] != '-') return std::nullopt;
  for (std::size_t i : {1u, 2u, 3u, 4u, 6u, 7u, 9u, 10u}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = std::atoi(std::string(text.substr(1, 4)).c_str()) - 1900;
  tm.tm_mon = std::atoi(std::string(text.substr(6, 2)).c_str()) - 1;
  tm.tm_mday = std::atoi(std::string(text.substr(9, 2)).c_str());
  // tm_isdst -1 lets mktime decide whether daylight time applies, so the result is local midnight.
  tm.tm_isdst = -1;
  // The month and day are saved before mktime normalises tm, so they can be compared afterwards.
  const int month = tm.tm_mon;
  const int day = tm.tm_mday;
  const std::time_t t = std::mktime(&tm);
  // mktime moves 2026-02-30 to March: such a day does not exist.
  if (t == static_cast<std::time_t>(-1) || tm.tm_mon != month || tm.tm_mday != day) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// Digits only, at most 18 of them, so std::stoll never overflows and no sign or negative value is
// accepted; an empty text is not a number.
bool isNumber(std::string_view text) {
  return !text.empty() && text.size() < 19 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

ScanHistory openHistory(const std::optional<std::string>& file) {
  return ScanHistory(OstrelCommon::historyPath(file));
}

// Scans `path` (as the user gave it) now; throws Failure.
ScanTree scanNow(const std::string& given, const OstrelCore::ScanEngine& engine,
                 const OstrelCore::ScanCancellationToken& token) {
  // NotAFolder keeps its own message and status. A ScanError from the engine reads as
  // cancellation, and any other exception is a failed scan with its reason.
  std::string root;
  try {
    root = OstrelCommon::resolveFolder(given);
  } catch (const OstrelCommon::NotAFolder& e) {
    throw Failure{e.what(), e.status()};
  }
  ScanTree tree;
  try {
    tree = engine.scanTree(OstrelCore::FileURL::directory(root), token, {});
  } catch (const OstrelCore::ScanError&) {
    throw Failure{"cancelled", kExitCancelled};
  } catch (const std::exception& e) {
    throw Failure{"scan failed: " + OstrelCommon::failureReason(e), kExitScanFailed};
  }
  // A root that could not be read is reported with the first recorded failure's errno text, and
  // with the bad-input status rather than scan failure.
  if (tree.root.isUnreadable() && !tree.result.failures.empty()) {
    throw Failure{"cannot read " + root + ": " + std::strerror(tree.result.failures.front().errorNumber),
                  kExitBadInput};
  }
  return tree;
}

void writeOut(int fd, std::string_view text) { OstrelCommon::writeAll(fd, text, "standard output"); }

// --- diff ---------------------------------------------------------------------

struct Side {
  // The operand as typed, used in messages and as a saved scan's file name.
  std::string given;
  ScanTree tree;
  // Stays empty for an @DAY side until the second pass in diff finds its entry.
  std::string root;
  std::string source;  // "history", "saved" or "folder"
  // Set for a number operand, and for an @DAY operand once resolved; the side's tree is then
  // loaded from the history.
  std::optional<HistoryEntry> entry;
  // The day's start in seconds, set only for @DAY operands.
  std::optional<std::int64_t> before;  // for "@DATE": the day, until the root is known
};

// History sides show their number and start time, saved ones their file, and folders "scanned
// now".
std::string describe(const Side& side) {
  if (side.entry)
    return "scan " + std::to_string(side.entry->id) + ", " + localTime(side.entry->circumstances.startTime);
  if (side.source == "saved") return "saved scan " + side.given;
  return "scanned now";
}

// The magnitude is taken in unsigned arithmetic so that negating the most negative value does not
// overflow. When the formatted text starts with spaces, the sign takes the place of the last of
// them to keep the width, so "  5.0" becomes " +5.0". An unpadded text gets the sign in front.
std::string signedSize(std::int64_t change, SizeStyle style, bool plain) {
  const std::uint64_t magnitude =
      change < 0 ? 0 - static_cast<std::uint64_t>(change) : static_cast<std::uint64_t>(change);
  std::string text = formatSize(static_cast<std::int64_t>(magnitude), style, plain);
  const std::size_t first = text.find_first_not_of(' ');
  const char sign = change < 0 ? '-' : '+';
  if (first == std::string::npos || first == 0) return std::string(1, sign) + text;
  text[first - 1] = sign;
  return text;
}

// Pads by terminal columns, not bytes, and never cuts a wider text.
std::string padLeft(std::string text, std::size_t width) {
  const auto columns = static_cast<std::size_t>(OstrelCore::TerminalText::width(text));
  if (columns < width) text.insert(0, width - columns, ' ');
  return text;
}

// Removes leading spaces only; an all-space text becomes empty, because find_first_not_of gives
// npos.
std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// A size out of its column: "0.0   B" keeps its unit aligned in a table, but
// reads as "0.0 B" in a sentence.
std::string inText(const std::string& text) {
  // After trimming, each run of spaces shrinks to one: "0.0   B" gives "0.0 B".
  std::string out;
  for (const char c : trimmed(text)) {
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

std::string diffText(const Side& old, const Side& now, const OstrelCore::ScanDifference& d, SizeStyle style,
                     bool plain) {
  std::string out;
  // Shows one root when both sides scanned the same folder, and "old -> new" otherwise.
  const std::string root =
      old.root == now.root ? escape(now.root) : escape(old.root) + " -> " + escape(now.root);
  out += root + ": " + inText(formatSize(d.before, style, plain)) + " -> " +
         inText(formatSize(d.after, style, plain)) + " (" +
         inText(signedSize(d.after - d.before, style, plain)) + "), " + formatFiles(d.filesBefore, style) +
         " -> " + formatFiles(d.filesAfter, style) + "\n";
  out += "  old: " + escape(describe(old)) + "\n";
  out += "  new: " + escape(describe(now)) + "\n";
  // When either side kept only folders, files were not compared, and the header says so.
  if (!d.filesCompared) out += "  (folders only: a side holds no files)\n";
  if (d.changes.empty()) return out + "\nno changes\n";
  std::vector<std::array<std::string, 3>> rows;
  // 6 is the width of "before" and "change", so no column gets narrower than its heading; each
  // cell can widen every column to the widest cell.
  std::size_t width = 6;
  for (const OstrelCore::SizeChange& c : d.changes) {
    // A side without the entry shows "-": a new entry has no before, and a removed one no after.
    rows.push_back({c.before ? formatSize(*c.before, style, plain) : "-",
                    c.after ? formatSize(*c.after, style, plain) : "-", signedSize(c.change, style, plain)});
    for (const std::string& cell : rows.back())
      width = std::max(width, static_cast<std::size_t>(OstrelCore::TerminalText::width(cell)));
  }
  out += "\n" + padLeft("before", width) + "  " + padLeft("after", width) + "  " + padLeft("change", width) +
         "  path\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OstrelCore::SizeChange& c = d.changes[i];
    out += padLeft(rows[i][0], width) + "  " + padLeft(rows[i][1], width) + "  " +
           padLeft(rows[i][2], width) + "  " + escape(c.path) + (c.isFolder ? "/" : "") +
           (c.isNew()       ? "  [new]"
            : c.isRemoved() ? "  [removed]"
                            : "") +
           "\n";
  }
  // changedEntries counts every change, while changes holds at most --top of them, so the
  // difference is reported.
  if (d.changedEntries > d.changes.size()) {
    out += "(" + std::to_string(d.changedEntries - d.changes.size()) +
           " smaller changes left out; --top 0 lists all)\n";
  }
  return out;
}

// id and started are written only for history sides and file only for saved ones, so a folder
// scanned now gets source, root, size and files.
void sideJSON(OstrelCore::JSONWriter& w, const Side& side, std::int64_t size, std::int64_t files) {
  w.beginObject();
  w.key("source");
  w.string(side.source);
  if (side.entry) {
    w.key("id");
    w.integer(side.entry->id);
    w.key("started");
    w.integer(side.entry->circumstances.startTime);
  }
  if (side.source == "saved") {
    w.key("file");
    w.string(side.given);
  }
  w.key("root");
  w.string(side.root);
  w.key("size");
  w.integer(size);
  w.key("files");
  w.integer(files);
  w.endObject();
}

// Sizes are always in bytes, whatever -B says; "sizes" names the kind of size compared.
std::string diffJSON(const Side& old, const Side& now, const OstrelCore::ScanDifference& d, bool apparent) {
  OstrelCore::JSONWriter w(OstrelCore::JSONWriter::Style::pretty);
  w.beginObject();
  w.key("old");
  sideJSON(w, old, d.before, d.filesBefore);
  w.key("new");
  sideJSON(w, now, d.after, d.filesAfter);
  w.key("sizes");
  w.string(apparent ? "apparent" : "disk");
  w.key("change");
  w.integer(d.after - d.before);
  w.key("filesCompared");
  w.boolean(d.filesCompared);
  w.key("changedEntries");
  w.integer(static_cast<std::int64_t>(d.changedEntries));
  w.key("entries");
  w.beginArray();
  for (const OstrelCore::SizeChange& c : d.changes) {
    w.beginObject();
    w.key("path");
    w.string(c.path);
    w.key("kind");
    w.string(c.isFolder ? "folder" : "file");
    w.key("status");
    // An entry that is neither new nor removed is "grown" when its change is positive and "shrunk"
    // otherwise.
    w.string(c.isNew() ? "new" : c.isRemoved() ? "removed" : c.change > 0 ? "grown" : "shrunk");
    if (c.before) {
      w.key("before");
      w.integer(*c.before);
    }
    if (c.after) {
      w.key("after");
      w.integer(*c.after);
    }
    w.key("change");
    w.integer(c.change);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.text() + "\n";
}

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

int diff(const std::vector<std::string>& args, const OstrelCore::ScanCancellationToken& token, int outFd) {
  // Long-only options get codes from 1000 up, above every character getopt returns for a short
  // option.
  enum : int { kJSON = 1000, kTop, kApparent, kHistory, kHelp };
  const option longOptions[] = {
      {"json", no_argument, nullptr, kJSON},          {"bytes", no_argument, nullptr, 'B'},
      {"top", required_argument, nullptr, kTop},      {"apparent-size", no_argument, nullptr, kApparent},
      {"one-file-system", no_argument, nullptr, 'x'}, {"history", required_argument, nullptr, kHistory},
      {"help", no_argument, nullptr, kHelp},          {nullptr, 0, nullptr, 0}};
  Arguments arguments("ostrel diff", args);
  bool json = false;
  bool apparent = false;
  bool oneFileSystem = false;
  bool plainBytes = false;
  std::size_t top = 20;
  std::optional<std::string> historyFile;
  for (;;) {
    // The leading ':' makes getopt return ':' for a missing value and '?' for an unknown option;
    // problem() words both.
    const int c = ::getopt_long(arguments.count(), arguments.argv(), ":xBh", longOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case kJSON:
        json = true;
        break;
      case kTop:
        if (!isNumber(optarg)) throw usage("--top takes a number, not " + std::string(optarg));
        // A --top of 0 is passed on as the limit, which the help text describes as listing all
        // changes.
        top = static_cast<std::size_t>(std::stoll(optarg));
        break;
      case kApparent:
        apparent = true;
        break;
      case 'x':
        oneFileSystem = true;
        break;
      case 'B':
        plainBytes = true;
        break;
      case kHistory:
        historyFile = optarg;
        break;
      case 'h':
      case kHelp:
        writeOut(outFd, kDiffHelp);
        return kExitSuccess;
      default:
        throw usage(arguments.problem(c));
    }
  }
  const std::vector<std::string> operands = arguments.operands();
  if (operands.size() != 2) {
    throw usage("diff compares two scans (OLD NEW), not " + std::to_string(operands.size()));
  }
  // Standard input can be read only once.
  if (operands[0] == "-" && operands[1] == "-") throw usage("only one side can be standard input");

  // Folders scanned now keep their files so that files can be compared, and they cross mount
  // points unless -x is given.
  const OstrelCore::DirectoryScanner engine(OstrelCore::ScanOptions{
      .crossMountPoints = !oneFileSystem, .includeCloudStorage = false, .keepFiles = true});
  std::optional<ScanHistory> history;
  // The history is opened on first use only, so comparing two folders or two saved scans never
  // touches it.
  auto store = [&]() -> ScanHistory& {
    if (!history) history.emplace(OstrelCommon::historyPath(historyFile));
    return *history;
  };
  std::array<Side, 2> sides;
  for (std::size_t i = 0; i < 2; ++i) {
    Side& side = sides[i];
    const std::string& given = operands[i];
    side.given = given;
    // The order of these tests matters. @ comes first, then a number, so a folder named by digits
    // must be written ./12. Next is an existing folder other than "-", and anything else, "-"
    // included, is read as a saved scan.
    if (given.starts_with("@")) {
      side.before = dayStart(given);
      if (!side.before) throw usage("not a day: " + given + " (write @YYYY-MM-DD)");
      side.source = "history";
    } else if (isNumber(given)) {
      side.source = "history";
      // std::stoll cannot overflow here because isNumber limits the digits; a number the history
      // does not hold is bad input.
      side.entry = store().entry(std::stoll(given));
      if (!side.entry) throw Failure{"history " + store().path() + " holds no scan " + given, kExitBadInput};
    } else if (given != "-" && OstrelCommon::isExistingDirectory(OstrelCommon::expandTilde(given))) {
      side.source = "folder";
      side.tree = scanNow(given, engine, token);
    } else {
      side.source = "saved";
      side.tree = OstrelCommon::loadSavedScan(given);
    }
    // @DAY sides are left without a root here, because they need the other side's root first.
    if (!side.before) side.root = side.entry ? side.entry->root : side.tree.root.url().path();
  }
  // For "@DAY DIR", the @ side looks up DIR's root. With two @ sides, the first uses the current
  // folder, and the second uses the root that the first side's entry gave.
  for (std::size_t i = 0; i < 2; ++i) {
    Side& side = sides[i];
    if (!side.before) continue;
    const Side& other = sides[1 - i];
    std::string root = other.root;
    if (root.empty()) {
      const std::optional<std::string> here = OstrelCommon::absolutePath(".");
      if (!here) throw Failure{"cannot find the current folder", kExitBadInput};
      root = *here;
    }
    // Finds the latest scan of root recorded before the day's start.
    side.entry = store().latestBefore(root, *side.before);
    if (!side.entry) {
      throw Failure{
          "history " + store().path() + " holds no scan of " + root + " before " + side.given.substr(1),
          kExitBadInput};
    }
    side.root = side.entry->root;
  }
  // Scans of the history load side by side, each through its own connection.
  {
    // Every side with an entry got it through store(), so the history is already open before the
    // threads start, and they only read its path. Each thread stores its own exception; after both
    // threads are joined, the first side's error is rethrown before the second's.
    std::array<std::exception_ptr, 2> errors;
    std::vector<std::thread> loaders;
    for (std::size_t i = 0; i < 2; ++i) {
      if (!sides[i].entry) continue;
      loaders.emplace_back([&, i] {
        try {
          sides[i].tree = ScanHistory(store().path()).load(sides[i].entry->id);
        } catch (...) {
          errors[i] = std::current_exception();
        }
      });
    }
    for (std::thread& loader : loaders) loader.join();
    for (const std::exception_ptr& error : errors) {
      if (error) std::rethrow_exception(error);
    }
  }

  // limit is the --top value, and apparentSizes picks the kind of size compared.
  const OstrelCore::ScanDifference difference =
      OstrelCore::compareScans(sides[0].tree, sides[1].tree, {.apparentSizes = apparent, .limit = top});
  // Units follow the locale, by the same rule the browser uses.
  const SizeStyle style =
      sizeStyleFor(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  writeOut(outFd, json ? diffJSON(sides[0], sides[1], difference, apparent)
                       : diffText(sides[0], sides[1], difference, style, plainBytes));
  return kExitSuccess;
}

// --- history ------------------------------------------------------------------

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

int historyCommand(const std::vector<std::string>& args, int outFd) {
  enum : int { kSizes = 1000, kForget, kOlderThan, kHistory, kHelp };
  const option longOptions[] = {{"sizes", required_argument, nullptr, kSizes},
                                {"forget", required_argument, nullptr, kForget},
                                {"older-than", required_argument, nullptr, kOlderThan},
                                {"history", required_argument, nullptr, kHistory},
                                {"help", no_argument, nullptr, kHelp},
                                {nullptr, 0, nullptr, 0}};
  Arguments arguments("ostrel history", args);
  std::optional<std::string> sizesOf;
  std::vector<std::int64_t> forget;
  std::optional<std::int64_t> olderThanDays;
  std::optional<std::string> historyFile;
  for (;;) {
    const int c = ::getopt_long(arguments.count(), arguments.argv(), ":h", longOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case kSizes:
        sizesOf = optarg;
        break;
      case kForget:
        if (!isNumber(optarg)) throw usage("--forget takes a scan number, not " + std::string(optarg));
        forget.push_back(std::stoll(optarg));
        break;
      case kOlderThan:
        if (!isNumber(optarg)) throw usage("--older-than takes days, not " + std::string(optarg));
        olderThanDays = std::stoll(optarg);
        break;
      case kHistory:
        historyFile = optarg;
        break;
      case 'h':
      case kHelp:
        writeOut(outFd, kHistoryHelp);
        return kExitSuccess;
      default:
        throw usage(arguments.problem(c));
    }
  }
  const std::vector<std::string> operands = arguments.operands();
  // At most one folder operand, which limits the listing to that folder.
  if (operands.size() > 1) throw usage("one folder at most, not " + std::to_string(operands.size()));
  // --sizes, --forget and --older-than are each an action. Only one action may be given, and none
  // together with a folder operand: --sizes DIR plus a folder to list is refused.
  const int actions = (sizesOf ? 1 : 0) + (!forget.empty() ? 1 : 0) + (olderThanDays ? 1 : 0);
  if (actions > 1 || (actions == 1 && !operands.empty())) {
    throw usage("--sizes, --forget, --older-than and a folder to list go one at a time");
  }
  // Expands ~ and makes the path absolute; a failure here means the current folder could not be
  // found.
  auto absolute = [](const std::string& given) {
    const std::string expanded = OstrelCommon::expandTilde(given);
    const std::optional<std::string> path = OstrelCommon::absolutePath(expanded);
    if (!path) throw Failure{"cannot find the current folder", kExitBadInput};
    return *path;
  };
  ScanHistory history = openHistory(historyFile);
  const SizeStyle style =
      sizeStyleFor(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  std::string out;
  if (!forget.empty()) {
    // Ids are forgotten in the order given. An unknown id throws, so nothing is printed, though
    // the ids before it are already forgotten.
    for (const std::int64_t id : forget) {
      if (!history.forget(id))
        throw Failure{"history " + history.path() + " holds no scan " + std::to_string(id), kExitBadInput};
      out += "forgot scan " + std::to_string(id) + "\n";
    }
  } else if (olderThanDays) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The cutoff is the current time minus DAYS × 86400 seconds; 0 days passes the current time
    // itself.
    const std::int64_t count = history.forgetBefore(now - *olderThanDays * 86400);
    // Says "scan" for exactly one and "scans" otherwise.
    out += "forgot " + std::to_string(count) + (count == 1 ? " scan\n" : " scans\n");
  } else if (sizesOf) {
    const std::string path = absolute(*sizesOf);
    const std::vector<OstrelCore::FolderInScan> sizes = history.folderOverTime(path);
    if (sizes.empty()) {
      out += "no recorded scan holds " + escape(path) + "\n";
    } else {
      out += "    scan  started                 size        files\n";
      for (const OstrelCore::FolderInScan& s : sizes) {
        out += padLeft(std::to_string(s.scan), 8) + "  " + localTime(s.startTime) + "  " +
               padLeft(formatSize(s.size, style, false), 11) + "  " +
               padLeft(formatCount(s.files, style), 11) + "\n";
      }
    }
  } else {
    const std::vector<HistoryEntry> entries =
        operands.empty() ? history.entries() : history.entries(absolute(operands.front()));
    if (entries.empty()) {
      out += "no recorded scans\n";
    } else {
      out += "    scan  started           duration         size        files  folder\n";
      for (const HistoryEntry& e : entries) {
        char seconds[32];
        // Milliseconds are shown as seconds with two decimals: 1234 gives "1.23 s".
        std::snprintf(seconds, sizeof seconds, "%.2f s",
                      static_cast<double>(e.circumstances.durationMilliseconds) / 1000);
        out += padLeft(std::to_string(e.id), 8) + "  " + localTime(e.circumstances.startTime) + "  " +
               padLeft(seconds, 8) + "  " + padLeft(formatSize(e.size, style, false), 11) + "  " +
               padLeft(formatCount(e.files, style), 11) + "  " + escape(e.root) +
               (e.filesKept ? "" : "  (folders only)") + "\n";
      }
    }
  }
  writeOut(outFd, out);
  return kExitSuccess;
}

// Runs a command, turning what ends it into a message and a status.
template <typename Body>
int guarded(int errFd, Body body) {
  try {
    return body();
  } catch (const Failure& f) {
    OstrelCommon::writeLine(errFd, escape(f.message));
    return f.status;
  } catch (const HistoryError& e) {
    OstrelCommon::writeLine(errFd, escape(e.what()));
    return kExitBadInput;
  } catch (const OstrelCommon::InputError& e) {
    OstrelCommon::writeLine(errFd, escape(e.what()));
    return kExitBadInput;
  } catch (const OstrelCommon::OutputError& e) {
    OstrelCommon::writeLine(errFd, escape(e.what()));
    return kExitCannotWrite;
  }
}

}  // namespace

int runDiffCommand(const std::vector<std::string>& args, const OstrelCore::ScanCancellationToken& token,
                   int outFd, int errFd) {
  return guarded(errFd, [&] { return diff(args, token, outFd); });
}

int runHistoryCommand(const std::vector<std::string>& args, int outFd, int errFd) {
  return guarded(errFd, [&] { return historyCommand(args, outFd); });
}

// Accepts the same operand forms as a diff side, except that @DAY looks for the latest scan of
// root, the folder being shown. status receives guarded's result, and a scan is returned only when
// that result is kExitSuccess.
std::optional<ScanTree> loadOlderScan(const Options& options, const std::string& root,
                                      const OstrelCore::ScanEngine& engine,
                                      const OstrelCore::ScanCancellationToken& token, int errFd,
                                      int& status) {
  std::optional<ScanTree> older;
  status = guarded(errFd, [&] {
    const std::string& given = *options.diffBase;
    if (given.starts_with("@")) {
      const std::optional<std::int64_t> before = dayStart(given);
      if (!before) throw usage("not a day: " + given + " (write @YYYY-MM-DD)");
      ScanHistory history = openHistory(options.historyFile);
      const std::optional<HistoryEntry> entry = history.latestBefore(root, *before);
      if (!entry) {
        throw Failure{
            "history " + history.path() + " holds no scan of " + root + " before " + given.substr(1),
            kExitBadInput};
      }
      older = history.load(entry->id);
    } else if (isNumber(given)) {
      ScanHistory history = openHistory(options.historyFile);
      // Checked first, so that an unknown number is reported with the history's path.
      if (!history.entry(std::stoll(given))) {
        throw Failure{"history " + history.path() + " holds no scan " + given, kExitBadInput};
      }
      older = history.load(std::stoll(given));
    } else if (given != "-" && OstrelCommon::isExistingDirectory(OstrelCommon::expandTilde(given))) {
      older = scanNow(given, engine, token);
    } else {
      older = OstrelCommon::loadSavedScan(given);
    }
    return kExitSuccess;
  });
  return status == kExitSuccess ? std::move(older) : std::nullopt;
}

// Unlike the other entries, this one is not guarded, so history errors reach the caller.
std::int64_t recordScan(const Options& options, const ScanTree& tree,
                        const OstrelCore::ScanOptions& scanOptions,
                        std::chrono::system_clock::time_point start,
                        std::chrono::steady_clock::duration took) {
  ScanHistory history = openHistory(options.historyFile);
  return history.record(tree, OstrelCommon::circumstancesOf(scanOptions, start, took));
}

int runRecordWithoutScreen(const Options& options, const OstrelCore::ScanEngine& engine,
                           const OstrelCore::ScanOptions& scanOptions,
                           const OstrelCore::ScanCancellationToken& token, int outFd, int errFd) {
  return guarded(errFd, [&] {
    // The history file is resolved before the scan and named in the final line.
    const std::string file = OstrelCommon::historyPath(options.historyFile);
    // The wall-clock start is stored in the record, while the steady clock measures the duration,
    // so clock changes during the scan do not skew it.
    const auto start = std::chrono::system_clock::now();
    const auto began = std::chrono::steady_clock::now();
    const ScanTree tree = scanNow(options.path, engine, token);
    const auto took = std::chrono::steady_clock::now() - began;
    std::int64_t id = 0;
    try {
      ScanHistory history(file);
      id = history.record(tree, OstrelCommon::circumstancesOf(scanOptions, start, took));
    } catch (const HistoryError& e) {
      throw Failure{e.what(), kExitCannotWrite};
    }
    writeOut(outFd, "recorded scan " + std::to_string(id) + " of " + escape(tree.root.url().path()) + " in " +
                        escape(file) + "\n");
    return kExitSuccess;
  });
}

}  // namespace Ostrel
