#include "Settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "Exit.h"
#include "InputFile.h"
#include "OstrelCore/BaseDirectories.h"
#include "commands/OptionParser.h"

namespace Ostrel {
namespace {

// Options that choose what the run does rather than how it scans and shows.
constexpr std::string_view kCommandLineOnly[] = {
    "-f", "-o", "-h", "--help", "-v", "--version", "--ignore-config"};

std::string_view trimmedLine(std::string_view line) {
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// The arguments of one line: the option, then its value when it has one.
std::vector<std::string> argumentsOf(std::string_view line) {
  const auto blank = line.find_first_of(" \t");
  if (blank == std::string_view::npos) return {std::string(line)};
  return {std::string(line.substr(0, blank)), std::string(trimmedLine(line.substr(blank)))};
}

// The problem with a line's arguments, or none.
std::string problemOf(const std::vector<std::string>& args) {
  const std::string& option = args.front();
  if (!option.starts_with("-") || option == "-" || option == "--") return "not an option: " + option;
  const std::string name = option.substr(0, option.find('='));
  for (std::string_view only : kCommandLineOnly) {
    if (name == only) return name + " goes on the command line, not in the settings";
  }
  const bool withValue = args.size() > 1 || name.size() < option.size();
  if (withValue != takesValue(name)) {
    return withValue ? "option " + name + " takes no value" : "option " + name + " needs a value";
  }
  return {};
}

}  // namespace

std::optional<std::string> settingsPath() {
  const std::optional<std::string> config =
      OstrelCore::BaseDirectories::folder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), ".config");
  if (!config) return std::nullopt;
  return *config + "/ostrel/config";
}

Options settingsOf(const std::string& text, const std::string& path) {
  std::vector<std::string> all;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::string_view content = trimmedLine(line);
    if (content.empty() || content.starts_with('#')) continue;
    const std::vector<std::string> args = argumentsOf(content);
    std::string problem = problemOf(args);
    if (problem.empty()) {
      try {
        (void)parseCommandLine(args);
      } catch (const BadCommandLine& e) {
        problem = e.problem();
      }
    }
    if (!problem.empty()) {
      throw OstrelCommon::CommandFailure("ostrel: " + path + ":" + std::to_string(number) + ": " + problem,
                                         OstrelCommon::kExitBadInput);
    }
    all.insert(all.end(), args.begin(), args.end());
  }
  try {
    return parseCommandLine(all);
  } catch (const BadCommandLine& e) {  // options that go one at a time
    throw OstrelCommon::CommandFailure("ostrel: " + path + ": " + e.problem(), OstrelCommon::kExitBadInput);
  }
}

Options withSettings(const Options& file, const Options& given) {
  Options options = given;
  options.oneFileSystem = given.oneFileSystem || file.oneFileSystem;
  options.readOnly = given.readOnly || file.readOnly;
  options.apparentSize = given.apparentSize || file.apparentSize;
  // What the file asks of a browsed scan does not reach an export or a
  // saved scan.
  const bool scansToBrowse = !given.exportFile && !given.savedScan;
  options.record = given.record || (file.record && scansToBrowse);
  if (given.excludePatterns.empty()) options.excludePatterns = file.excludePatterns;
  if (given.excludeFromFiles.empty()) options.excludeFromFiles = file.excludeFromFiles;
  if (!given.diffBase && !given.exportFile) options.diffBase = file.diffBase;
  if (!given.historyFile) options.historyFile = file.historyFile;
  // Each restriction of the largest files: the command line's, else the file's.
  FileRestriction& largest = options.largest;
  if (!largest.minAgeDays) largest.minAgeDays = file.largest.minAgeDays;
  if (!largest.maxAgeDays) largest.maxAgeDays = file.largest.maxAgeDays;
  if (!largest.minSize) largest.minSize = file.largest.minSize;
  if (largest.types.empty()) largest.types = file.largest.types;
  return options;
}

Options withSettingsFile(const Options& given) {
  if (given.ignoreConfig || given.help || given.version) return given;
  const std::optional<std::string> path = settingsPath();
  if (!path) return given;
  // No file, or one out of reach in a folder this user may not search (a
  // program run under another user's HOME), is no settings; a file there
  // that cannot be read is an error.
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return given;
  return withSettings(settingsOf(OstrelCommon::readWholeFile(*path), *path), given);
}

}  // namespace Ostrel
