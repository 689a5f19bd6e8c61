#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ProgressReporter.h"

namespace OstrelCore {
namespace {

// recordFile runs once for every counted file of a scan, from every worker.
// These runs call it the way a scan does, with the path made only when a
// report is due. With a progress function, the first call reports and the
// throttle turns nearly all later ones into a count and a clock read.

// One reporter shared by the threads of a run. Thread 0 makes it before the
// timed loop and drops it after; the benchmark library holds every thread at
// a barrier when the loop starts and when it ends.
std::unique_ptr<ProgressReporter> sharedReporter;
std::atomic<std::int64_t> reports{0};

const std::string kDirectory = "/home/someone/projects/ostrel/build";

void recordFiles(benchmark::State& state) {
  const std::string name = "file " + std::to_string(state.thread_index());
  std::int64_t bytes = 4096;
  for (auto _ : state) {
    sharedReporter->recordFile(bytes, [&] { return kDirectory + "/" + name; });
    bytes ^= 512;
    // Also keeps the compiler from hoisting the reporter's checks out of the loop.
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RecordFile(benchmark::State& state) {
  if (state.thread_index() == 0) {
    reports = 0;
    sharedReporter = std::make_unique<ProgressReporter>([](const ScanProgress& progress) {
      benchmark::DoNotOptimize(progress.currentPath.data());
      reports.fetch_add(1, std::memory_order_relaxed);
    });
  }
  recordFiles(state);
  if (state.thread_index() == 0) {
    // At least the first file reports; the counter shows how rarely a report is due.
    state.counters["reports"] = static_cast<double>(reports.load());
    if (reports.load() == 0) state.SkipWithError("no report was made");
    sharedReporter.reset();
  }
}
BENCHMARK(BM_RecordFile)->Threads(1)->Threads(8)->UseRealTime();

// Without a progress function recordFile returns at once: the cost a scan pays
// when nobody watches.
void BM_RecordFileWithoutCallback(benchmark::State& state) {
  if (state.thread_index() == 0) sharedReporter = std::make_unique<ProgressReporter>(ProgressCallback{});
  recordFiles(state);
  if (state.thread_index() == 0) sharedReporter.reset();
}
BENCHMARK(BM_RecordFileWithoutCallback)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace OstrelCore
