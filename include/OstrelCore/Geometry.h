#pragma once

// Points and rectangles in double precision for the chart layouts. A Rect is
// read in standardized form: width() and height() are never negative and
// minX()/minY() are the smaller edge coordinates, whatever signs the stored
// size has. inset() that would make a side negative yields the null rectangle:
// zero size at an origin of +infinity on both axes.

namespace OstrelCore {

struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
};

struct Rect {
  double x = 0;  ///< origin as stored (may be the larger edge when width < 0)
  double y = 0;
  double storedWidth = 0;
  double storedHeight = 0;

  constexpr Rect() = default;
  constexpr Rect(double x_, double y_, double width_, double height_)
      : x(x_), y(y_), storedWidth(width_), storedHeight(height_) {}

  static Rect null();

  [[nodiscard]] double width() const;
  [[nodiscard]] double height() const;
  [[nodiscard]] double minX() const;
  [[nodiscard]] double minY() const;
  [[nodiscard]] double maxX() const { return minX() + width(); }
  [[nodiscard]] double maxY() const { return minY() + height(); }
  [[nodiscard]] bool isNull() const;

  /// Standardizes, moves the origin by (dx, dy) and shrinks the width by 2·dx
  /// and the height by 2·dy; the null rectangle when a side would be negative.
  [[nodiscard]] Rect inset(double dx, double dy) const;

  /// Half-open: minX <= p.x < maxX and minY <= p.y < maxY, so adjacent strips
  /// never both contain a point. The null rectangle contains nothing.
  [[nodiscard]] bool contains(Point p) const;

  /// Exact comparison of the standardized rectangles (null equals null).
  bool operator==(const Rect& other) const;
};

}  // namespace OstrelCore
