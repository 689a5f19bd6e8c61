#pragma once

// The number of cores this process may run on, read in one place: a scan
// starts one worker per core, a folder of many entries is examined by up to
// one thread per core, and a program that runs several scans side by side
// shares the cores among them. Any thread.

namespace OstrelCore {

/// The cores of the calling thread's affinity mask, which taskset, cgroup
/// cpusets and containers narrow down; where the system keeps no masks, or
/// does not answer, the cores of the machine. At least 1.
[[nodiscard]] unsigned usableCores() noexcept;

}  // namespace OstrelCore
