#include "ThreadRoom.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "OstrelCore/UsableCores.h"

namespace OstrelCore::detail {
namespace {

constexpr std::size_t kCapPerArena = std::size_t{256} << 20;

// The cap on the address space, 0 when there is none.
std::size_t addressSpaceCap() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
}

// The address space the process holds now (VmSize); 0 when unknown.
std::size_t addressSpaceUsed() noexcept {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) return 0;
  unsigned long pages = 0;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return read && pageSize > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) : 0;
}

// malloc's arenas besides the main one: one per core (glibc's default is
// eight per core), and under a cap one per kCapPerArena of it, at least the
// main one.
std::size_t arenasFor(std::size_t cap) noexcept {
  std::size_t arenas = usableCores();
  if (cap > 0) arenas = std::clamp<std::size_t>(cap / kCapPerArena, 1, arenas);
  return arenas;
}

}  // namespace

std::size_t threadReservation() noexcept {
  std::size_t stack = std::size_t{8} << 20;
  std::size_t guard = static_cast<std::size_t>(std::max(::sysconf(_SC_PAGESIZE), 4096L));
#if defined(__GLIBC__)
  pthread_attr_t attr;
  if (::pthread_getattr_default_np(&attr) == 0) {
    std::size_t size = 0;
    if (::pthread_attr_getstacksize(&attr, &size) == 0 && size > 0) stack = size;
    if (::pthread_attr_getguardsize(&attr, &size) == 0) guard = size;
    ::pthread_attr_destroy(&attr);
  }
#endif
  return stack + guard;
}

bool roomForThread() noexcept {
  const std::size_t cap = addressSpaceCap();
  static std::once_flag arenasLimited;
  std::call_once(arenasLimited, [cap] {
#if defined(__GLIBC__)
    (void)::mallopt(M_ARENA_MAX, static_cast<int>(arenasFor(cap)));
#endif
  });
  if (cap == 0) return true;
  const std::size_t used = addressSpaceUsed();
  if (used == 0) return true;
  // Counted as if every arena but the main one were still to come: those
  // already made are in `used` too, which leaves a little more for the data.
  const std::size_t arenas = (arenasFor(cap) - 1) * kArenaReservation;
  return used + threadReservation() + arenas <= cap / 2;
}

}  // namespace OstrelCore::detail
