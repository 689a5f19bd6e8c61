/*
 * Turns the arguments into one run. dispatch first looks for a subcommand named by the first
 * argument; otherwise runProgram reads the options, makes the scan engine and tries the kModes in
 * order until one is chosen. Each mode gets an Invocation that refers to the options, engine and
 * context in runProgram's frame. runCommand wraps all of this and maps each kind of exception to a
 * message on errFd and an exit status.
 */
#include "Command.h"

#include <unistd.h>

#include <new>
#include <optional>

#include "CommandLine.h"
#include "Exit.h"
#include "FailureReason.h"
#include "InputFile.h"
#include "OstrelCore/ScanHistory.h"
#include "OutputFile.h"
#include "Settings.h"
#include "UserPath.h"
#include "browse/Session.h"
#include "commands/DiffCommand.h"
#include "commands/ExportCommand.h"
#include "commands/HistoryCommand.h"
#include "commands/OptionParser.h"
#include "commands/RecordCommand.h"
#include "commands/ScanSource.h"

namespace Ostrel {

using OstrelCommon::CommandFailure;
using OstrelCommon::reportError;
using OstrelCore::ScanTree;

namespace {

// --- commands of their own ---------------------------------------------------

struct Subcommand {
  std::string_view name;
  int (*run)(const std::vector<std::string>& args, int outFd, const CommandContext& context);
};

// Names are matched only against the whole first argument, so "./diff" falls through to the
// program's own command line. Only diff scans, so only it calls scanStarts.
constexpr Subcommand kSubcommands[] = {
    {"diff",
     [](const std::vector<std::string>& args, int outFd, const CommandContext& context) {
       if (context.scanStarts) context.scanStarts();
       return runDiffCommand(args, context.makeEngine, context.token, outFd);
     }},
    {"history", [](const std::vector<std::string>& args, int outFd,
                   const CommandContext&) { return runHistoryCommand(args, outFd); }},
};

// --- the modes of the program's own command line -----------------------------

// A run past the command line: the options with their -X files read, and
// the engine made for them.
struct Invocation {
  // The members refer to runProgram's locals, so an Invocation is valid only during that call.
  const Options& options;
  const OstrelCore::ScanEngine& engine;
  int outFd;
  const CommandContext& context;

  void scanStarts() const {
    if (context.scanStarts) context.scanStarts();
  }
  // Empty without --diff. Otherwise the older scan is loaded for the root being browsed, with the
  // history file, the engine and the token passed along.
  [[nodiscard]] std::optional<ScanTree> olderScan(const std::string& root) const {
    if (!options.diffBase) return std::nullopt;
    return loadOlderScan(*options.diffBase, root, options.historyFile, engine, context.token);
  }
};

int exportScan(const Invocation& run) {
  // No screen: Ctrl-C cancels the scan, leaving any earlier export as it
  // was, unless the run was started with it ignored.
  run.scanStarts();
  return runExport(run.options, run.engine, run.context.token, run.context.scanEnded);
}

int recordWithoutTerminal(const Invocation& run) {
  run.scanStarts();
  return recordWithoutScreen(run.options, run.engine, run.context.token, run.outFd);
}

// Throws rather than returns, so runCommand prints the message and returns kExitBadInput.
int refuseWithoutTerminal(const Invocation&) {
  throw CommandFailure("ostrel: standard output is not a terminal; run it in one, or write an export with -o",
                       OstrelCommon::kExitBadInput);
}

int browseSaved(const Invocation& run) {
  ScanTree tree = OstrelCommon::loadSavedScan(*run.options.savedScan);
  std::optional<ScanTree> older = run.olderScan(tree.root.url().path());
  return browseSavedScan(run.options, std::move(tree), std::move(older));
}

int browseScan(const Invocation& run) {
  const std::string root = OstrelCommon::resolveFolder(run.options.path);
  return browseFolder(run.options, root, run.engine, run.olderScan(root));
}

// Every predicate takes (options, outFd) so it fits Mode. isatty returns 0 when the descriptor is
// no terminal.
bool writesExport(const Options& options, int) { return options.exportFile.has_value(); }
bool recordsWithoutTerminal(const Options& options, int outFd) {
  return options.record && ::isatty(outFd) == 0;
}
bool hasNoTerminal(const Options&, int outFd) { return ::isatty(outFd) == 0; }
bool browsesSavedScan(const Options& options, int) { return options.savedScan.has_value(); }
bool always(const Options&, int) { return true; }

// The modes in the order they are tried: the first chosen runs.
struct Mode {
  bool (*chosen)(const Options& options, int outFd);
  int (*run)(const Invocation& run);
};

// Order decides. -o comes first, so an export (also -f with -o) works without a terminal. --record
// without a terminal precedes the refusal, and only then is a terminal required. For example, -f
// with output piped to a file reaches hasNoTerminal and is refused.
constexpr Mode kModes[] = {
    {writesExport, exportScan},
    {recordsWithoutTerminal, recordWithoutTerminal},
    {hasNoTerminal, refuseWithoutTerminal},
    {browsesSavedScan, browseSaved},
    {always, browseScan},
};

// Help and version as one write; a short one fails the run without a word.
int printText(int outFd, const std::string& text) {
  // A failed write (-1) and a partial one (a smaller count) both give kExitCannotWrite.
  return ::write(outFd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
             ? OstrelCommon::kExitSuccess
             : OstrelCommon::kExitCannotWrite;
}

int runProgram(const std::vector<std::string>& args, int outFd, const CommandContext& context) {
  // Help and version are answered before the -X files are read and the engine is made, so a
  // missing pattern file does not stop --help.
  const Options given = withSettingsFile(parseCommandLine(args));
  if (given.help || given.version) return printText(outFd, given.help ? helpText() : versionText());
  const Options options = withPatternFilesRead(given);
  // The engine is made for every mode, including the refusal and browsing a saved scan.
  const std::unique_ptr<OstrelCore::ScanEngine> engine = context.makeEngine(scanOptionsOf(options));
  const Invocation run{options, *engine, outFd, context};
  for (const Mode& mode : kModes) {
    if (mode.chosen(options, outFd)) return mode.run(run);
  }
  return OstrelCommon::kExitSuccess;  // not reached: the last mode is always chosen
}

int dispatch(const std::vector<std::string>& args, int outFd, const CommandContext& context) {
  for (const Subcommand& command : kSubcommands) {
    if (!args.empty() && args.front() == command.name) {
      return command.run({args.begin() + 1, args.end()}, outFd, context);
    }
  }
  return runProgram(args, outFd, context);
}

}  // namespace

// bad_alloc and the program's own exceptions must come before std::exception, which would catch
// them all. BadCommandLine is handled first so that its usage line follows the message.
int runCommand(const std::vector<std::string>& args, int outFd, int errFd, const CommandContext& context) {
  try {
    return dispatch(args, outFd, context);
  } catch (const BadCommandLine& e) {
    reportError(errFd, e.what());
    if (!e.usageLine().empty()) reportError(errFd, e.usageLine());
    return e.status();
  } catch (const CommandFailure& e) {
    reportError(errFd, e.what());
    return e.status();
  } catch (const OstrelCore::HistoryError& e) {
    reportError(errFd, e.what());
    return OstrelCommon::kExitBadInput;
  } catch (const OstrelCommon::InputError& e) {
    reportError(errFd, e.what());
    return OstrelCommon::kExitBadInput;
  } catch (const OstrelCommon::OutputError& e) {
    reportError(errFd, e.what());
    return OstrelCommon::kExitCannotWrite;
  } catch (const OstrelCore::ScanError&) {
    reportError(errFd, "cancelled");
    return OstrelCommon::kExitCancelled;
  } catch (const std::bad_alloc&) {
    reportError(errFd, kOutOfMemory);
    return OstrelCommon::kExitScanFailed;
  } catch (const std::exception& e) {
    reportError(errFd, "scan failed: " + OstrelCommon::failureReason(e));
    return OstrelCommon::kExitScanFailed;
  }
}

}  // namespace Ostrel
