#include "CommandLine.h"

#include <getopt.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "OstrelCore/Version.h"

namespace Ostrel {
namespace {

enum LongOnly : int { kApparentSize = 1000, kExclude, kHelp, kVersion, kRecord, kHistory, kDiff };

const option kLongOptions[] = {
    {"one-file-system", no_argument, nullptr, 'x'},    {"no-delete", no_argument, nullptr, 'r'},
    {"read-only", no_argument, nullptr, 'r'},          {"exclude", required_argument, nullptr, kExclude},
    {"exclude-from", required_argument, nullptr, 'X'}, {"apparent-size", no_argument, nullptr, kApparentSize},
    {"record", no_argument, nullptr, kRecord},         {"history", required_argument, nullptr, kHistory},
    {"diff", required_argument, nullptr, kDiff},       {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},       {nullptr, 0, nullptr, 0},
};

// The option getopt stopped at: a long one as typed (without its value), a
// short one by its letter.
std::string offendingOption(int shortOption, std::string_view typed) {
  if (typed.starts_with("--")) return std::string(typed.substr(0, typed.find('=')));
  return std::string("-") + static_cast<char>(shortOption);
}

bool takesNoValue(std::string_view name) {
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && name == std::string("--") + o.name) return o.has_arg == no_argument;
  }
  return false;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.emplace_back("ostrel");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  // getopt keeps its state in globals: 0 starts it afresh. It moves operands
  // after the options, so "DIR -x" works; ":" reports a missing value apart.
  optind = 0;
  opterr = 0;
  Options options;
  std::vector<std::string> operands;
  // The argument getopt has just passed (its index is never 0 there).
  auto previous = [&] { return std::string_view(argv[static_cast<std::size_t>(optind - 1)]); };
  for (;;) {
    int index = -1;
    const int c =
        ::getopt_long(static_cast<int>(storage.size()), argv.data(), ":xrX:o:f:hv", kLongOptions, &index);
    if (c == -1) break;
    switch (c) {
      case 'x':
        options.oneFileSystem = true;
        break;
      case 'r':
        options.readOnly = true;
        break;
      case 'X':
        options.excludeFromFiles.emplace_back(optarg);
        break;
      case 'o':
      case 'f': {
        std::optional<std::string>& slot = c == 'o' ? options.exportFile : options.savedScan;
        if (slot) return {std::nullopt, std::string("-") + static_cast<char>(c) + " given twice"};
        slot = optarg;
        break;
      }
      case kExclude:
        options.excludePatterns.emplace_back(optarg);
        break;
      case kApparentSize:
        options.apparentSize = true;
        break;
      case kRecord:
        options.record = true;
        break;
      case kHistory:
        options.historyFile = optarg;
        break;
      case kDiff:
        options.diffBase = optarg;
        break;
      case 'h':
      case kHelp:
        options.help = true;
        break;
      case 'v':
      case kVersion:
        options.version = true;
        break;
      case ':':
        if (optopt == 'o' || optopt == 'f') {
          return {std::nullopt, std::string("-") + static_cast<char>(optopt) + " needs a file (\"-\" for standard " +
                                    (optopt == 'o' ? "output" : "input") + ")"};
        }
        return {std::nullopt, "option " + offendingOption(optopt, previous()) + " needs a value"};
      default: {
        const std::string_view typed = previous();
        const std::string name = offendingOption(optopt, typed);
        if (typed.find('=') != std::string_view::npos && takesNoValue(name)) {
          return {std::nullopt, "option " + name + " takes no value"};
        }
        return {std::nullopt, "unknown option " + name};
      }
    }
  }
  for (auto i = static_cast<std::size_t>(optind); i < storage.size(); ++i) operands.emplace_back(argv[i]);
  if (operands.size() > 1)
    return {std::nullopt, "one folder at most, not " + std::to_string(operands.size())};
  if (options.savedScan && !operands.empty()) {
    return {std::nullopt, "-f reads a saved scan: there is no folder to scan"};
  }
  if (options.savedScan && options.record) {
    return {std::nullopt, "--record keeps a scan made now, not a saved one"};
  }
  if (options.exportFile && options.record) return {std::nullopt, "--record and -o go one at a time"};
  if (options.diffBase && options.exportFile) return {std::nullopt, "--diff browses: it goes without -o"};
  if (!operands.empty()) options.path = operands.front();
  return {options, {}};
}

std::optional<std::vector<std::string>> readPatternFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<std::string> patterns;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) patterns.push_back(line);
  }
  if (in.bad()) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return patterns;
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
  -r, --no-delete        browse only: no deleting
      --read-only        the same as --no-delete
      --apparent-size    show apparent sizes (file lengths), not disk usage
  -h, --help             show this help and exit
  -v, --version          show the version and exit

Sizes are written in binary units (1 KiB = 1024 bytes) with one decimal, or
as Russian units ("1,5 КБ") when LC_ALL, LC_MESSAGES or LANG starts with
"ru"; the key B switches to exact bytes. Names are shown escaped where they
hold control characters, invalid UTF-8 or bidirectional overrides ("\n",
"\xFF", "\u202E"; a backslash itself as "\\").

Exit status: 0 done, 1 bad command line, not a folder, a saved scan or
history that cannot be read or not a terminal, 2 scan cancelled, 3 scan
failed, 4 the export or the history could not be written.
)";
}

OstrelCore::ScanOptions scanOptionsOf(const Options& options) {
  return OstrelCore::ScanOptions{.crossMountPoints = !options.oneFileSystem,
                                 .includeCloudStorage = false,
                                 .keepFiles = true,
                                 .countEveryInode = true,
                                 .excludePatterns = options.excludePatterns};
}

std::string versionText() { return "ostrel " + std::string(OstrelCore::version) + "\n"; }

}  // namespace Ostrel
