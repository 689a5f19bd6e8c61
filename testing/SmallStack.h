#pragma once

// Runs a piece of a test on a thread with a small stack, so that a test shows
// that an operation does not recurse once per level of a deep tree.

#include <gtest/gtest.h>
#include <pthread.h>

#include <exception>
#include <functional>

namespace OstrelTesting {

/// Runs `work` on a thread with a 512 KiB stack and rethrows what it threw.
inline void onSmallStack(const std::function<void()>& work) {
  struct Job {
    const std::function<void()>* work;
    std::exception_ptr error;
  } job{&work, nullptr};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    auto* j = static_cast<Job*>(argument);
    try {
      (*j->work)();
    } catch (...) {
      j->error = std::current_exception();
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace OstrelTesting
