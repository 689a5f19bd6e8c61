#pragma once

// Breadcrumb shows the way from the root of the tree on screen down to the
// folder at the centre: a button for each folder, the root's with its path
// and the others' with their names, "›" between them. Each but the centre's
// asks to return to its folder. GUI thread only.

#include <QWidget>
#include <cstddef>
#include <vector>

#include "OstrelCore/ScanTree.h"

class QHBoxLayout;

namespace OstrelView {

class Breadcrumb final : public QWidget {
  Q_OBJECT

 public:
  explicit Breadcrumb(QWidget* parent = nullptr);

  /// `trail`: the root, then down to the centre; empty shows nothing.
  void setTrail(const std::vector<OstrelCore::ScanNode>& trail);

 signals:
  /// The button of trail[index] was clicked.
  void folderChosen(std::size_t index);

 private:
  QHBoxLayout* layout_ = nullptr;
};

}  // namespace OstrelView
