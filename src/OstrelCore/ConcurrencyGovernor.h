#pragma once

// ConcurrencyGovernor decides how many workers of a pool may run at once when
// their work blocks in the kernel, as listing the folders of a disk whose
// metadata is not in memory yet does. It starts with one worker per core. The
// pool's monitor hands it, every few milliseconds, how long its workers ran,
// how long they were ready to run but waited for a core, and how many tasks
// were pending; the rest of the time the workers were blocked. When busy
// workers were blocked much of the time they could have run (waiting on the
// device), it allows more of them, enough to fill the cores again, so that
// more requests are in flight; time spent waiting for a core, held by other
// programs or by other workers, counts neither way. When the workers hardly
// block any more, it lets one extra worker go per sample; while the cores are
// full and the workers still block, it keeps them; when there are fewer tasks
// than workers, the extra ones without a task go at once. A walk that never
// blocks keeps one worker per core, also while other programs keep the cores
// busy.
//
// A governor is used by one thread at a time (the pool's monitor). The probes
// below are made on the thread they describe and read from any other.

#include <cstddef>
#include <cstdint>

namespace OstrelCore::detail {

/// What the monitor saw since its previous sample.
struct ConcurrencySample {
  std::int64_t wallNanos;    ///< time elapsed
  std::int64_t cpuNanos;     ///< time the pool's workers ran, all together
  std::int64_t queuedNanos;  ///< time they were ready to run but waited for a core
  std::size_t pending;       ///< tasks queued or running at the end
};

class ConcurrencyGovernor {
 public:
  /// `cores` workers at first and at least; never more than `maxWorkers`.
  ConcurrencyGovernor(unsigned cores, unsigned maxWorkers) noexcept;

  [[nodiscard]] unsigned limit() const noexcept { return limit_; }
  [[nodiscard]] unsigned maxWorkers() const noexcept { return max_; }

  /// The number of workers that may run from now on, given the last sample.
  unsigned next(const ConcurrencySample& sample) noexcept;

 private:
  unsigned cores_;
  unsigned max_;
  unsigned limit_;
};

/// How long one thread has run, and waited for a core while ready to run.
struct ThreadTimes {
  std::int64_t runNanos = 0;
  std::int64_t queuedNanos = 0;
};

/// Names a thread so that another thread can read its times.
struct ThreadProbe {
  std::int64_t clock = 0;  ///< its CPU clock (a clockid_t on Linux); 0: none
  std::int64_t id = 0;     ///< its thread id

  /// The calling thread's probe; clock 0 where threads have no clock to read
  /// (then blocking cannot be told from work, and a pool keeps its first workers).
  static ThreadProbe current() noexcept;
};

/// Reads the times of the thread of `probe`; false once that thread has ended.
/// The run time is exact; the waiting time, from the scheduler's accounting,
/// may lag by a time slice, and is 0 where the system does not say.
bool readThreadTimes(const ThreadProbe& probe, ThreadTimes& times) noexcept;

/// What a pool reads its workers' times with: readThreadTimes, or a test's.
using ThreadTimesReader = bool (*)(const ThreadProbe& probe, ThreadTimes& times);

/// The reader that the pools of scans use: readThreadTimes unless a test has
/// set another. Any thread.
ThreadTimesReader scanTimesReader() noexcept;

/// For tests: scans started from now on read their workers' times with
/// `reader`; nullptr restores readThreadTimes. A reader whose times stand
/// still makes every worker look blocked.
void setScanTimesReader(ThreadTimesReader reader) noexcept;

}  // namespace OstrelCore::detail
