// ostrel-scan-mpi: ostrel-scan with its walk shared by the ranks of an MPI job.
//
//   mpirun -np N ostrel-scan-mpi <path> [--json] [--top N] [--tree-json FILE] [--progress-file FILE]
//
// Rank 0 parses the command line, writes every output and ends with
// ostrel-scan's exit status; the other ranks scan what it hands them and
// write nothing. SIGINT, SIGTERM (which mpirun sends its ranks when it is
// interrupted) and SIGUSR1 (which mpirun forwards) cancel the scan on every
// rank; after the scan they end rank 0 by their default action, as SIGINT
// ends ostrel-scan. A rank lost during the scan ends the job with status 3.

#include <mpi.h>
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "DistributedScan.h"
#include "FailureReason.h"
#include "Interrupt.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OutputFile.h"
#include "ScanRun.h"

namespace {

// Process-wide, so the signal handler can reach it.
OstrelCore::ScanCancellationToken sharedToken;

// What cancels the scan on a rank: SIGINT, sent to the ranks themselves;
// SIGTERM, which is how mpirun passes on an interrupt that it takes itself
// (and then ends with a status of its own); SIGUSR1, which mpirun forwards
// as it is, so that the job ends with the ranks' status.
void cancelOnSignals() { OstrelCommon::cancelOnSignals(sharedToken, {SIGINT, SIGTERM, SIGUSR1}); }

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
  if (rank != 0) {
    cancelOnSignals();
    try {
      OstrelScanMPI::runWorker(sharedToken);
    } catch (const std::exception& e) {
      try {
        writeLine(STDERR_FILENO,
                  "scan failed: rank " + std::to_string(rank) + ": " + OstrelCommon::failureReason(e));
      } catch (const std::bad_alloc&) {
        writeLine(STDERR_FILENO, kOutOfMemory);  // no memory even for the message
      }
      MPI_Abort(MPI_COMM_WORLD, kExitScanFailed);
    }
    MPI_Finalize();
    return kExitSuccess;
  }

  int status = kExitScanFailed;
  OstrelScanMPI::Coordinator coordinator(ranks);
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const EngineFactory makeEngine = [&](const OstrelCore::ScanOptions& options,
                                         const std::string& rootPath) {
      return coordinator.engine(options, rootPath);
    };
    const RunHooks hooks{cancelOnSignals, OstrelCommon::endOnInterrupt};
    status = runScanCommand(args, makeEngine, sharedToken, STDOUT_FILENO, STDERR_FILENO, hooks);
  } catch (const std::bad_alloc&) {
    writeLine(STDERR_FILENO, kOutOfMemory);
    status = kExitScanFailed;
  } catch (const std::exception& e) {
    tell(STDERR_FILENO, std::string("scan failed: ") + e.what());
    status = kExitScanFailed;
  }
  // A rank that cannot be reached would hold up the end of the job forever.
  if (!coordinator.finish()) MPI_Abort(MPI_COMM_WORLD, status == kExitSuccess ? kExitScanFailed : status);
  MPI_Finalize();
  return status;
}
