/*
 * Builds a row of tool buttons for a trail of nodes, rebuilt from scratch on each setTrail call; a
 * click on any button emits folderChosen with that button's place in the trail, and the last
 * button, the centre's, is disabled.
 */
#include "panels/Breadcrumb.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "ViewerText.h"

namespace OstrelView {

Breadcrumb::Breadcrumb(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("breadcrumb"));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(2);
}

void Breadcrumb::setTrail(const std::vector<OstrelCore::ScanNode>& trail) {
  // Takes out every old item, separators, buttons and the trailing stretch (whose widget is null),
  // deleting both the widget and the layout item.
  while (QLayoutItem* item = layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (std::size_t i = 0; i < trail.size(); ++i) {
    if (i > 0) layout_->addWidget(new QLabel(QStringLiteral("›"), this));
    // The root shows its path, the folders below it their names.
    const QString text = i == 0 ? toQString(trail[i].url().path()) : toQString(trail[i].name());
    auto* button = new QToolButton(this);
    button->setText(text);
    button->setAutoRaise(true);
    // Only the last entry, the centre, is disabled; with a trail of one, that is the root's button
    // itself.
    button->setEnabled(i + 1 < trail.size());
    // `i` is captured by value, so each button reports its own index in the trail it was built
    // from.
    connect(button, &QToolButton::clicked, this, [this, i] { emit folderChosen(i); });
    layout_->addWidget(button);
  }
  // The stretch after the last button keeps the trail packed at the left.
  layout_->addStretch(1);
}

}  // namespace OstrelView
