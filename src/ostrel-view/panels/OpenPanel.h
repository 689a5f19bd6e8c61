#pragma once

// OpenPanel is the bar shown while a saved scan is read: which file, and
// Cancel. Hidden until then. GUI thread only.

#include <QFrame>
#include <QString>

class QLabel;

namespace OstrelView {

class OpenPanel final : public QFrame {
  Q_OBJECT

 public:
  explicit OpenPanel(QWidget* parent = nullptr);

  /// Shows the panel for `file`, an absolute path.
  void showOpening(const QString& file);

 signals:
  void cancelRequested();

 private:
  QLabel* label_ = nullptr;
};

}  // namespace OstrelView
