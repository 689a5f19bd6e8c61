// Linux: a thread's run time comes from its CPU clock, which, read from
// another thread, includes the current run (the process's clock and /proc lag
// by up to a scheduler tick per thread). Its wait for a core is the second
// figure of /proc/self/task/TID/schedstat (nanoseconds on a run queue).

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "ConcurrencyGovernor.h"

namespace OstrelCore::detail {

ThreadProbe ThreadProbe::current() noexcept {
  clockid_t clock{};
  if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0) return {};
  return {.clock = static_cast<std::int64_t>(clock), .id = static_cast<std::int64_t>(::gettid())};
}

bool readThreadTimes(const ThreadProbe& probe, ThreadTimes& times) noexcept {
  timespec ran{};
  if (probe.clock == 0 || ::clock_gettime(static_cast<clockid_t>(probe.clock), &ran) != 0) return false;
  times.runNanos = static_cast<std::int64_t>(ran.tv_sec) * 1'000'000'000 + ran.tv_nsec;
  times.queuedNanos = 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%lld/schedstat", static_cast<long long>(probe.id));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // no /proc, or no descriptor left: the wait is unknown
  char text[96];
  const ssize_t length = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (length <= 0) return true;
  text[length] = '\0';
  // "<run> <waited on a run queue> <time slices>"
  char* end = nullptr;
  (void)std::strtoll(text, &end, 10);
  if (end != text) times.queuedNanos = std::strtoll(end, nullptr, 10);
  return true;
}

}  // namespace OstrelCore::detail
