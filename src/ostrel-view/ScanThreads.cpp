/*
 * Runs each piece of background work on its own std::thread and pairs it with a shared done flag,
 * so launch can reap finished threads and joinAll can wait for the rest.
 */
#include "ScanThreads.h"

#include <utility>

namespace OstrelView {

OstrelCore::BackgroundLauncher ScanThreads::launcher() {
  return [this](std::function<void()> work) { launch(std::move(work)); };
}

void ScanThreads::launch(std::function<void()> work) {
  // Join what has ended, so a long session keeps no finished threads around.
  std::erase_if(threads_, [](Entry& entry) {
    // The acquire load pairs with the release store after work() returns, so a thread seen as done
    // only needs its exit joined.
    if (!entry.done->load(std::memory_order_acquire)) return false;
    entry.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), done] {
    work();
    done->store(true, std::memory_order_release);
  });
  threads_.push_back(Entry{std::move(thread), std::move(done)});
}

void ScanThreads::joinAll() {
  for (Entry& entry : threads_) entry.thread.join();
  threads_.clear();
}

}  // namespace OstrelView
