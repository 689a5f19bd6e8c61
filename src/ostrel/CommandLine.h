#pragma once

// The command line of the terminal browser:
//
//   ostrel [OPTION]... [DIR]     scan DIR (default ".") and browse it
//   ostrel -f FILE               browse a saved scan ("-": standard input)
//   ostrel -o FILE [DIR]         scan DIR and write its export instead ("-": standard output)
//   ostrel -f FILE -o FILE       convert a saved scan to an export
//   ostrel --record [DIR]        also keep the scan in the history
//
// "ostrel diff" and "ostrel history" are commands of their own (commands/);
// a folder named like one is given as "./diff".
//
// Options follow the other terminal disk-usage browsers where the meaning is
// the same (-x, --exclude, -X, -r, -o, -f). Parsing is pure: reading the
// files named by -X is a separate step, so both have their own errors. Both
// throw: BadCommandLine (OptionParser.h) and InputError (InputFile.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileRestriction.h"
#include "OstrelCore/ScanModel.h"

namespace Ostrel {

struct Options {
  std::string path = ".";                     ///< as given; not yet absolute
  bool oneFileSystem = false;                 ///< -x
  bool readOnly = false;                      ///< -r, --no-delete
  bool apparentSize = false;                  ///< --apparent-size
  std::vector<std::string> excludePatterns;   ///< --exclude, in order
  std::vector<std::string> excludeFromFiles;  ///< -X, --exclude-from, in order
  std::optional<std::string> exportFile;      ///< -o FILE: write the export instead of browsing
  std::optional<std::string> savedScan;       ///< -f FILE: a saved scan instead of a scan
  bool record = false;                        ///< --record: keep the scan in the history
  std::optional<std::string> diffBase;        ///< --diff OLD: show each entry's change since OLD
  std::optional<std::string> historyFile;     ///< --history FILE: the history's file instead of the default
  bool ignoreConfig = false;                  ///< --ignore-config: leave the settings file unread
  FileRestriction largest;                    ///< --min-age, --max-age, --min-size, --type (key F)
  bool help = false;
  bool version = false;
};

/// Whether the option named `name` ("--exclude", "-X") takes a value.
[[nodiscard]] bool takesValue(std::string_view name);

/// Parses the arguments after the program name. Short options may be
/// bundled ("-xr"); a long option's value may follow "=" or come as the next
/// argument; "--" ends the options. -o and -f may be given once each; -f
/// takes no DIR. Throws BadCommandLine, with kUsageLine.
[[nodiscard]] Options parseCommandLine(const std::vector<std::string>& args);

/// The patterns of an exclude file: one a line, empty lines skipped, a
/// carriage return before the newline dropped. Throws InputError ("cannot
/// read <path>: <reason>").
[[nodiscard]] std::vector<std::string> readPatternFile(const std::string& path);

/// `options` with the patterns of its -X files added to its --exclude ones,
/// in order. Throws InputError.
[[nodiscard]] Options withPatternFilesRead(Options options);

/// The options of the scans that `options` asks for: files kept, mount
/// points crossed unless -x, the exclusions (those of -X once read in).
[[nodiscard]] OstrelCore::ScanOptions scanOptionsOf(const Options& options);

/// What --help prints.
[[nodiscard]] std::string helpText();

/// What --version prints.
[[nodiscard]] std::string versionText();

inline constexpr std::string_view kUsageLine = "usage: ostrel [OPTION]... [DIR]  (ostrel --help for more)";

}  // namespace Ostrel
