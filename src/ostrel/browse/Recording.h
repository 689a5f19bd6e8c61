#pragma once

// Recording the scan the browser shows in the history, as --record does: at
// the start with --record, and on the key R. Only a whole scan made now is
// recorded, and once: after a deletion or a rescan of a subfolder the tree is
// no longer what one scan saw (times differ, and links may count twice), so
// a rescan of the top folder has to come first. Main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "OstrelCore/ScanTree.h"
#include "Scanning.h"
#include "Screen.h"

namespace Ostrel {

/// --record: records `tree` (scanned now, as `timing` says) with a notice
/// meanwhile and returns its number in the history, or none with `message`
/// saying why. None, and nothing done, without --record.
[[nodiscard]] std::optional<std::int64_t> recordFirstScan(const Options& options,
                                                          const OstrelCore::ScanTree& tree,
                                                          const ScanTiming& timing, const Look& look,
                                                          std::string& message);

/// What the history holds of the tree shown.
class ScanRecording {
 public:
  /// `timing` is the scan's, for a scan made now (none for a saved scan);
  /// `recordedAs` the history's number for it when --record kept it already.
  ScanRecording(std::optional<ScanTiming> timing, std::optional<std::int64_t> recordedAs)
      : timing_(timing), recordedAs_(recordedAs) {}

  /// R: records `tree`, the tree shown, unless it may not or is already;
  /// `message` says which, or under which number it went.
  void record(const Options& options, const OstrelCore::ScanTree& tree, const Look& look,
              std::string& message);
  /// The tree shown was deleted from, or a subfolder of it scanned again.
  void edited() noexcept { edited_ = true; }
  /// The top folder was scanned again: a new scan of its own, not recorded yet.
  void rescanned(const ScanTiming& timing) noexcept {
    timing_ = timing;
    edited_ = false;
    recordedAs_.reset();
  }

 private:
  std::optional<ScanTiming> timing_;        // of the tree's scan; none for a saved scan
  bool edited_ = false;                     // deleted from or partly rescanned since the scan
  std::optional<std::int64_t> recordedAs_;  // the tree as scanned is in the history
};

}  // namespace Ostrel
