/*
 * Parses the program's arguments with OptionParser into Options. parseCommandLine hands each
 * returned option code to take, which fills one field and fails at once on a bad value;
 * checkTogether then checks combinations and operands once every option has been seen. Reading the
 * -X files is left to withPatternFilesRead. takesValue answers from the same option tables the
 * parser uses. Command-line failures go through fail, which throws BadCommandLine carrying
 * kUsageLine; unreadable pattern files throw InputError.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "InputFile.h"
#include "OstrelCore/Version.h"
#include "WholeNumber.h"
#include "commands/OptionParser.h"

namespace Ostrel {
namespace {

// Codes of options with no short letter start at 1000, above any character a short option returns,
// so take can switch on both kinds in one place.
enum LongOnly : int {
  kApparentSize = 1000,
  kExclude,
  kHelp,
  kVersion,
  kRecord,
  kHistory,
  kDiff,
  kIgnoreConfig,
  kMinAge,
  kMaxAge,
  kMinSize,
  kType
};

// A colon after a letter marks an option that needs a value (X, o, f); x, r, h and v are flags.
constexpr const char* kShortOptions = "xrX:o:f:hv";

// --no-delete and --read-only both return 'r'. The all-null entry ends the table, and takesValue
// stops on it.
const option kLongOptions[] = {
    {"one-file-system", no_argument, nullptr, 'x'},
    {"no-delete", no_argument, nullptr, 'r'},
    {"read-only", no_argument, nullptr, 'r'},
    {"exclude", required_argument, nullptr, kExclude},
    {"exclude-from", required_argument, nullptr, 'X'},
    {"apparent-size", no_argument, nullptr, kApparentSize},
    {"record", no_argument, nullptr, kRecord},
    {"history", required_argument, nullptr, kHistory},
    {"diff", required_argument, nullptr, kDiff},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"ignore-config", no_argument, nullptr, kIgnoreConfig},
    {"min-age", required_argument, nullptr, kMinAge},
    {"max-age", required_argument, nullptr, kMaxAge},
    {"min-size", required_argument, nullptr, kMinSize},
    {"type", required_argument, nullptr, kType},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] void fail(const std::string& problem) { throw BadCommandLine(problem, kUsageLine); }

// What is wrong with the option that the parser returned ':' or '?' for.
[[noreturn]] void failAt(const OptionParser& parser, int returned) {
  // A missing value for -o or -f gets a message that points to "-". For example, -o as the last
  // argument gives "-o needs a file ("-" for standard output)".
  if (returned == ':' && (optopt == 'o' || optopt == 'f')) {
    fail(std::string("-") + static_cast<char>(optopt) + " needs a file (\"-\" for standard " +
         (optopt == 'o' ? "output" : "input") + ")");
  }
  // A value attached to a flag gets a message naming the option; every other problem uses the
  // parser's wording.
  if (returned == '?' && parser.valueGivenToFlag())
    fail("option " + parser.offendingOption() + " takes no value");
  fail(parser.problem(returned));
}

// The value of --min-age or --max-age.
std::int64_t daysOf(const char* option) {
  const std::string given = OptionParser::value();
  // Anything wholeNumber rejects fails, and the message shows the value through notAWholeNumber.
  const std::optional<std::int64_t> days = OstrelCommon::wholeNumber(given);
  if (!days)
    fail(std::string(option) + " takes a number of days, not " + OstrelCommon::notAWholeNumber(given));
  return *days;
}

// Takes an option that restricts the list of largest files.
void takeRestriction(int c, FileRestriction& restriction) {
  switch (c) {
    case kMinAge:
      restriction.minAgeDays = daysOf("--min-age");
      break;
    case kMaxAge:
      restriction.maxAgeDays = daysOf("--max-age");
      break;
    case kMinSize:
      // parseSize returns empty for a value that is no size. The value is read again for the
      // message, and an empty one is shown as "" so the message does not end blank.
      restriction.minSize = parseSize(OptionParser::value());
      if (!restriction.minSize) {
        const std::string given = OptionParser::value();
        fail(
            "--min-size takes a size: a whole number of bytes below 8 EiB, optionally with K, M, G, T, KiB, "
            "MiB, GiB or TiB, not " +
            (given.empty() ? std::string("\"\"") : given));
      }
      break;
    case kType: {
      // Extensions from repeated --type options accumulate in order rather than replacing one
      // another.
      const std::optional<std::vector<std::string>> types = parseTypes(OptionParser::value());
      if (!types) fail("--type takes extensions separated by commas, not \"" + OptionParser::value() + "\"");
      restriction.types.insert(restriction.types.end(), types->begin(), types->end());
      break;
    }
    default:
      break;
  }
}

// Takes the option `c` with its value into `options`.
void take(int c, Options& options) {
  switch (c) {
    case 'x':
      options.oneFileSystem = true;
      break;
    case 'r':
      options.readOnly = true;
      break;
    case 'X':
      // Only the file name is kept here; its patterns are read later by withPatternFilesRead.
      options.excludeFromFiles.push_back(OptionParser::value());
      break;
    case 'o':
    case 'f': {
      // The slot refers to the matching field, so a second -o or a second -f fails instead of
      // overwriting the first.
      std::optional<std::string>& slot = c == 'o' ? options.exportFile : options.savedScan;
      if (slot) fail(std::string("-") + static_cast<char>(c) + " given twice");
      slot = OptionParser::value();
      break;
    }
    case kExclude:
      options.excludePatterns.push_back(OptionParser::value());
      break;
    case kApparentSize:
      options.apparentSize = true;
      break;
    case kRecord:
      options.record = true;
      break;
    case kHistory:
      // When given twice, the last --history wins.
      options.historyFile = OptionParser::value();
      break;
    case kDiff:
      options.diffBase = OptionParser::value();
      // Digits name a scan of the history, by a number that has to fit.
      if (OstrelCommon::isDigits(*options.diffBase) && !OstrelCommon::wholeNumber(*options.diffBase)) {
        fail("not a scan number: " + OstrelCommon::notAWholeNumber(*options.diffBase));
      }
      break;
    case kIgnoreConfig:
      options.ignoreConfig = true;
      break;
    case kMinAge:
    case kMaxAge:
    case kMinSize:
    case kType:
      takeRestriction(c, options.largest);
      break;
    case 'h':
    case kHelp:
      options.help = true;
      break;
    case 'v':
    case kVersion:
      options.version = true;
      break;
    default:
      break;
  }
}

// The options that go one at a time, and -f without a folder.
void checkTogether(const Options& options, const std::vector<std::string>& operands) {
  // Runs after all options are taken, so their order on the command line does not matter. Example:
  // --min-age 30 --max-age 7 fails since 30 > 7; equal values pass.
  if (operands.size() > 1) fail("one folder at most, not " + std::to_string(operands.size()));
  if (options.savedScan && !operands.empty()) fail("-f reads a saved scan: there is no folder to scan");
  if (options.savedScan && options.record) fail("--record keeps a scan made now, not a saved one");
  if (options.exportFile && options.record) fail("--record and -o go one at a time");
  if (options.diffBase && options.exportFile) fail("--diff browses: it goes without -o");
  const FileRestriction& largest = options.largest;
  if (largest.minAgeDays && largest.maxAgeDays && *largest.minAgeDays > *largest.maxAgeDays) {
    fail("--min-age " + std::to_string(*largest.minAgeDays) + " is more than --max-age " +
         std::to_string(*largest.maxAgeDays) + ": no file is both");
  }
}

}  // namespace

Options parseCommandLine(const std::vector<std::string>& args) {
  OptionParser parser("ostrel", args, kShortOptions, kLongOptions);
  Options options;
  // next returns -1 once the options end. ':' and '?' mark a bad option and end the run through
  // failAt.
  for (int c; (c = parser.next()) != -1;) {
    if (c == ':' || c == '?') failAt(parser, c);
    take(c, options);
  }
  const std::vector<std::string> operands = parser.operands();
  checkTogether(options, operands);
  // Without an operand, path keeps its default ".".
  if (!operands.empty()) options.path = operands.front();
  return options;
}

// A long name must match a table entry exactly, so "--exclude=x" gives false. A short name must be
// exactly two characters: "-X" finds X at index 2 with ':' at 3 and gives true; "-x" is followed
// by 'r' and gives false; v, the last letter, has nothing after it.
bool takesValue(std::string_view name) {
  if (name.starts_with("--")) {
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
      if (name.substr(2) == o->name) return o->has_arg == required_argument;
    }
    return false;
  }
  const std::string_view letters = kShortOptions;
  const std::size_t at = name.size() == 2 ? letters.find(name[1]) : std::string_view::npos;
  return at != std::string_view::npos && at + 1 < letters.size() && letters[at + 1] == ':';
}

std::vector<std::string> readPatternFile(const std::string& path) {
  // Opened in binary, so a carriage return before the newline stays in the line, and the loop
  // strips it.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw OstrelCommon::InputError("cannot read " + path + ": " + std::strerror(errno));
  std::vector<std::string> patterns;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) patterns.push_back(line);
  }
  // bad() separates a read error from the end of the file, which sets only eof and fail.
  if (in.bad()) throw OstrelCommon::InputError("cannot read " + path + ": " + std::strerror(errno));
  return patterns;
}

Options withPatternFilesRead(Options options) {
  // Patterns from the files go after every --exclude pattern, file by file, whatever their order
  // on the command line.
  for (const std::string& file : options.excludeFromFiles) {
    const std::vector<std::string> patterns = readPatternFile(file);
    options.excludePatterns.insert(options.excludePatterns.end(), patterns.begin(), patterns.end());
  }
  return options;
}

std::string helpText() {
  return R"(Usage: ostrel [OPTION]... [DIR]
       ostrel -f FILE [OPTION]...
       ostrel diff [OPTION]... OLD NEW
       ostrel history [OPTION]... [DIR]
Scans DIR (default: the current folder) and shows where its space goes, in a
full-screen browser. Press ? in the browser for its keys. "ostrel diff
--help" and "ostrel history --help" tell about those commands; a folder
named "diff" or "history" is browsed as "./diff".

Options:
  -f FILE                browse a saved scan instead: an export of ncdu, gdu
                         or ostrel, or a tree from ostrel-scan --tree-json
                         ("-": standard input); nothing can be deleted
  -o FILE                scan, keeping files, and write the export that ncdu
                         and gdu read to FILE instead of browsing ("-":
                         standard output); with -f, convert the saved scan
  -x, --one-file-system  stay on the file system of DIR
      --exclude PATTERN  leave out entries that match PATTERN (a shell glob;
                         without a "/" it matches names, with one paths or
                         their ends); may be given several times
  -X, --exclude-from FILE
                         leave out entries that match any pattern in FILE,
                         one a line
      --record           keep the scan in the history when it is done (without
                         a terminal: scan, keep it and print its number)
      --diff OLD         show each entry's change since OLD, an older scan: a
                         number of the history, @YYYY-MM-DD (the latest scan
                         of DIR before that day), a saved scan or a folder
      --history FILE     the history's file (default:
                         $XDG_STATE_HOME/ostrel/history.sqlite, or
                         ~/.local/state/ostrel/history.sqlite)
  -r, --no-delete        browse only: no deleting, no trash
      --read-only        the same as --no-delete
      --apparent-size    show apparent sizes (file lengths), not disk usage
      --ignore-config    leave the settings file unread (below)
      --min-age DAYS     list among the largest files (key F) only those
                         modified at least DAYS days ago
      --max-age DAYS     ... only those modified at most DAYS days ago
      --min-size SIZE    ... only those of at least SIZE (in the size shown):
                         bytes, or with K, M, G, T (1024 powers), KiB, MiB,
                         GiB or TiB ("100M")
      --type EXT,...     ... only those whose name ends in one of these
                         extensions (without the dot, any case: "iso,mkv")
  -h, --help             show this help and exit
  -v, --version          show the version and exit

Sizes are written in binary units (1 KiB = 1024 bytes) with one decimal, or
as Russian units ("1,5 КБ") when LC_ALL, LC_MESSAGES or LANG starts with
"ru"; the key B switches to exact bytes. Names are shown escaped where they
hold control characters, invalid UTF-8 or bidirectional overrides ("\n",
"\xFF", "\u202E"; a backslash itself as "\\").

Default options may be kept in $XDG_CONFIG_HOME/ostrel/config (or
~/.config/ostrel/config), one a line as on the command line ("--exclude
*.o", "-x"); lines starting with "#" are comments. Options given on the
command line win over the file's.

Exit status: 0 done, 1 bad command line, not a folder, a saved scan or
history that cannot be read or not a terminal, 2 scan cancelled, 3 scan
failed, 4 the export or the history could not be written.
)";
}

OstrelCore::ScanOptions scanOptionsOf(const Options& options) {
  // Files are kept and every inode is counted in every mode. Only -x changes mount crossing, and
  // cloud storage is not included.
  return OstrelCore::ScanOptions{.crossMountPoints = !options.oneFileSystem,
                                 .includeCloudStorage = false,
                                 .keepFiles = true,
                                 .countEveryInode = true,
                                 .excludePatterns = options.excludePatterns};
}

// Ends in a newline, like the help text.
std::string versionText() { return "ostrel " + std::string(OstrelCore::version) + "\n"; }

}  // namespace Ostrel
