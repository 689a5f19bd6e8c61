#pragma once

// ShownTree is what the window shows, without the widgets that show it: the
// tree on screen and where it came from, which of its folders are unreadable
// (FolderMarks), the trail from its root down to the folder at the centre,
// and the older scan it is compared with (Comparison.h). A new tree keeps the
// older scan: they are compared all the same, their entries matched by their
// places below the two roots. It says by its signals what changed, and the
// window redraws. GUI thread only.

#include <QObject>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "OstrelCore/ScanTree.h"
#include "charts/ChartItems.h"
#include "compare/Comparison.h"

namespace OstrelView {

class ShownTree final : public QObject {
  Q_OBJECT

 public:
  /// Where the tree came from: a scan here, whose paths are this machine's
  /// and may be acted on, or a file.
  enum class Origin { scan, savedFile };

  /// Puts `tree` on screen; with `keepPlace`, the centre stays the same
  /// folder, or the nearest one above it that is still in the tree.
  void show(OstrelCore::ScanTree tree, Origin origin, bool keepPlace);

  /// Makes `chain` (from a child of the centre downwards) the new centre.
  void zoomInto(const std::vector<OstrelCore::ScanNode>& chain);
  /// Returns to the centre's parent, if any.
  void goBack();
  /// Makes trail()[index] the centre.
  void goTo(std::size_t index);

  /// Compares with `baseline` from now on, this tree and the next ones; null
  /// stops comparing.
  void setBaseline(std::shared_ptr<const Baseline> baseline);

  [[nodiscard]] const std::optional<OstrelCore::ScanTree>& tree() const noexcept { return tree_; }
  [[nodiscard]] Origin origin() const noexcept { return origin_; }
  /// Whether a tree scanned here is shown: its folders and files may be acted on.
  [[nodiscard]] bool isLive() const noexcept { return tree_ && origin_ == Origin::scan; }
  [[nodiscard]] const std::shared_ptr<const FolderMarks>& marks() const noexcept { return marks_; }
  /// The root, then down to the centre; empty while no tree is shown.
  [[nodiscard]] const std::vector<OstrelCore::ScanNode>& trail() const noexcept { return trail_; }
  [[nodiscard]] std::optional<OstrelCore::ScanNode> centre() const;
  /// The older scan; null when not comparing.
  [[nodiscard]] const std::shared_ptr<const Baseline>& baseline() const noexcept { return baseline_; }
  /// The comparison of the tree with the older scan; null when either is missing.
  [[nodiscard]] const std::shared_ptr<const Comparison>& comparison() const noexcept { return comparison_; }

 signals:
  /// Another tree is shown (or the one shown was changed); centreChanged follows.
  void treeChanged();
  /// The centre, or what is known of it, changed.
  void centreChanged();
  /// Comparing started, stopped, or goes on with another older scan;
  /// centreChanged follows while a tree is shown.
  void baselineChanged();

 private:
  std::optional<OstrelCore::ScanTree> tree_;
  Origin origin_ = Origin::scan;
  std::shared_ptr<const FolderMarks> marks_;      // of tree_
  std::vector<OstrelCore::ScanNode> trail_;       // the root, then down to the centre
  std::shared_ptr<const Baseline> baseline_;      // compared with; null when none is
  std::shared_ptr<const Comparison> comparison_;  // of tree_ with baseline_
};

}  // namespace OstrelView
