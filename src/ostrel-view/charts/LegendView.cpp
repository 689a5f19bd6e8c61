/*
 * Lays out legend entries left to right and wraps to a new line when the next entry would pass the
 * widget's width, then paints each one as a swatch and elided text. arrange is the one layout
 * routine: heightForWidth calls it only to measure, and paintEvent calls it with the same width to
 * get each entry's rectangle, so the reported height and the drawing agree.
 */
#include "charts/LegendView.h"

#include <QPainter>
#include <algorithm>

namespace OstrelView {
namespace {

constexpr int kSwatch = 12;      // pixels, square
constexpr int kGap = 6;          // between a swatch and its text
constexpr int kSpacing = 16;     // between entries
constexpr int kLineSpacing = 4;  // between lines

}  // namespace

LegendView::LegendView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Equal entries return early and cause no relayout or repaint; updateGeometry makes the layout ask
// heightForWidth again.
void LegendView::setEntries(std::vector<LegendEntry> entries) {
  if (entries == entries_) return;
  entries_ = std::move(entries);
  updateGeometry();
  update();
}

int LegendView::arrange(int width, std::vector<QRect>* places) const {
  const int lineHeight = std::max(fontMetrics().height(), kSwatch);
  int x = 0;
  int y = 0;
  if (places) places->clear();
  for (const LegendEntry& entry : entries_) {
    // A pixel or two to spare: eliding measures in fractions of one.
    const int entryWidth = kSwatch + kGap + fontMetrics().horizontalAdvance(entry.text) + 2;
    // The x > 0 test keeps an entry wider than the whole width on the line where it starts instead
    // of leaving an empty line. Its place is then clipped to the width, so its text is elided: at
    // width 100 an entry 140 wide gets a place 100 wide.
    if (x > 0 && x + entryWidth > width) {
      x = 0;
      y += lineHeight + kLineSpacing;
    }
    if (places) places->push_back(QRect(x, y, std::min(entryWidth, width), lineHeight));
    x += entryWidth + kSpacing;
  }
  // With font height 14, lineHeight is max(14, 12) = 14, and two lines give 14 + 4 + 14 = 32.
  return entries_.empty() ? 0 : y + lineHeight;
}

int LegendView::heightForWidth(int width) const { return arrange(width, nullptr); }

// Measures at the current width or 400, whichever is larger.
QSize LegendView::sizeHint() const { return QSize(400, heightForWidth(std::max(width(), 400))); }

void LegendView::paintEvent(QPaintEvent* /*event*/) {
  std::vector<QRect> places;
  arrange(width(), &places);
  QPainter painter(this);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const LegendEntry& entry = entries_[i];
    const QRect& place = places[i];
    const QRect swatch(place.left(), place.center().y() - kSwatch / 2, kSwatch, kSwatch);
    // A NoBrush entry gets no swatch, but its text still starts after the swatch's space. Filling
    // Base first puts a patterned brush on the base colour.
    if (entry.pattern != Qt::NoBrush) {
      painter.fillRect(swatch, palette().color(QPalette::Base));
      painter.fillRect(swatch, QBrush(entry.colour, entry.pattern));
      painter.setPen(palette().color(QPalette::Mid));
      painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    }
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect text = place.adjusted(kSwatch + kGap, 0, 0, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(entry.text, Qt::ElideRight, text.width()));
  }
}

}  // namespace OstrelView
