#pragma once

// Mutex, MutexLock and CondVar: std::mutex, its scoped lock and a condition
// variable, annotated so that Clang's -Wthread-safety checks every access to a
// field marked OSTREL_GUARDED_BY(mutex) against the locks held where it
// happens, and every call of a function marked OSTREL_REQUIRES(mutex). Other
// compilers see plain std::mutex code: the annotations compile to nothing.
//
//   class Counter {
//    public:
//     void add() OSTREL_EXCLUDES(mutex_) { MutexLock lock(mutex_); ++count_; }
//    private:
//     Mutex mutex_;
//     int count_ OSTREL_GUARDED_BY(mutex_) = 0;
//   };
//
// The same rules as std::mutex: not recursive; lock and unlock on one thread.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define OSTREL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define OSTREL_THREAD_ANNOTATION(x)
#endif

/// A field that may be read or written only with `mutex` held.
#define OSTREL_GUARDED_BY(mutex) OSTREL_THREAD_ANNOTATION(guarded_by(mutex))
/// A function that must be called with the mutexes held (and keeps them).
#define OSTREL_REQUIRES(...) OSTREL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
/// A function that must be called without the mutexes (it takes them itself).
#define OSTREL_EXCLUDES(...) OSTREL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define OSTREL_ACQUIRE(...) OSTREL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define OSTREL_RELEASE(...) OSTREL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define OSTREL_CAPABILITY(name) OSTREL_THREAD_ANNOTATION(capability(name))
#define OSTREL_SCOPED_CAPABILITY OSTREL_THREAD_ANNOTATION(scoped_lockable)

namespace OstrelCore {

class OSTREL_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() OSTREL_ACQUIRE() { mutex_.lock(); }
  void unlock() OSTREL_RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

/// Holds a Mutex from its construction to the end of its scope.
class OSTREL_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) OSTREL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() OSTREL_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

/// A condition variable whose waits take the Mutex they release while they
/// wait and hold again when they return. Waits may return without a notify:
/// callers test their condition in a loop.
class CondVar {
 public:
  void notifyOne() noexcept { condition_.notify_one(); }
  void notifyAll() noexcept { condition_.notify_all(); }

  /// Waits until notified or until `deadline`; false when the deadline passed.
  template <class Clock, class Duration>
  bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      OSTREL_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    const std::cv_status status = condition_.wait_until(lock, deadline);
    lock.release();  // the caller still holds the mutex, as the annotation says
    return status == std::cv_status::no_timeout;
  }

  /// Waits until notified or until `timeout` has passed; false when it has.
  template <class Rep, class Period>
  bool waitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout) OSTREL_REQUIRES(mutex) {
    return waitUntil(mutex, std::chrono::steady_clock::now() + timeout);
  }

  /// Waits until notified.
  void wait(Mutex& mutex) OSTREL_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    condition_.wait(lock);
    lock.release();
  }

 private:
  std::condition_variable condition_;
};

}  // namespace OstrelCore
