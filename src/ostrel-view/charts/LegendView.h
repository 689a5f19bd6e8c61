#pragma once

// LegendView shows what a chart's colours mean: a swatch and a text for each
// LegendEntry, one after the other, wrapped to the widget's width. GUI thread
// only.

#include <QWidget>
#include <vector>

#include "charts/ChartView.h"

namespace OstrelView {

class LegendView final : public QWidget {
  Q_OBJECT

 public:
  explicit LegendView(QWidget* parent = nullptr);

  void setEntries(std::vector<LegendEntry> entries);
  [[nodiscard]] const std::vector<LegendEntry>& entries() const noexcept { return entries_; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  /// Where each entry goes in a widget `width` pixels wide; the bottom of the last line.
  int arrange(int width, std::vector<QRect>* places) const;

  std::vector<LegendEntry> entries_;
};

}  // namespace OstrelView
