// Apple platforms have no affinity masks: every core is usable. Threads are
// given no probe here, so a pool keeps one worker per core.

#include <thread>

#include "ConcurrencyGovernor.h"

namespace OstrelCore::detail {

unsigned usableCores() noexcept {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 4;
}

ThreadProbe ThreadProbe::current() noexcept { return {}; }

bool readThreadTimes(const ThreadProbe&, ThreadTimes&) noexcept { return false; }

}  // namespace OstrelCore::detail
