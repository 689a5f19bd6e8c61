/*
 * Tests ScanPhase values and the ScanViewModel that publishes them. This test's thread acts as the
 * main thread, and a ManualExecutor is its queue, so every block a scan posts waits until the test
 * drains it. A Script drives each fake scan step by step: the test waits for the engine to start,
 * hands it reports one at a time, decides how scanTree ends, and waits for the engine's release on
 * the scan's thread. record() logs every notification with the value stored at that moment, so
 * tests can check the order of willChange and new values. TearDown ends every script and waits for
 * its release, so no scan thread is left using the fixture's objects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanModel.h"
#include "OstrelCore/ScanViewModel.h"
#include "Printers.h"
#include "TempTree.h"

namespace OstrelCore {

namespace {

// Lets one std::visit take a lambda per alternative: the struct inherits every lambda and exposes
// all their call operators as one overload set.
template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
// Clang 14 does not deduce aggregate template arguments by itself.
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// Renders a phase for failure messages and the observer log: files, bytes and path while scanning,
// and root path and size when finished.
std::string describe(const ScanPhase& phase) {
  return std::visit(Overloaded{
                        [](const ScanPhase::Idle&) -> std::string { return "idle"; },
                        [](const ScanPhase::Scanning& s) {
                          return "scanning " + std::to_string(s.progress.files) + " files " +
                                 std::to_string(s.progress.bytes) + " bytes at " + s.progress.currentPath;
                        },
                        [](const ScanPhase::Finished& f) {
                          return "finished " + f.tree.root.url().path() + " " +
                                 std::to_string(f.tree.root.size()) + " bytes";
                        },
                        [](const ScanPhase::Failed& f) { return "failed: " + f.description; },
                        [](const ScanPhase::Cancelled&) -> std::string { return "cancelled"; },
                    },
                    phase.state());
}

// An absent source reads as "none".
std::string describe(const std::optional<FileURL>& source) { return source ? source->path() : "none"; }

}  // namespace

namespace {

using namespace std::chrono_literals;

// Bound of every wait for another thread; reached only when a test fails.
constexpr std::chrono::milliseconds kWait = 10s;

// A one-node tree whose root size, total bytes and stats bytes all equal bytes, with one file and
// one directory; the root's name is the URL's last path component.
ScanTree makeTree(std::string_view path, std::int64_t bytes) {
  const FileURL url = FileURL::directory(path);
  return ScanTree{
      .root = ScanNode(url, url.lastPathComponent(), true, bytes, 1, {}),
      .result = ScanResult{.totalBytes = bytes,
                           .stats = ScanStats{.files = 1, .directories = 1, .bytes = bytes, .denied = 0},
                           .failures = {}},
  };
}

// Bytes are files times 4096, so progressAt(2, ...) reports 8192 bytes, which the log expectations
// depend on.
ScanProgress progressAt(std::int64_t files, std::string path) {
  return ScanProgress{.files = files, .bytes = files * 4096, .currentPath = std::move(path)};
}

// --- ScanPhase ----------------------------------------------------------------

TEST(ScanPhase, EqualOnlyForTheSameCaseWithEqualPayloads) {
  // Built twice, so equal phases are equal values, not the same object.
  const auto distinctPhases = [] {
    // No two entries are equal: entries of the same case differ in path, bytes, file count,
    // description or tree, and an empty description is included.
    return std::vector<ScanPhase>{
        ScanPhase::idle(),
        ScanPhase::cancelled(),
        ScanPhase::scanning(progressAt(1, "/a/x")),
        ScanPhase::scanning(progressAt(1, "/a/y")),
        ScanPhase::scanning(ScanProgress{.files = 1, .bytes = 1, .currentPath = "/a/x"}),
        ScanPhase::scanning(progressAt(2, "/a/x")),
        ScanPhase::failed("disk on fire"),
        ScanPhase::failed("disk on ice"),
        ScanPhase::failed(""),
        ScanPhase::finished(makeTree("/a", 4096)),
        ScanPhase::finished(makeTree("/a", 8192)),
        ScanPhase::finished(makeTree("/b", 4096)),
    };
  };
  const std::vector<ScanPhase> left = distinctPhases();
  const std::vector<ScanPhase> right = distinctPhases();
  for (std::size_t i = 0; i < left.size(); ++i) {
    for (std::size_t j = 0; j < right.size(); ++j) {
      // Checks every pair: a pair must compare equal exactly when it has the same index, so
      // equality is neither looser nor stricter than it should be.
      EXPECT_EQ(left[i] == right[j], i == j) << describe(left[i]) << " vs " << describe(right[j]);
    }
  }
  // A default-constructed phase is idle.
  EXPECT_EQ(ScanPhase(), ScanPhase::idle());
}

TEST(ScanPhase, EachCaseAnswersOnlyItsOwnQuestion) {
  const struct {
    ScanPhase phase;
    const char* name;
  } cases[] = {{ScanPhase::idle(), "idle"},
               {ScanPhase::scanning(progressAt(1, "/a")), "scanning"},
               {ScanPhase::finished(makeTree("/a", 1)), "finished"},
               {ScanPhase::failed("no"), "failed"},
               {ScanPhase::cancelled(), "cancelled"}};
  for (const auto& c : cases) {
    const std::string name = c.name;
    EXPECT_EQ(c.phase.isIdle(), name == "idle") << name;
    EXPECT_EQ(c.phase.isScanning(), name == "scanning") << name;
    EXPECT_EQ(c.phase.isFinished(), name == "finished") << name;
    EXPECT_EQ(c.phase.isFailed(), name == "failed") << name;
    EXPECT_EQ(c.phase.isCancelled(), name == "cancelled") << name;
    // Each pointer getter returns non-null only for its own case, matching the std::get_if lookups
    // behind them.
    EXPECT_EQ(c.phase.progress() != nullptr, c.phase.isScanning()) << name;
    EXPECT_EQ(c.phase.tree() != nullptr, c.phase.isFinished()) << name;
    EXPECT_EQ(c.phase.failureDescription() != nullptr, c.phase.isFailed()) << name;
  }
}

// --- ScanViewModel ------------------------------------------------------------

// Drives one fake scan from the test. The engine's scanTree() announces that it
// has started, makes each progress report the test hands it (on the scan's
// thread), and ends as the test says. The engine is released on the scan's
// thread after everything else it holds, so released() means that thread is
// done with everything the test can see.
class Script {
 public:
  using Outcome = std::function<ScanTree()>;

  // Runs on the scan's thread inside scanTree(). It records the root and token, signals the start,
  // then serves queued reports in order until an outcome is set. Any reports still queued are made
  // before the scan finishes.
  ScanTree run(const FileURL& root, const ScanCancellationToken& token, const ProgressCallback& progress) {
    std::unique_lock lock(mutex_);
    root_ = root;
    token_ = &token;
    started_ = true;
    changed_.notify_all();
    for (;;) {
      changed_.wait(lock, [&] { return !reports_.empty() || outcome_; });
      if (!reports_.empty()) {
        const ScanProgress snapshot = std::move(reports_.front());
        reports_.pop_front();
        // Unlocked while the callback runs, so the test thread can keep using the script while the
        // model posts from this thread.
        lock.unlock();
        if (progress) progress(snapshot);
        lock.lock();
        // Counted only after the callback has returned, which is what report() waits for.
        ++reportsMade_;
        changed_.notify_all();
        continue;
      }
      // Cleared before the outcome runs, because the token belongs to the model's scan and may be
      // gone once scanTree returns.
      token_ = nullptr;
      // Copied out, so the outcome runs without holding the lock.
      const Outcome outcome = *outcome_;
      lock.unlock();
      return outcome();
    }
  }

  // Called from the engine's destructor, which ScanViewModel reaches last on the scan's thread.
  void released() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  [[nodiscard]] bool waitUntilStarted() {
    std::unique_lock lock(mutex_);
    // False if the scan did not start within kWait.
    return changed_.wait_for(lock, kWait, [&] { return started_; });
  }

  [[nodiscard]] bool hasStarted() {
    std::lock_guard lock(mutex_);
    return started_;
  }

  [[nodiscard]] FileURL root() {
    std::lock_guard lock(mutex_);
    return root_;
  }

  /// Only while the scan runs, that is after it started and before finish().
  [[nodiscard]] bool isTokenCancelled() {
    std::lock_guard lock(mutex_);
    // A null token means no scan is in its report loop: it has not started or has already taken
    // its outcome.
    if (token_ == nullptr) {
      ADD_FAILURE() << "no scan is running";
      return false;
    }
    return token_->isCancelled();
  }

  /// Has the scan report `snapshot` and waits until the progress callback returned.
  [[nodiscard]] bool report(ScanProgress snapshot) {
    std::unique_lock lock(mutex_);
    reports_.push_back(std::move(snapshot));
    // Each report gets a sequence number; since reports are served in order, reaching it also
    // covers every earlier report.
    const int target = ++reportsAsked_;
    changed_.notify_all();
    return changed_.wait_for(lock, kWait, [&] { return reportsMade_ >= target; });
  }

  /// Lets the scan end with what `outcome` returns or throws; the first call wins.
  void finish(Outcome outcome) {
    std::lock_guard lock(mutex_);
    // Later calls are ignored, so TearDown's throwingCancelled() never replaces an outcome the
    // test already set.
    if (!outcome_) outcome_ = std::move(outcome);
    changed_.notify_all();
  }

  [[nodiscard]] bool waitUntilReleased() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return released_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  FileURL root_;
  // Points at the token the model owns; it is set only between the start and the outcome.
  const ScanCancellationToken* token_ = nullptr;
  std::deque<ScanProgress> reports_;
  int reportsAsked_ = 0;
  int reportsMade_ = 0;
  std::optional<Outcome> outcome_;
  bool released_ = false;
};

constexpr ScanOptions kOptions{.crossMountPoints = false, .includeCloudStorage = false};

// Passes every scanTree call to its Script and tells the script when the engine is destroyed.
class FakeEngine final : public ScanEngine {
 public:
  explicit FakeEngine(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  ~FakeEngine() override { script_->released(); }

  ScanTree scanTree(const FileURL& root, const ScanCancellationToken& token,
                    const ProgressCallback& progress) const override {
    return script_->run(root, token, progress);
  }

 private:
  std::shared_ptr<Script> script_;
};

// The real engine, telling the script when it is released.
class ObservedScanner final : public ScanEngine {
 public:
  // Wraps a DirectoryScanner that neither crosses mount points nor includes cloud storage, and
  // reports its release like FakeEngine.
  explicit ObservedScanner(std::shared_ptr<Script> script) : scanner_(kOptions), script_(std::move(script)) {}
  ~ObservedScanner() override { script_->released(); }

  ScanTree scanTree(const FileURL& root, const ScanCancellationToken& token,
                    const ProgressCallback& progress) const override {
    return scanner_.scanTree(root, token, progress);
  }

 private:
  DirectoryScanner scanner_;
  std::shared_ptr<Script> script_;
};

// Each call of the outcome returns a fresh copy of the captured tree.
Script::Outcome returning(ScanTree tree) {
  return [tree] { return tree; };
}

// ScanError is the exception runScan turns into the cancelled phase.
Script::Outcome throwingCancelled() {
  return []() -> ScanTree { throw ScanError::cancelled(); };
}

// This test's thread is the main thread; executor_ is its main queue.
class ScanViewModelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Let every scan end, and wait until its thread is done with what we share.
    for (const std::shared_ptr<Script>& script : scripts_) {
      // Harmless when the test already finished the script, since finish() keeps the first
      // outcome.
      script->finish(throwingCancelled());
      EXPECT_TRUE(script->waitUntilReleased());
    }
  }

  // Every script is kept, so TearDown can end it and wait for it.
  std::shared_ptr<Script> newScript() { return scripts_.emplace_back(std::make_shared<Script>()); }

  // Starts a scan of path driven by a new script, and returns the script for the test to steer.
  std::shared_ptr<Script> startScan(std::string_view path) {
    std::shared_ptr<Script> script = newScript();
    model_->scan(FileURL::directory(path), std::make_shared<FakeEngine>(script));
    return script;
  }

  /// Logs every notification of model_, with the value stored at that moment.
  /// The callbacks live no longer than the model they observe.
  void record() {
    ScanViewModel* model = model_.get();
    subscriptions_.push_back(
        model->objectWillChange().subscribe([this] { log_.emplace_back("willChange"); }));
    subscriptions_.push_back(
        model->sourceStream().subscribe([this, model](const std::optional<FileURL>& source) {
          // Reads model->source() inside the callback, so the log shows whether the value was
          // already stored when observers were told of it.
          log_.push_back("source " + describe(source) + " (was " + describe(model->source()) + ")");
        }));
    subscriptions_.push_back(model->phaseStream().subscribe([this, model](const ScanPhase& phase) {
      log_.push_back("phase " + describe(phase) + " (was " + describe(model->phase()) + ")");
    }));
  }

  // Nothing posted runs until the test drains this executor.
  std::shared_ptr<ManualExecutor> executor_ = std::make_shared<ManualExecutor>();
  // Declared after executor_, so that executor is already built when the model is created.
  std::shared_ptr<ScanViewModel> model_ = ScanViewModel::create(executor_);
  std::vector<std::string> log_;
  std::vector<Subscription> subscriptions_;
  std::vector<std::shared_ptr<Script>> scripts_;
};

using Log = std::vector<std::string>;

TEST_F(ScanViewModelTest, NewModelIsIdleAndCancelMakesItCancelledWithoutAScan) {
  record();
  // Subscribing delivers the current values at once, without a willChange.
  EXPECT_EQ(log_, (Log{"source none (was none)", "phase idle (was idle)"}));
  EXPECT_EQ(model_->phase(), ScanPhase::idle());
  EXPECT_EQ(model_->source(), std::nullopt);

  log_.clear();
  model_->cancel();
  // With no scan running, cancel() assigns the phase directly on this thread and posts nothing.
  EXPECT_EQ(log_, (Log{"willChange", "phase cancelled (was idle)"}));
  EXPECT_EQ(model_->source(), std::nullopt);
  EXPECT_EQ(executor_->pendingCount(), 0u);

  // Both argument checks throw before anything is assigned, so the phase stays cancelled and the
  // source stays empty.
  EXPECT_THROW((void)ScanViewModel::create(nullptr), std::invalid_argument);
  EXPECT_THROW(model_->scan(FileURL::directory("/data"), nullptr), std::invalid_argument);
  EXPECT_EQ(model_->phase(), ScanPhase::cancelled());
  EXPECT_EQ(model_->source(), std::nullopt);
}

TEST_F(ScanViewModelTest, ScanShowsScanningAtOnceThenEachReportThenTheTree) {
  record();
  log_.clear();
  const std::shared_ptr<Script> script = startScan("/data");

  // Set before the scan's thread could queue anything.
  EXPECT_EQ(log_, (Log{"willChange", "source /data (was none)", "willChange",
                       "phase scanning 0 files 0 bytes at /data (was idle)"}));
  EXPECT_EQ(model_->phase(),
            ScanPhase::scanning(ScanProgress{.files = 0, .bytes = 0, .currentPath = "/data"}));
  EXPECT_EQ(model_->source(), FileURL::directory("/data"));
  EXPECT_EQ(executor_->pendingCount(), 0u);

  ASSERT_TRUE(script->waitUntilStarted());
  EXPECT_EQ(script->root(), FileURL::directory("/data"));
  // report() returns only after the callback has posted, so the pending count is exact here.
  ASSERT_TRUE(script->report(progressAt(1, "/data/a")));
  ASSERT_TRUE(script->report(progressAt(2, "/data/b")));
  EXPECT_EQ(executor_->pendingCount(), 2u);         // one block per report, no throttling
  EXPECT_EQ(model_->phase().progress()->files, 0);  // nothing assigned off the main queue

  log_.clear();
  // Draining runs both blocks in order, leaving the later report as the phase.
  EXPECT_EQ(executor_->drain(), 2u);
  EXPECT_EQ(model_->phase(), ScanPhase::scanning(progressAt(2, "/data/b")));

  script->finish(returning(makeTree("/data", 8192)));
  // Once the engine is released, runScan has already posted its outcome, so the drain below finds
  // it.
  ASSERT_TRUE(script->waitUntilReleased());
  EXPECT_EQ(executor_->drain(), 1u);
  EXPECT_EQ(model_->phase(), ScanPhase::finished(makeTree("/data", 8192)));
  EXPECT_EQ(log_,
            (Log{
                "willChange",
                "phase scanning 1 files 4096 bytes at /data/a (was scanning 0 files 0 bytes at /data)",
                "willChange",
                "phase scanning 2 files 8192 bytes at /data/b (was scanning 1 files 4096 bytes at /data/a)",
                "willChange",
                "phase finished /data 8192 bytes (was scanning 2 files 8192 bytes at /data/b)",
            }));

  // Cancelling a finished scan drops the tree and keeps the source.
  model_->cancel();
  EXPECT_EQ(model_->phase(), ScanPhase::cancelled());
  EXPECT_EQ(model_->source(), FileURL::directory("/data"));
}

TEST_F(ScanViewModelTest, HowTheEngineEndsBecomesThePhase) {
  struct Case {
    const char* name;
    Script::Outcome outcome;
    ScanPhase expected;
  };
  // ScanError becomes cancelled, any other std::exception becomes failed with its what() text, and
  // anything else thrown becomes failed with "unknown error".
  const Case cases[] = {
      {"returns a tree", returning(makeTree("/data", 4096)), ScanPhase::finished(makeTree("/data", 4096))},
      {"throws ScanError", throwingCancelled(), ScanPhase::cancelled()},
      {"throws another exception", []() -> ScanTree { throw std::runtime_error("disk on fire"); },
       ScanPhase::failed("disk on fire")},
      {"throws a non-exception", []() -> ScanTree { throw 42; }, ScanPhase::failed("unknown error")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each scan starts from the phase the previous one left.
    const std::shared_ptr<Script> script = startScan("/data");
    ASSERT_TRUE(script->waitUntilStarted());
    script->finish(c.outcome);
    ASSERT_TRUE(script->waitUntilReleased());
    // Exactly one block, the outcome, since no reports were made.
    EXPECT_EQ(executor_->drain(), 1u);
    EXPECT_EQ(model_->phase(), c.expected);
    EXPECT_EQ(model_->source(), FileURL::directory("/data"));
  }
}

TEST_F(ScanViewModelTest, ObserversSeeWillChangeBeforeEachNewValueAlsoWhenItIsEqual) {
  record();
  log_.clear();
  // Adopting the same tree twice still notifies twice: every assignment is published, not only
  // changes.
  model_->adopt(makeTree("/saved", 4096), FileURL::directory("/saved"));
  model_->adopt(makeTree("/saved", 4096), FileURL::directory("/saved"));
  model_->cancel();
  model_->cancel();
  EXPECT_EQ(log_, (Log{
                      "willChange",
                      "source /saved (was none)",
                      "willChange",
                      "phase finished /saved 4096 bytes (was idle)",
                      "willChange",
                      "source /saved (was /saved)",
                      "willChange",
                      "phase finished /saved 4096 bytes (was finished /saved 4096 bytes)",
                      "willChange",
                      "phase cancelled (was finished /saved 4096 bytes)",
                      "willChange",
                      "phase cancelled (was cancelled)",
                  }));
  EXPECT_EQ(model_->source(), FileURL::directory("/saved"));
  EXPECT_EQ(executor_->pendingCount(), 0u);
}

TEST_F(ScanViewModelTest, SecondScanHidesEverythingTheFirstStillProduces) {
  const std::shared_ptr<Script> first = startScan("/first");
  ASSERT_TRUE(first->waitUntilStarted());
  ASSERT_TRUE(first->report(progressAt(1, "/first/a")));
  // The first scan's first report is queued under that scan's token.
  EXPECT_EQ(executor_->pendingCount(), 1u);

  const std::shared_ptr<Script> second = startScan("/second");
  // Starting the second scan cancelled the first scan's token.
  EXPECT_TRUE(first->isTokenCancelled());
  ASSERT_TRUE(second->waitUntilStarted());
  EXPECT_FALSE(second->isTokenCancelled());

  // The first scan runs on for a moment, but what it reports is not queued...
  ASSERT_TRUE(first->report(progressAt(2, "/first/b")));
  // The first scan's callback sees its cancelled token and posts nothing.
  EXPECT_EQ(executor_->pendingCount(), 1u);
  ASSERT_TRUE(second->report(progressAt(1, "/second/a")));
  EXPECT_EQ(executor_->pendingCount(), 2u);
  // ...nor is its tree...
  first->finish(returning(makeTree("/first", 4096)));
  ASSERT_TRUE(first->waitUntilReleased());
  // runScan skips posting an outcome when its token is cancelled, so the count is unchanged.
  EXPECT_EQ(executor_->pendingCount(), 2u);

  // ...and its report queued before the second scan started assigns nothing.
  record();
  log_.clear();
  // The first of the two blocks carries the first scan's cancelled token and assigns nothing when
  // it runs; only the second scan's report is logged.
  EXPECT_EQ(executor_->drain(), 2u);
  EXPECT_EQ(
      log_,
      (Log{"willChange",
           "phase scanning 1 files 4096 bytes at /second/a (was scanning 0 files 0 bytes at /second)"}));

  second->finish(returning(makeTree("/second", 8192)));
  ASSERT_TRUE(second->waitUntilReleased());
  EXPECT_EQ(executor_->drain(), 1u);
  EXPECT_EQ(model_->phase(), ScanPhase::finished(makeTree("/second", 8192)));
  EXPECT_EQ(model_->source(), FileURL::directory("/second"));
}

TEST_F(ScanViewModelTest, CancelOrAdoptDuringAScanHidesEverythingTheScanStillProduces) {
  struct Case {
    const char* name;
    std::function<void(ScanViewModel&)> interrupt;
    ScanPhase expectedPhase;
    FileURL expectedSource;
  };
  const Case cases[] = {
      {"cancel", [](ScanViewModel& model) { model.cancel(); }, ScanPhase::cancelled(),
       FileURL::directory("/data")},
      {"adopt",
       [](ScanViewModel& model) { model.adopt(makeTree("/saved", 4096), FileURL::directory("/saved")); },
       ScanPhase::finished(makeTree("/saved", 4096)), FileURL::directory("/saved")},
  };
  // How the interrupted scan ends: a tree, or the error the real engine throws.
  const Script::Outcome endings[] = {returning(makeTree("/data", 8192)), throwingCancelled()};

  for (const Case& c : cases) {
    for (const Script::Outcome& ending : endings) {
      // The two endings are told apart by address.
      SCOPED_TRACE(std::string(c.name) +
                   (&ending == &endings[0] ? ", scan returns a tree" : ", scan throws"));
      const std::shared_ptr<Script> script = startScan("/data");
      ASSERT_TRUE(script->waitUntilStarted());
      ASSERT_TRUE(script->report(progressAt(1, "/data/a")));
      ASSERT_TRUE(script->report(progressAt(2, "/data/b")));

      c.interrupt(*model_);
      EXPECT_EQ(model_->phase(), c.expectedPhase);
      EXPECT_EQ(model_->source(), c.expectedSource);
      // The interruption cancelled the token while the engine is still in its report loop.
      EXPECT_TRUE(script->isTokenCancelled());

      // This third report stops at the progress callback, since the token is already cancelled.
      ASSERT_TRUE(script->report(progressAt(3, "/data/c")));
      script->finish(ending);
      ASSERT_TRUE(script->waitUntilReleased());
      EXPECT_EQ(executor_->drain(), 2u);  // the two reports queued before the interruption
      // The two earlier blocks have run but carry the cancelled token, so the interrupted phase
      // stands.
      EXPECT_EQ(model_->phase(), c.expectedPhase);
      EXPECT_EQ(model_->source(), c.expectedSource);
    }
  }
}

TEST_F(ScanViewModelTest, ModelReleasedBeforeItsScanStartsScansNothing) {
  std::function<void()> work;
  std::shared_ptr<ScanViewModel> model =
      ScanViewModel::create(executor_, [&work](std::function<void()> scan) { work = std::move(scan); });
  const std::shared_ptr<Script> script = newScript();
  model->scan(FileURL::directory("/data"), std::make_shared<FakeEngine>(script));
  EXPECT_TRUE(model->phase().progress() != nullptr);

  const std::weak_ptr<ScanViewModel> weakModel = model;
  model.reset();
  EXPECT_TRUE(weakModel.expired());  // the pending scan holds it weakly only

  // Should the engine run after all, it returns at once.
  script->finish(returning(makeTree("/data", 4096)));
  ASSERT_TRUE(work);
  // Runs the stored work on its own thread; runScan finds the model gone and returns without
  // calling the engine.
  std::thread(std::move(work)).join();
  EXPECT_FALSE(script->hasStarted());
  // The engine was moved into runScan's parameter, so it is freed when runScan returns.
  EXPECT_TRUE(script->waitUntilReleased());
  EXPECT_EQ(executor_->pendingCount(), 0u);
}

TEST_F(ScanViewModelTest, ModelReleasedDuringItsScanLivesUntilTheScanEnds) {
  record();
  const std::shared_ptr<Script> script = startScan("/data");
  ASSERT_TRUE(script->waitUntilStarted());

  const std::weak_ptr<ScanViewModel> weakModel = model_;
  model_.reset();
  EXPECT_FALSE(weakModel.expired());  // the running scan holds it
  ASSERT_TRUE(script->report(progressAt(1, "/data/a")));
  // The report is still posted while the running scan holds the model's only owning reference.
  EXPECT_EQ(executor_->pendingCount(), 1u);

  script->finish(returning(makeTree("/data", 4096)));
  ASSERT_TRUE(script->waitUntilReleased());
  EXPECT_TRUE(weakModel.expired());  // torn down on the scan's thread

  // The queued updates find no view model and do nothing.
  log_.clear();
  // The report and the outcome each find the weak pointer expired and assign nothing, so the log
  // stays empty.
  EXPECT_EQ(executor_->drain(), 2u);
  EXPECT_EQ(log_, Log{});
}

TEST_F(ScanViewModelTest, ScanThatCannotStartAThreadFails) {
  // Throws the kind of error std::thread raises when no thread can be created.
  model_ = ScanViewModel::create(executor_, [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
  });
  const std::shared_ptr<Script> script = newScript();
  model_->scan(FileURL::directory("/data"), std::make_shared<FakeEngine>(script));

  ASSERT_TRUE(model_->phase().failureDescription() != nullptr);
  // The description is the exception's what() text, which is not empty here.
  EXPECT_NE(*model_->phase().failureDescription(), "");
  // The source is assigned before launching, so it stays even though the scan failed.
  EXPECT_EQ(model_->source(), FileURL::directory("/data"));
  EXPECT_FALSE(script->hasStarted());
  EXPECT_EQ(executor_->pendingCount(), 0u);
}

TEST_F(ScanViewModelTest, RealScannerEndsWithTheTreeOnDisk) {
  OstrelTesting::TempTree tree;
  // The test expects the scanner's total to be the sum of the three files' allocated sizes on
  // disk.
  const std::int64_t bytes = OstrelTesting::allocatedSize(tree.file("a/one", 10000)) +
                             OstrelTesting::allocatedSize(tree.file("b/two", 5000)) +
                             OstrelTesting::allocatedSize(tree.file("three", 100));
  std::vector<ScanPhase> phases;
  const Subscription recording =
      model_->phaseStream().subscribe([&](const ScanPhase& phase) { phases.push_back(phase); });

  const std::shared_ptr<Script> script = newScript();
  model_->scan(FileURL::directory(tree.root()), std::make_shared<ObservedScanner>(script));
  // Drains blocks as they arrive until the tree is published; every phase seen before then must be
  // scanning.
  while (model_->phase().tree() == nullptr) {
    ASSERT_TRUE(model_->phase().progress() != nullptr) << describe(model_->phase());
    // Waits until a block is pending, and fails the test if the wait runs out.
    ASSERT_TRUE(executor_->waitForPending(1, kWait));
    executor_->drain();
  }
  ASSERT_TRUE(script->waitUntilReleased());
  // After the release nothing more is posted, so the tree was the last block.
  EXPECT_EQ(executor_->drain(), 0u);

  const ScanTree& result = *model_->phase().tree();
  EXPECT_EQ(result.root.url(), FileURL::directory(tree.root()));
  EXPECT_EQ(result.root.size(), bytes);
  EXPECT_EQ(result.result.stats, (ScanStats{.files = 3, .directories = 3, .bytes = bytes, .denied = 0}));
  EXPECT_EQ(model_->source(), FileURL::directory(tree.root()));

  // idle, scanning from the start, each report, and the totals just before the tree.
  ASSERT_GE(phases.size(), 4u);
  EXPECT_EQ(phases.front(), ScanPhase::idle());
  for (std::size_t i = 1; i + 1 < phases.size(); ++i) EXPECT_TRUE(phases[i].progress() != nullptr) << i;
  // The scanner's last report carries the final totals and the root path, just before the finished
  // phase.
  EXPECT_EQ(phases[phases.size() - 2],
            ScanPhase::scanning(
                ScanProgress{.files = 3, .bytes = bytes, .currentPath = tree.root(), .directories = 3}));
}

}  // namespace

}  // namespace OstrelCore
