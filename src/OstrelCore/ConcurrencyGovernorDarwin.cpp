// Apple platforms: threads are given no probe here, so a pool keeps one
// worker per core.

#include "ConcurrencyGovernor.h"

namespace OstrelCore::detail {

ThreadProbe ThreadProbe::current() noexcept { return {}; }

bool readThreadTimes(const ThreadProbe&, ThreadTimes&) noexcept { return false; }

}  // namespace OstrelCore::detail
