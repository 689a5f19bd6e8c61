#pragma once

// ScanPanel is the bar shown while a scan runs: the files and bytes counted so
// far, the folder being read (elided in the middle, whole in its tooltip) and
// Cancel, which Esc presses too. Hidden until the first progress. GUI thread
// only.

#include <QFrame>

#include "OstrelCore/ScanProgress.h"

class QLabel;
class QPushButton;

namespace OstrelView {

class ScanPanel final : public QFrame {
  Q_OBJECT

 public:
  explicit ScanPanel(QWidget* parent = nullptr);

  /// Shows the panel with `progress`.
  void showProgress(const OstrelCore::ScanProgress& progress);

 signals:
  void cancelRequested();

 private:
  QLabel* progressLabel_ = nullptr;
  QLabel* currentPathLabel_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace OstrelView
