#include "OstrelCore/ScanViewModel.h"

#include <exception>
#include <stdexcept>
#include <thread>

#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanModel.h"

// Invariants:
// - phase_, source_ and token_ are touched on the main thread only: by the
//   public operations and by blocks run by mainExecutor_.
// - The only state a scan's threads share with the main thread is its token.
//   Each scan tests it before queueing a progress report, after scanTree()
//   ends, and when a queued block runs, so nothing of a cancelled or
//   superseded scan reaches the published state after the cancellation.
// - A token is never reset or reused: every scan gets a new one.

namespace OstrelCore {

// --- ScanPhase ---------------------------------------------------------------

const ScanProgress* ScanPhase::progress() const noexcept {
  const auto* scanning = std::get_if<Scanning>(&state_);
  return scanning != nullptr ? &scanning->progress : nullptr;
}

const ScanTree* ScanPhase::tree() const noexcept {
  const auto* finished = std::get_if<Finished>(&state_);
  return finished != nullptr ? &finished->tree : nullptr;
}

const std::string* ScanPhase::failureDescription() const noexcept {
  const auto* failed = std::get_if<Failed>(&state_);
  return failed != nullptr ? &failed->description : nullptr;
}

// --- ScanViewModel -----------------------------------------------------------

namespace {

void launchDetachedThread(std::function<void()> work) {
  // Detached: the view model never waits for a scan. The thread owns all it
  // touches (the view model only while scanTree runs), so it may outlive
  // every caller.
  std::thread(std::move(work)).detach();
}

}  // namespace

std::shared_ptr<ScanViewModel> ScanViewModel::create(std::shared_ptr<MainExecutor> mainExecutor,
                                                     BackgroundLauncher launcher) {
  if (!mainExecutor) throw std::invalid_argument("ScanViewModel needs a main executor");
  if (!launcher) launcher = launchDetachedThread;
  return std::make_shared<ScanViewModel>(PrivateKey{}, std::move(mainExecutor), std::move(launcher));
}

ScanViewModel::ScanViewModel(PrivateKey, std::shared_ptr<MainExecutor> mainExecutor,
                             BackgroundLauncher launcher)
    : mainExecutor_(std::move(mainExecutor)), launcher_(std::move(launcher)) {}

void ScanViewModel::scan(const FileURL& url, std::shared_ptr<const ScanEngine> scanner) {
  if (!scanner) throw std::invalid_argument("ScanViewModel::scan needs a scanner");
  if (token_) token_->cancel();
  token_ = std::make_shared<ScanCancellationToken>();
  source_.assign(url);
  phase_.assign(ScanPhase::scanning(ScanProgress{.files = 0, .bytes = 0, .currentPath = url.path()}));

  try {
    launcher_([weakModel = weak_from_this(), scanner = std::move(scanner), url, token = token_]() mutable {
      runScan(std::move(weakModel), std::move(scanner), std::move(url), std::move(token));
    });
  } catch (const std::exception& error) {
    // No thread for the scan (std::system_error when the system has none left):
    // the scan ends before it starts.
    phase_.assign(ScanPhase::failed(error.what()));
  }
}

void ScanViewModel::runScan(std::weak_ptr<ScanViewModel> weakModel, std::shared_ptr<const ScanEngine> scanner,
                            FileURL url, Token token) {
  std::shared_ptr<ScanViewModel> model = weakModel.lock();
  if (!model) return;

  std::optional<ScanPhase> outcome;
  {
    // Holds nothing that dies with this call, so that even an engine that kept
    // the callback past scanTree() could do no harm.
    const ProgressCallback progress = [weakModel, token](const ScanProgress& snapshot) {
      if (token->isCancelled()) return;
      if (std::shared_ptr<ScanViewModel> alive = weakModel.lock()) {
        alive->setPhase(ScanPhase::scanning(snapshot), token);
      }
    };
    try {
      outcome = ScanPhase::finished(scanner->scanTree(url, *token, progress));
    } catch (const ScanError&) {
      outcome = ScanPhase::cancelled();
    } catch (const std::exception& error) {
      outcome = ScanPhase::failed(error.what());
    } catch (...) {
      outcome = ScanPhase::failed("unknown error");
    }
  }

  if (!token->isCancelled()) {
    try {
      model->setPhase(std::move(*outcome), token);
    } catch (...) {
      // Queueing failed (no memory): there is no one to tell on this thread.
    }
  }

  // The view model goes first (its teardown happens here when its last owner
  // let go during the scan), the scanner last: once the scanner is released,
  // this thread touches nothing its callers share.
  model.reset();
  weakModel.reset();
  token.reset();
  scanner.reset();
}

void ScanViewModel::setPhase(ScanPhase phase, Token token) {
  mainExecutor_->post([weakModel = weak_from_this(), phase = std::move(phase), token = std::move(token)] {
    std::shared_ptr<ScanViewModel> model = weakModel.lock();
    if (!model || token->isCancelled()) return;
    model->phase_.assign(phase);
  });
}

void ScanViewModel::cancel() {
  if (token_) token_->cancel();
  phase_.assign(ScanPhase::cancelled());
}

void ScanViewModel::adopt(ScanTree tree, FileURL source) {
  if (token_) token_->cancel();
  source_.assign(std::move(source));
  phase_.assign(ScanPhase::finished(std::move(tree)));
}

}  // namespace OstrelCore
