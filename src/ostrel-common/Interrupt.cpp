#include "Interrupt.h"

#include <signal.h>

#include <atomic>

namespace OstrelCommon {
namespace {

// The token the handler cancels; cancelling is a single lock-free store,
// which is all a signal handler may do here.
std::atomic<OstrelCore::ScanCancellationToken*> interruptedToken{nullptr};

// The signals given a handler (main thread only): endOnInterrupt resets them.
sigset_t handled;
bool handledSet = false;

void onInterrupt(int /*signal*/) {
  if (OstrelCore::ScanCancellationToken* token = interruptedToken.load()) token->cancel();
}

}  // namespace

bool cancelOnSignals(OstrelCore::ScanCancellationToken& token, std::initializer_list<int> signals) {
  interruptedToken.store(&token);
  if (!handledSet) {
    sigemptyset(&handled);
    handledSet = true;
  }
  bool installed = true;
  for (const int signal : signals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      installed = false;
      continue;
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Restart interrupted system calls, so that an interrupt never turns into
    // a failed directory listing; the scan notices the token instead.
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal, &action, nullptr) == 0) {
      sigaddset(&handled, signal);
    } else {
      installed = false;
    }
  }
  return installed;
}

bool cancelOnInterrupt(OstrelCore::ScanCancellationToken& token) { return cancelOnSignals(token, {SIGINT}); }

void endOnInterrupt() {
  if (!handledSet) return;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&handled, signal) != 1) continue;
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == onInterrupt)
      ::signal(signal, SIG_DFL);
  }
}

}  // namespace OstrelCommon
