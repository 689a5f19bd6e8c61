/*
 * A framed bar with a label and a Cancel button, hidden at construction; showOpening writes the
 * file into the label and shows the bar, and Cancel is passed on as cancelRequested. Nothing here
 * hides the bar again.
 */
#include "panels/OpenPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ViewerText.h"

namespace OstrelView {

OpenPanel::OpenPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("openPanel"));
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QHBoxLayout(this);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("openLabel"));
  // An ignored horizontal size policy lets a long path be cut off by the label instead of widening
  // the window.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* cancel = new QPushButton(localized("Cancel", "Отмена"), this);
  cancel->setObjectName(QStringLiteral("openCancelButton"));
  connect(cancel, &QPushButton::clicked, this, &OpenPanel::cancelRequested);
  layout->addWidget(label_, 1);
  layout->addWidget(cancel);
  hide();
}

void OpenPanel::showOpening(const QString& file) {
  label_->setText(localized("Opening %1…", "Открывается %1…").arg(file));
  show();
}

}  // namespace OstrelView
