/*
 * Turns ostrel's saved-scan command line into arguments and carries out the run they ask for.
 * parseSavedScanArguments walks the arguments once and returns either filled arguments or a
 * one-line reason. runSavedScan takes arguments that parsed with output set. It fills a tree
 * either from the saved scan named by -f or by scanning the folder with the engine, and only then
 * writes that tree as an export to -o. Each failure becomes one line on errFd and its own exit
 * status.
 */
#include "SavedScans.h"

#include <cstring>
#include <exception>

#include "InputFile.h"
#include "OstrelCore/OstrelCore.h"
#include "OutputFile.h"
#include "UserPath.h"

namespace Ostrel {

using OstrelCommon::writeLine;

ParsedSavedScanArguments parseSavedScanArguments(const std::vector<std::string>& args) {
  SavedScanArguments a;
  // Every refusal comes back as no arguments plus the reason, so a caller sees exactly one of the
  // two.
  const auto bad = [](std::string why) { return ParsedSavedScanArguments{std::nullopt, std::move(why)}; };
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Options are recognised only before "--". After it, "-o" is a folder name like any other, so
    // "-- -o x" is refused as two folders.
    if (!optionsEnd && (arg == "-o" || arg == "-f")) {
      // A value must follow. A trailing "-o" or "-f" is refused, and the message names "-" as the
      // way to reach standard output or input.
      if (i + 1 == args.size()) return bad(arg + " needs a file (\"-\" for standard " +
                                           (arg == "-o" ? "output" : "input") + ")");
      // The slot is a reference into the arguments, so assigning to it fills input or output
      // directly.
      std::optional<std::string>& slot = arg == "-o" ? a.output : a.input;
      // A second -o or -f is refused rather than replacing the first.
      if (slot) return bad(arg + " given twice");
      // The next argument is taken as it is, even when it looks like an option: "-o --help" writes
      // to a file named --help.
      slot = args[++i];
    } else if (!optionsEnd && arg == "--help") {
      a.help = true;
    } else if (!optionsEnd && arg == "--version") {
      a.version = true;
    } else if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && arg.size() > 1 && arg.front() == '-') {
      return bad("unknown option " + arg);
    } else {
      // Only one positional argument is allowed, before or after "--".
      if (a.folder) return bad("one folder at a time");
      a.folder = arg;
    }
  }
  // Help and version skip the checks below, so "--help" alone parses without -o.
  if (a.help || a.version) return {a, {}};
  if (a.input && a.folder) return bad("-f reads a saved scan: there is no folder to scan");
  // Every other run needs -o, including a conversion with -f.
  if (!a.output) return bad("this ostrel has no browser yet: give -o FILE to write an export");
  return {a, {}};
}

std::string savedScanHelp() {
  return "usage: ostrel -o FILE [DIR]     scan DIR (default .) and write its export to FILE\n"
         "       ostrel -f FILE -o FILE   read a saved scan and write it as an export\n"
         "\n"
         "FILE - is standard output for -o and standard input for -f. An export is the\n"
         "JSON format that ncdu and gdu read and write (-o and -f are theirs too); a\n"
         "saved scan is such an export or a tree from ostrel-scan --tree-json.\n"
         "Exit status: 0 done, 1 bad command line or input, 2 cancelled, 3 scan failed,\n"
         "4 the export could not be written.\n";
}

int runSavedScan(const SavedScanArguments& arguments, const OstrelCore::ScanEngine& engine,
                 const OstrelCore::ScanCancellationToken& token, int errFd) {
  OstrelCore::ScanTree tree;
  if (arguments.input) {
    try {
      tree = OstrelCommon::loadSavedScan(*arguments.input);
    } catch (const OstrelCommon::InputError& e) {
      writeLine(errFd, e.what());
      return kSavedScanBadInput;
    }
  } else {
    // No folder means ".". A leading tilde is expanded before the path is made absolute.
    const std::string given = OstrelCommon::expandTilde(arguments.folder.value_or("."));
    const std::optional<std::string> root = OstrelCommon::absolutePath(given);
    if (!root || !OstrelCommon::isExistingDirectory(*root)) {
      // The message shows the absolute path when one could be made, else the path as expanded.
      writeLine(errFd, "not a directory: " + root.value_or(given));
      return kSavedScanBadInput;
    }
    try {
      // ScanError is read as cancellation and is caught ahead of std::exception, so the order of
      // the two handlers decides which status a ScanError gets.
      tree = engine.scanTree(OstrelCore::FileURL::directory(*root), token, {});
    } catch (const OstrelCore::ScanError&) {
      writeLine(errFd, "cancelled");
      return kSavedScanCancelled;
    } catch (const std::exception& e) {
      writeLine(errFd, std::string("scan failed: ") + e.what());
      return kSavedScanFailed;
    }
    // A root the reader cannot list is an error, not an empty export.
    if (tree.root.isUnreadable() && !tree.result.failures.empty()) {
      // The first recorded failure's error number gives the reason, through strerror.
      writeLine(errFd, "cannot read " + *root + ": " + std::strerror(tree.result.failures.front().errorNumber));
      return kSavedScanBadInput;
    }
  }
  try {
    // This is reached only once a tree was loaded or scanned, so bad input returns before anything
    // is written.
    OstrelCommon::writeExport(*arguments.output, tree);
  } catch (const OstrelCommon::OutputError& e) {
    writeLine(errFd, e.what());
    return kSavedScanCannotWrite;
  }
  return kSavedScanSuccess;
}

}  // namespace Ostrel
