#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "OstrelCore/InodeTracker.h"

namespace OstrelCore {
namespace {

// Threaded runs share one tracker, as a scan's workers do. Thread 0 makes it
// before the timed loop and drops it after; the benchmark library holds every
// thread at a barrier when the loop starts and when it ends, so the other
// threads meet the tracker only once it is complete.
std::unique_ptr<InodeTracker> sharedTracker;

constexpr std::uint64_t kDeviceID = 2049;

// Each thread owns the inodes whose top bits are its index, so no two threads
// register the same pair.
std::uint64_t inodeOf(int thread, std::uint64_t i) { return (static_cast<std::uint64_t>(thread) << 40) | i; }

// Pairs seen for the first time: every registration inserts. The tracker grows
// with the run, so the run has a fixed length per thread to keep its memory
// bounded (32 to 64 bytes of slots per pair).
void BM_RegisterDistinct(benchmark::State& state) {
  if (state.thread_index() == 0) sharedTracker = std::make_unique<InodeTracker>();
  const int thread = state.thread_index();
  std::uint64_t i = 1;
  for (auto _ : state) {
    bool fresh = sharedTracker->registerFile(kDeviceID, inodeOf(thread, i++));
    benchmark::DoNotOptimize(fresh);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    const auto expected =
        static_cast<std::size_t>(state.iterations()) * static_cast<std::size_t>(state.threads());
    if (sharedTracker->count() != expected) state.SkipWithError("a distinct pair was not counted");
    sharedTracker.reset();
  }
}
BENCHMARK(BM_RegisterDistinct)->Iterations(1 << 18)->Threads(1)->Threads(8)->UseRealTime();

// Pairs registered before: every registration finds its pair, as for the
// second and later links of a file. Each thread cycles through a small set of
// its own, so the probes stay in cache and the locks are what is measured.
constexpr std::uint64_t kRepeatedPerThread = 4096;

void BM_RegisterRepeated(benchmark::State& state) {
  if (state.thread_index() == 0) {
    sharedTracker = std::make_unique<InodeTracker>();
    for (int t = 0; t < state.threads(); ++t) {
      for (std::uint64_t i = 0; i < kRepeatedPerThread; ++i)
        (void)sharedTracker->registerFile(kDeviceID, inodeOf(t, i));
    }
  }
  const int thread = state.thread_index();
  std::uint64_t i = 0;
  std::int64_t fresh = 0;
  for (auto _ : state) {
    fresh += sharedTracker->registerFile(kDeviceID, inodeOf(thread, i)) ? 1 : 0;
    i = (i + 1) % kRepeatedPerThread;
  }
  benchmark::DoNotOptimize(fresh);
  if (fresh != 0) state.SkipWithError("a repeated pair was taken as new");
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) sharedTracker.reset();
}
BENCHMARK(BM_RegisterRepeated)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace OstrelCore
