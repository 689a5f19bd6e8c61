#include "Interrupt.h"

#include <signal.h>

#include <atomic>

namespace OstrelCommon {
namespace {

// The token the handler cancels; cancelling is a single lock-free store,
// which is all a signal handler may do here.
std::atomic<OstrelCore::ScanCancellationToken*> interruptedToken{nullptr};

void onInterrupt(int /*signal*/) {
  if (OstrelCore::ScanCancellationToken* token = interruptedToken.load()) token->cancel();
}

}  // namespace

bool cancelOnInterrupt(OstrelCore::ScanCancellationToken& token) {
  struct sigaction current {};
  if (::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return false;
  interruptedToken.store(&token);
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // Restart interrupted system calls, so that an interrupt never turns into a
  // failed directory listing; the scan notices the token instead.
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &action, nullptr) == 0;
}

void endOnInterrupt() {
  struct sigaction current {};
  if (::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == onInterrupt)
    ::signal(SIGINT, SIG_DFL);
}

}  // namespace OstrelCommon
