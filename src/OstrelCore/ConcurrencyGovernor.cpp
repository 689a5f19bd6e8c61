#include "ConcurrencyGovernor.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace OstrelCore::detail {

namespace {

// The cores count as full from 90% on: the workers' own waits for a queue,
// the monitor and the process's other threads keep use a little below 100%
// even when nothing blocks.
constexpr double kFullCores = 0.9;
// A busy worker that runs at least this share of the time it is not waiting
// for a core hardly blocks; more workers would only take turns with it.
constexpr double kNotBlocked = 0.8;

std::atomic<ThreadTimesReader> scanReader{nullptr};

}  // namespace

ConcurrencyGovernor::ConcurrencyGovernor(unsigned cores, unsigned maxWorkers) noexcept
    : cores_(std::max(cores, 1u)), max_(std::max(maxWorkers, std::max(cores, 1u))), limit_(cores_) {}

unsigned ConcurrencyGovernor::next(const ConcurrencySample& sample) noexcept {
  if (sample.wallNanos <= 0) return limit_;
  const double wall = static_cast<double>(sample.wallNanos);
  const double ran = static_cast<double>(std::max<std::int64_t>(sample.cpuNanos, 0));
  const double full = kFullCores * cores_;
  // Only when every allowed worker had a task can more of them help. With
  // fewer tasks than workers, as while one large folder is listed at the end
  // of a walk, the extra ones would only look for work again and again,
  // taking cores from the few that have some: they go at once.
  if (sample.pending < limit_) {
    limit_ = std::max(cores_, static_cast<unsigned>(std::min<std::size_t>(limit_, sample.pending)));
    return limit_;
  }
  const double capacity = wall * limit_;
  const double queued = std::clamp(static_cast<double>(sample.queuedNanos), 0.0, capacity);
  const double blocked = std::max(capacity - ran - queued, 0.0);
  // The share of the time a busy worker runs once it has a core; the time it
  // waits for one (other programs or workers hold the cores) says nothing
  // about the device.
  const double onCpu = ran / std::max(ran + blocked, 1.0);
  if (onCpu >= kNotBlocked) {
    // The workers hardly block: the extra ones only take turns with them.
    if (limit_ > cores_) --limit_;
    return limit_;
  }
  // The cores are full and the workers still block: the device and the cores
  // are both busy. Fewer requests in flight would leave cores idle as soon as
  // a few more of them wait, more could not run: the workers stay.
  if (ran / wall >= full) return limit_;
  // Enough workers that those running at any moment fill the cores, given
  // the share of the time each one runs; at most twice as many as now, so
  // that one short sample cannot overshoot far.
  const double wanted = std::ceil(full / std::max(onCpu, 1.0 / 64));
  const unsigned ceiling = std::min(max_, limit_ * 2);
  limit_ = std::clamp(static_cast<unsigned>(std::min<double>(wanted, ceiling)), limit_, ceiling);
  return limit_;
}

ThreadTimesReader scanTimesReader() noexcept {
  ThreadTimesReader reader = scanReader.load(std::memory_order_acquire);
  return reader != nullptr ? reader : &readThreadTimes;
}

void setScanTimesReader(ThreadTimesReader reader) noexcept {
  scanReader.store(reader, std::memory_order_release);
}

}  // namespace OstrelCore::detail
