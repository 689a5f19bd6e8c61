/*
 * Shows scan progress in a framed bar: each showProgress call makes the bar visible, writes the
 * file and byte counts and the current path elided to fit, and enables Cancel again. Cancel,
 * clicked or pressed with Esc, is passed on as cancelRequested.
 */
#include "panels/ScanPanel.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ViewerText.h"

namespace OstrelView {

ScanPanel::ScanPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("scanPanel"));
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QHBoxLayout(this);
  progressLabel_ = new QLabel(this);
  progressLabel_->setObjectName(QStringLiteral("progressLabel"));
  currentPathLabel_ = new QLabel(this);
  currentPathLabel_->setObjectName(QStringLiteral("currentPathLabel"));
  currentPathLabel_->setMinimumWidth(100);
  // Ignored horizontal policy lets the label shrink below its text; the text is elided to fit
  // instead.
  currentPathLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  cancelButton_ = new QPushButton(localized("Cancel", "Отмена"), this);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  // Esc clicks the button, so it emits cancelRequested like a mouse click.
  cancelButton_->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(cancelButton_, &QPushButton::clicked, this, &ScanPanel::cancelRequested);
  layout->addWidget(progressLabel_);
  layout->addWidget(currentPathLabel_, 1);
  layout->addWidget(cancelButton_);
  hide();
}

void ScanPanel::showProgress(const OstrelCore::ScanProgress& progress) {
  show();
  progressLabel_->setText(localized("Scanning: %1, %2", "Сканирование: %1, %2")
                              .arg(filesText(progress.files), sizeText(progress.bytes)));
  const QString path = toQString(progress.currentPath);
  currentPathLabel_->setToolTip(path);
  currentPathLabel_->setText(currentPathLabel_->fontMetrics().elidedText(
      path, Qt::ElideMiddle, std::max(currentPathLabel_->width(), 200)));
  cancelButton_->setEnabled(true);
}

}  // namespace OstrelView
