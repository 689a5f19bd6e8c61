#pragma once

// Runs a process out of memory on purpose, for tests that show what code does
// when an allocation fails: the address-space limit is lowered to what the
// process uses, then every block malloc can still hand out is taken. Use it
// only in a forked child (runForked): the limit stays lowered.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace OstrelTesting {

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_TESTING_ADDRESS_SANITIZER 1
#elif defined(__SANITIZE_THREAD__)
#define OSTREL_TESTING_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_TESTING_ADDRESS_SANITIZER 1
#elif __has_feature(thread_sanitizer)
#define OSTREL_TESTING_THREAD_SANITIZER 1
#endif
#endif

/// Whether this is a build of AddressSanitizer (with UndefinedBehaviorSanitizer,
/// as the asan preset builds) or of ThreadSanitizer.
#ifdef OSTREL_TESTING_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#ifdef OSTREL_TESTING_THREAD_SANITIZER
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

/// True when a sanitizer's allocator serves the process: it reserves far more
/// address space than any limit a test could set, and reports an exhausted
/// heap itself rather than failing the allocation.
inline constexpr bool kSanitizerAllocator = kAddressSanitizer || kThreadSanitizer;

/// Bytes of address space the process has mapped now.
inline rlim_t addressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) throw std::runtime_error("cannot read /proc/self/statm");
  unsigned long pages = 0;
  const int read = std::fscanf(statm, "%lu", &pages);
  std::fclose(statm);
  if (read != 1) throw std::runtime_error("cannot read /proc/self/statm");
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

/// While it lives, every allocation of this (single-threaded) process fails.
/// The blocks it holds are chained through their own first bytes, so keeping
/// them needs no memory.
class MemoryExhaustion {
 public:
  MemoryExhaustion() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) throw std::runtime_error("getrlimit");
    limit.rlim_cur = addressSpaceInUse();
    if (::setrlimit(RLIMIT_AS, &limit) != 0) throw std::runtime_error("setrlimit");
    for (std::size_t size = std::size_t{1} << 20; size > 0; size /= 2) {
      while (void* block = std::malloc(size < sizeof(void*) ? sizeof(void*) : size)) {
        *static_cast<void**>(block) = held_;
        held_ = block;
      }
    }
  }
  ~MemoryExhaustion() {
    while (held_ != nullptr) {
      void* next = *static_cast<void**>(held_);
      std::free(held_);
      held_ = next;
    }
  }
  MemoryExhaustion(const MemoryExhaustion&) = delete;
  MemoryExhaustion& operator=(const MemoryExhaustion&) = delete;

 private:
  void* held_ = nullptr;
};

}  // namespace OstrelTesting
