/*
 * Shows a line of text saying how the centre folder differs from an older scan, and a Stop
 * Comparing button whose click is passed on as stopRequested. showFor decides whether the bar is
 * visible and, only when it is, has describe build the text from the Comparison: the centre's
 * change, what was removed from it and whether the two roots differ. The bar starts hidden.
 */
#include "panels/ComparisonBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ViewerText.h"
#include "compare/Comparison.h"

namespace OstrelView {
namespace {

// "Compared with scan 3 of 2026-12-01 10:00: photos −1.5 MiB (was 3 MiB, now
// 1.5 MiB); removed: 2 items (1 MiB)", with a warning when the roots differ.
QString describe(const Comparison& comparison, const std::vector<OstrelCore::ScanNode>& trail) {
  // Precondition: `trail` is not empty; showFor checks this before calling.
  const OstrelCore::ScanNode& centre = trail.back();
  const ItemChange change = comparison.changeOf(centre);
  // The same naming rule as the breadcrumb: a trail of one is the root, shown by its path.
  const QString name = trail.size() == 1 ? toQString(centre.url().path()) : toQString(centre.name());
  const QString& older = comparison.baseline().description;
  QString text;
  if (change.isNew()) {
    text = localized("Compared with %1: %2 is new", "Сравнение с %1: %2 — новая папка").arg(older, name);
  } else if (change.change == 0) {
    text = localized("Compared with %1: %2 is unchanged (%3)", "Сравнение с %1: %2 не изменилась (%3)")
               .arg(older, name, sizeText(centre.size()));
  } else {
    // Reached only for an item that is not new and whose change is not zero; `before` holds its
    // size in the older scan.
    text = localized("Compared with %1: %2 %3 (was %4, now %5)", "Сравнение с %1: %2 %3 (было %4, стало %5)")
               .arg(older, name, changeText(change), sizeText(*change.before), sizeText(centre.size()));
  }
  // A new folder has no earlier entries to lose, so the removed part is left off.
  if (!change.isNew()) {
    const OstrelCore::FolderBaseline::Removed removed = comparison.removedFrom(centre);
    text += QStringLiteral("; ") +
            (removed.count == 0 ? localized("nothing removed", "ничего не удалено")
                                : localized("removed: %1 (%2)", "удалено: %1 (%2)")
                                      .arg(countText(static_cast<std::int64_t>(removed.count), kItems),
                                           sizeText(removed.size)));
  }
  // Appended last, so the warning ends the text whichever case came before it.
  if (comparison.rootsDiffer()) {
    text += QStringLiteral(". ") +
            localized(
                "Beware: the older scan is of another folder, %1; entries are matched by their places "
                "below the two.",
                "Внимание: прежний скан — другой папки, %1; элементы сопоставлены по местам под ними.")
                .arg(toQString(comparison.baseline().tree.root.url().path()));
  }
  return text;
}

}  // namespace

ComparisonBar::ComparisonBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("comparisonBar"));
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 2, 2);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("comparisonLabel"));
  label_->setWordWrap(true);
  // Selectable so the figures can be copied from the bar.
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* stop = new QPushButton(localized("Stop Comparing", "Прекратить сравнение"), this);
  stop->setObjectName(QStringLiteral("stopComparingButton"));
  // The click is forwarded straight to the bar's own signal, with nothing handled here.
  connect(stop, &QPushButton::clicked, this, &ComparisonBar::stopRequested);
  layout->addWidget(label_, 1);
  layout->addWidget(stop);
  hide();
}

bool ComparisonBar::showFor(const Comparison* comparison, const std::vector<OstrelCore::ScanNode>& trail) {
  // Hidden with a null comparison or an empty trail; the label keeps its old text while hidden.
  const bool comparing = comparison != nullptr && !trail.empty();
  setVisible(comparing);
  if (comparing) label_->setText(describe(*comparison, trail));
  return comparing;
}

}  // namespace OstrelView
