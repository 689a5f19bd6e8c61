#include "ScanRun.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"
#include "OutputFile.h"
#include "ScanReport.h"
#include "UserPath.h"

namespace OstrelScan {

using OstrelCommon::OutputError;
using OstrelCommon::writeAll;
using OstrelCommon::writeLine;
using OstrelCore::ScanTree;

namespace {

// The root of a failed scan looks like this and like nothing else: the root is
// the only directory, it was denied, and its one failure names it.
bool isUnreadableRoot(const ScanTree& tree, const std::string& rootPath) {
  const OstrelCore::ScanResult& result = tree.result;
  return result.stats.directories == 1 && result.stats.denied == 1 && result.failures.size() == 1 &&
         result.failures.front().path == rootPath && tree.root.children().empty();
}

// The line that tells, after the output, that folders could not be read, so
// the totals leave them out: how many, and the first with its reason (the
// tree JSON keeps them all). Empty when there are none.
std::string unreadableFoldersLine(const OstrelCore::ScanResult& result) noexcept {
  if (result.stats.denied <= 0 || result.failures.empty()) return {};
  try {
    const OstrelCore::ScanFailure& first = result.failures.front();
    const std::string reason = first.path + ": " + std::strerror(first.errorNumber);
    if (result.stats.denied == 1) return "cannot read 1 folder: " + reason;
    return "cannot read " + std::to_string(result.stats.denied) + " folders, the first " + reason;
  } catch (...) {
    return {};  // no memory left for the line: the output is made, the status stays
  }
}

}  // namespace

void tell(int fd, std::string_view line) noexcept { OstrelCommon::reportError(fd, line); }

int runScan(const Arguments& arguments, const std::string& rootPath, const OstrelCore::ScanEngine& scanner,
            const OstrelCore::ScanCancellationToken& token, int outFd, int errFd,
            const std::function<void()>& scanEnded) {
  const auto started = std::chrono::steady_clock::now();
  OstrelCore::ProgressCallback progress;
  if (arguments.progressFile) {
    // Failures are ignored: the next report tries again, and the scan goes on.
    progress = [file = *arguments.progressFile](const OstrelCore::ScanProgress& snapshot) {
      (void)writeProgressFile(file, snapshot);
    };
  }

  const OstrelCore::FileURL url = OstrelCore::FileURL::directory(rootPath);
  ScanTree tree;
  try {
    tree = scanner.scanTree(url, token, progress);
  } catch (const OstrelCore::ScanError&) {
    tell(errFd, "cancelled");
    return kExitCancelled;
  } catch (const std::bad_alloc&) {
    writeLine(errFd, kOutOfMemory);
    return kExitScanFailed;
  } catch (const std::exception& e) {
    tell(errFd, std::string("scan failed: ") + e.what());
    return kExitScanFailed;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (scanEnded) scanEnded();

  // A root the reader cannot list (no permission, or a symbolic link, which
  // the existence check follows and the reader does not) is an error, not an
  // empty report.
  const std::string path = url.path();
  if (isUnreadableRoot(tree, path)) {
    tell(errFd, "cannot read " + path + ": " +
                    OstrelCommon::unreadableFolderReason(path, tree.result.failures.front().errorNumber));
    return kExitBadInput;
  }

  try {
    if (arguments.treeJSON) {
      OstrelCommon::writeTreeJSON(*arguments.treeJSON, tree);
    } else {
      const std::string report = arguments.json
                                     ? jsonReport(path, tree, elapsed, arguments.top)
                                     : textReport(path, tree, elapsed, arguments.top, destinationOf(outFd));
      writeAll(outFd, report, "standard output");
      // Some file systems report a failed write only when the file is closed.
      if (::close(outFd) != 0 && errno != EINTR) throw OutputError("standard output", errno);
    }
  } catch (const OutputError& e) {
    tell(errFd, e.what());
    return kExitCannotWrite;
  }
  if (const std::string line = unreadableFoldersLine(tree.result); !line.empty()) tell(errFd, line);
  return kExitSuccess;
}

int runScanCommand(const std::vector<std::string>& args, const EngineFactory& makeEngine,
                   const OstrelCore::ScanCancellationToken& token, int outFd, int errFd,
                   const RunHooks& hooks) {
  const std::optional<Arguments> arguments = parseArguments(args);
  if (!arguments) {
    tell(errFd, kUsageLine);
    return kExitBadInput;
  }
  std::string rootPath;
  try {
    rootPath = OstrelCommon::resolveFolder(arguments->path);
  } catch (const OstrelCommon::NotAFolder& e) {
    tell(errFd, e.what());
    return e.status();
  }
  if (hooks.scanStarts) hooks.scanStarts();
  const std::unique_ptr<OstrelCore::ScanEngine> engine = makeEngine(scanOptions(*arguments), rootPath);
  return runScan(*arguments, rootPath, *engine, token, outFd, errFd, hooks.scanEnded);
}

}  // namespace OstrelScan
