// ostrel-scan-mpi: ostrel-scan with its walk shared by the ranks of an MPI job.
//
//   mpirun -np N ostrel-scan-mpi <path> [--json] [--top N] [--tree-json FILE] [--progress-file FILE]
//
// Rank 0 parses the command line, writes every output and ends with
// ostrel-scan's exit status; the other ranks scan what it hands them and
// write nothing. SIGINT, and SIGTERM (which mpirun sends its ranks when it is
// interrupted), cancel the scan on every rank. A rank lost during the scan
// ends the job with status 3.

#include <mpi.h>
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <vector>

#include "DistributedScan.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OutputFile.h"
#include "ScanRun.h"

namespace {

// Process-wide, so the signal handler can reach it; cancelling is a single
// lock-free store.
OstrelCore::ScanCancellationToken sharedToken;

void onInterrupt(int /*signal*/) { sharedToken.cancel(); }

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace OstrelScan;
  using OstrelCommon::writeLine;
  int provided = 0;
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
    writeLine(STDERR_FILENO, "scan failed: MPI cannot start");
    return kExitScanFailed;
  }
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  installInterruptHandler();

  if (rank != 0) {
    try {
      OstrelScanMPI::runWorker(sharedToken);
    } catch (const std::exception& e) {
      writeLine(STDERR_FILENO, "scan failed: rank " + std::to_string(rank) + ": " + e.what());
      MPI_Abort(MPI_COMM_WORLD, kExitScanFailed);
    }
    MPI_Finalize();
    return kExitSuccess;
  }

  int status = kExitScanFailed;
  OstrelScanMPI::Coordinator coordinator(ranks);
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const EngineFactory makeEngine = [&](const OstrelCore::ScanOptions& options, const std::string& rootPath) {
      return coordinator.engine(options, rootPath);
    };
    status = runScanCommand(args, makeEngine, sharedToken, STDOUT_FILENO, STDERR_FILENO);
  } catch (const std::exception& e) {
    writeLine(STDERR_FILENO, std::string("scan failed: ") + e.what());
    status = kExitScanFailed;
  }
  // A rank that cannot be reached would hold up the end of the job forever.
  if (!coordinator.finish()) MPI_Abort(MPI_COMM_WORLD, status == kExitSuccess ? kExitScanFailed : status);
  MPI_Finalize();
  return status;
}
