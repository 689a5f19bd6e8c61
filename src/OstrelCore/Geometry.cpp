/*
 * Rect stores an origin and a signed width and height. A negative size means the origin is the far
 * corner, and the accessors read the standardised form: width() and height() are absolute values,
 * and minX() and minY() add a negative size to the origin. The null rectangle has an infinite
 * origin and zero size. inset returns it when a side would turn negative, and equality treats
 * every null rectangle alike.
 */
#include "OstrelCore/Geometry.h"

#include <cmath>
#include <limits>

namespace OstrelCore {

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
}

Rect Rect::null() { return Rect(kInfinity, kInfinity, 0, 0); }

double Rect::width() const { return std::fabs(storedWidth); }
double Rect::height() const { return std::fabs(storedHeight); }
// Example: x 10 with width -10 gives minX 0.
double Rect::minX() const { return storedWidth < 0 ? x + storedWidth : x; }
double Rect::minY() const { return storedHeight < 0 ? y + storedHeight : y; }

// Only an infinite origin marks null, so a zero-size rectangle at a finite point is not null.
bool Rect::isNull() const { return x == kInfinity || y == kInfinity; }

Rect Rect::inset(double dx, double dy) const {
  if (isNull()) return null();
  const double newWidth = width() - 2 * dx;
  const double newHeight = height() - 2 * dy;
  // Zero is kept: a side of 4 inset by 2 leaves 0, not null.
  if (newWidth < 0 || newHeight < 0) return null();
  return Rect(minX() + dx, minY() + dy, newWidth, newHeight);
}

// Half-open on the far edges, so a point on the edge shared by two adjacent
// strips belongs to exactly one of them.
bool Rect::contains(Point p) const {
  if (isNull()) return false;
  // Fails for the null rectangle even at an infinite point, since its check comes first.
  return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::operator==(const Rect& other) const {
  // A null rectangle equals only another null rectangle, whatever sizes were stored.
  if (isNull() || other.isNull()) return isNull() && other.isNull();
  // Compares standardised values, so (10, 8, -10, -5) equals (0, 3, 10, 5).
  return minX() == other.minX() && minY() == other.minY() && width() == other.width() &&
         height() == other.height();
}

}  // namespace OstrelCore
