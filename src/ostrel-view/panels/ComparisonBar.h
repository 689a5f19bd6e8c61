#pragma once

// ComparisonBar is the bar shown while the tree on screen is compared with an
// older scan (Comparison.h): whose scan it is and how the folder at the centre
// changed since (new, unchanged, or by how much, from what to what), how many
// of its entries are gone and their size, and a warning when the older scan
// is of another folder; and Stop Comparing. GUI thread only.

#include <QFrame>
#include <vector>

#include "OstrelCore/ScanTree.h"

class QLabel;

namespace OstrelView {

class Comparison;

class ComparisonBar final : public QFrame {
  Q_OBJECT

 public:
  explicit ComparisonBar(QWidget* parent = nullptr);

  /// Shows how the centre, trail.back(), changed by `comparison`, or hides
  /// the bar without a comparison or a trail. Returns whether it is shown.
  bool showFor(const Comparison* comparison, const std::vector<OstrelCore::ScanNode>& trail);

 signals:
  void stopRequested();

 private:
  QLabel* label_ = nullptr;
};

}  // namespace OstrelView
