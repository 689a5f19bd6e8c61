#pragma once

// Whether the process's address space has room for one more thread of the
// library's own (a scan's workers, the helpers of a long listing, the threads
// that settle shared files). Each thread reserves address space that it may
// never touch: its stack (the system's default for new threads, 8 MiB where
// `ulimit -s` is 8192) and, on glibc, a malloc arena of 64 MiB once it
// allocates. Without a cap on the address space (RLIMIT_AS, `ulimit -v`)
// that costs nothing. Under one, the threads keep to half of it, each
// counted with its stack and the arenas that may still come, and malloc
// keeps to one arena per 256 MiB of the cap, so that the other half stays
// for the scan's data; a thread that cannot be had is one worker less, and
// the calling thread does the work when none can. Any thread.

#include <cstddef>

namespace OstrelCore::detail {

/// Address space reserved by a malloc arena other than the main one (glibc
/// on 64-bit systems).
inline constexpr std::size_t kArenaReservation = std::size_t{64} << 20;

/// The stack and guard that a thread started now reserves.
[[nodiscard]] std::size_t threadReservation() noexcept;

/// True unless the address space is capped and one more thread would take
/// more of it than the threads may have. The first call also limits
/// malloc's arenas: to one per core, and under a cap to one per 256 MiB of it.
[[nodiscard]] bool roomForThread() noexcept;

}  // namespace OstrelCore::detail
