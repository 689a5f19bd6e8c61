// ostrel-scan-mpi: ostrel-scan with its walk shared by the ranks of an MPI job.
//
//   mpirun -np N ostrel-scan-mpi <path> [--json] [--top N] [--tree-json FILE] [--progress-file FILE]
//
// Rank 0 parses the command line, writes every output and ends with
// ostrel-scan's exit status; the other ranks scan what it hands them and
// write nothing. SIGINT, SIGTERM (which mpirun sends its ranks when it is
// interrupted) and SIGUSR1 (which mpirun forwards) cancel the scan on every
// rank; after the scan they end rank 0 by their default action, as SIGINT
// ends ostrel-scan. A rank lost during the scan ends the job with status 3;
// one lost once the output is written leaves the status as it is. No wait
// for a rank outlasts the silence limit (DistributedScan.h): neither the
// messages of the scan nor Open MPI's own start and end, where every rank
// waits for all the others and one that is stopped would hold the job for
// ever.

#include <mpi.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "DistributedScan.h"
#include "FailureReason.h"
#include "Interrupt.h"
#include "OstrelCore/Mutex.h"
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

// This process's rank as the launcher puts it in the environment, for before
// MPI can tell; 0 when none does (a run without mpirun).
int rankFromEnvironment() {
  for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"}) {
    if (const char* value = std::getenv(name)) return std::atoi(value);
  }
  return 0;
}

// Runs `expire` on a thread of its own unless destroyed within `limit`: a
// bound for the calls into MPI that wait for every rank (MPI_Init,
// MPI_Finalize), which no message of ours can bound. Without a thread to be
// had it bounds nothing.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds limit, std::function<void()> expire) {
    try {
      thread_ = std::thread([this, limit, expire = std::move(expire)] { watch(limit, expire); });
    } catch (const std::exception&) {
    }
  }
  ~Watchdog() {
    if (!thread_.joinable()) return;
    {
      OstrelCore::MutexLock lock(mutex_);
      disarmed_ = true;
    }
    changed_.notifyAll();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void watch(std::chrono::milliseconds limit, const std::function<void()>& expire) OSTREL_EXCLUDES(mutex_) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    {
      OstrelCore::MutexLock lock(mutex_);
      while (!disarmed_ && changed_.waitUntil(mutex_, deadline)) {
      }
      if (disarmed_) return;
    }
    expire();
  }

  OstrelCore::Mutex mutex_;
  OstrelCore::CondVar changed_;
  bool disarmed_ OSTREL_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

// Ends the job with `status` once rank 0 is done, whatever the other ranks
// do; returns it after MPI_Finalize. `finished` says whether every rank answered the stop; if one did not,
// MPI_Finalize would wait for it for ever, and MPI_Abort ends the job (mpirun
// kills its ranks, stopped ones too, and ends with `status`). Then the job's
// status is the run's: a complete report stays a success. A rank stopped
// between its answer and its own MPI_Finalize holds up rank 0's too; after
// the silence limit that ends the same way. MPI_Abort from the watchdog's
// thread breaks the rule that only the main thread calls MPI, but the main
// thread is stuck inside MPI_Finalize then, and Open MPI's abort is the one
// way for the job to end with status 0 (a rank that just exits without
// finalizing makes mpirun end with 1).
int endJob(int status, bool finished) {
  if (!finished) MPI_Abort(MPI_COMM_WORLD, status);
  const Watchdog finalizing(OstrelScanMPI::silenceLimit(), [status] {
    if (status == OstrelCommon::kExitSuccess) MPI_Abort(MPI_COMM_WORLD, status);
    std::_Exit(status);
  });
  MPI_Finalize();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace OstrelScan;
  using OstrelCommon::writeLine;
  int provided = 0;
  {
    // Every rank waits in MPI_Init for all the others: one stopped there
    // holds up the job for ever. Past the silence limit each rank ends, rank 0
    // saying why, and mpirun then ends the rest.
    const int startingRank = rankFromEnvironment();
    const Watchdog starting(OstrelScanMPI::silenceLimit(), [startingRank] {
      if (startingRank == 0)
        writeLine(STDERR_FILENO, "scan failed: MPI cannot start: a rank did not start in time");
      std::_Exit(kExitScanFailed);
    });
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
      writeLine(STDERR_FILENO, "scan failed: MPI cannot start");
      return kExitScanFailed;
    }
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
  // The output is written or given up by now: whatever the other ranks do
  // from here on, the status is this run's.
  return endJob(status, coordinator.finish());
}
