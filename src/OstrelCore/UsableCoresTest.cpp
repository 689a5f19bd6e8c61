#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "OstrelCore/UsableCores.h"

namespace OstrelCore {
namespace {

// The cores a thread narrowed to `allowed` sees, read on a thread of its own
// so that the test's own mask stays as it was; 0 when the mask cannot be set.
unsigned coresSeenWith(const std::vector<int>& allowed) {
  unsigned seen = 0;
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : allowed) CPU_SET(cpu, &set);
    if (::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0) seen = usableCores();
  }).join();
  return seen;
}

TEST(UsableCores, AreThoseOfTheAffinityMaskNotThoseOfTheMachine) {
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
  EXPECT_EQ(usableCores(), static_cast<unsigned>(CPU_COUNT(&own)));

  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &own)) allowed.push_back(cpu);
  }
  EXPECT_EQ(coresSeenWith({allowed.front()}), 1u);
  if (allowed.size() == 2) {
    EXPECT_EQ(coresSeenWith(allowed), 2u);
  }
}

}  // namespace
}  // namespace OstrelCore
