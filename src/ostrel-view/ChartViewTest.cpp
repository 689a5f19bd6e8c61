#include <QApplication>
#include <QTest>
#include <cmath>
#include <numbers>

#include "SunburstView.h"
#include "TreemapView.h"
#include "ViewerTesting.h"

namespace OstrelView {

using namespace OstrelViewTesting;

namespace {

// A point in ring `ring` (1 is innermost), halfway across it, at `degrees`
// clockwise from 3 o'clock on screen.
QPoint sunburstPoint(const SunburstView& view, int ring, double degrees) {
  const double radius = view.innerRadius() + (ring - 0.5) * view.ringWidth();
  const double angle = degrees * std::numbers::pi / 180;
  const QPointF point = view.chartCentre() + QPointF(std::cos(angle), std::sin(angle)) * radius;
  return point.toPoint();
}

std::vector<std::string> pathsOf(const std::vector<OstrelCore::ScanNode>& chain) {
  std::vector<std::string> paths;
  for (const OstrelCore::ScanNode& node : chain) paths.push_back(node.url().path());
  return paths;
}

}  // namespace

class ChartViewTest : public QObject {
  Q_OBJECT

 private slots:
  void sunburstPointsMapToSegmentsAndHoverTexts() {
    SunburstView view;
    view.resize(400, 400);
    view.setDepth(3);
    view.setCentre(smallTree().root);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.prepare();
    // Two rings: big and small, then inner, which fills big's whole angle.
    QCOMPARE(view.drawnCount(), std::size_t{3});

    struct Case {
      int ring;
      double degrees;
      QString text;
      std::vector<std::string> chain;
    };
    const Case cases[] = {
        {1, 0, QStringLiteral("/data/big — 3 МБ, 3 files"), {"/data/big"}},
        {1, 120, QStringLiteral("/data/big — 3 МБ, 3 files"), {"/data/big"}},
        {1, 225, QStringLiteral("/data/small — 1 МБ, 1 file"), {"/data/small"}},
        {2, 0, QStringLiteral("/data/big/inner — 1,5 МБ, 2 files"), {"/data/big", "/data/big/inner"}},
        {2, 225, QString(), {}},  // small has no children
        {3, 0, QString(), {}},    // beyond the outer ring
        {0, 0, QString(), {}},    // the centre disc
    };
    for (const Case& c : cases) {
      const QPoint point = sunburstPoint(view, c.ring, c.degrees);
      QTest::mouseMove(&view, point);
      QVERIFY2(
          QTest::qWaitFor([&] { return view.hoverText() == c.text; }, 2000),
          qPrintable(QStringLiteral("ring %1 at %2°: %3").arg(c.ring).arg(c.degrees).arg(view.hoverText())));
      QCOMPARE(pathsOf(view.chainAt(point)), c.chain);
    }
  }

  void clicksAskForZoomAndForUp() {
    SunburstView view;
    view.resize(400, 400);
    view.setCentre(smallTree().root);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    std::vector<std::string> activated;
    int ups = 0;
    connect(&view, &ChartView::nodeActivated, this, [&](const auto& chain) { activated = pathsOf(chain); });
    connect(&view, &ChartView::upRequested, this, [&] { ++ups; });

    view.prepare();
    QTest::mouseClick(&view, Qt::LeftButton, {}, sunburstPoint(view, 2, 10));
    QCOMPARE(activated, (std::vector<std::string>{"/data/big", "/data/big/inner"}));
    QCOMPARE(ups, 0);
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.chartCentre().toPoint());
    QCOMPARE(ups, 1);
  }

  // The layout is made once per centre, size and depth; moving the mouse only
  // hit-tests it.
  void hoveringKeepsTheLayout() {
    SunburstView view;
    view.resize(400, 400);
    view.setCentre(smallTree().root);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.prepare();
    const std::int64_t layouts = view.layoutCount();
    for (int degrees = 0; degrees < 360; degrees += 15) {
      QTest::mouseMove(&view, sunburstPoint(view, 1 + degrees % 2, degrees));
      view.repaint();
    }
    QCOMPARE(view.layoutCount(), layouts);

    view.setDepth(1);
    view.prepare();
    QCOMPARE(view.layoutCount(), layouts + 1);
    QCOMPARE(view.drawnCount(), std::size_t{2});
    view.resize(300, 300);
    view.prepare();
    QCOMPARE(view.layoutCount(), layouts + 2);
    view.setCentre(smallTree().root.children()[0]);
    view.prepare();
    QCOMPARE(view.layoutCount(), layouts + 3);
  }

  // Segments too thin to see are not drawn, nor what lies beyond them, and
  // the hit test never finds them. In a 400-pixel view with two rings, tiny
  // is 0.75 pixels wide at its outer edge; its child, as wide in angle but
  // further out, would be 1.2 pixels.
  void thinSegmentsAreNeitherDrawnNorHit() {
    const OstrelCore::ScanNode root =
        folder("/r", 1001, 2,
               {folder("/r/huge", 1000, 1), folder("/r/tiny", 1, 1, {folder("/r/tiny/deeper", 1, 1)})});
    SunburstView view;
    view.resize(400, 400);
    view.setCentre(root);
    view.prepare();
    QCOMPARE(view.laidOutCount(), std::size_t{3});
    QCOMPARE(view.drawnCount(), std::size_t{1});
    for (int degrees = 0; degrees < 360; degrees += 5) {
      for (int ring = 1; ring <= 2; ++ring) {
        const std::vector<OstrelCore::ScanNode> chain = view.chainAt(sunburstPoint(view, ring, degrees));
        QVERIFY(chain.empty() || pathsOf(chain) == std::vector<std::string>{"/r/huge"});
      }
    }
  }

  void treemapPointsMapToRectanglesAndHoverTexts() {
    TreemapView view;
    view.resize(400, 200);
    view.setCentre(smallTree().root);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.prepare();
    QCOMPARE(view.drawnCount(), std::size_t{3});
    // Horizontal strips: big over x 0–300, small 300–400; inner inside big, inset by 2.
    struct Case {
      QPoint point;
      QString text;
      std::vector<std::string> chain;
    };
    const Case cases[] = {
        {{150, 100}, QStringLiteral("/data/big/inner — 1,5 МБ, 2 files"), {"/data/big", "/data/big/inner"}},
        {{1, 100}, QStringLiteral("/data/big — 3 МБ, 3 files"), {"/data/big"}},
        {{350, 100}, QStringLiteral("/data/small — 1 МБ, 1 file"), {"/data/small"}},
    };
    for (const Case& c : cases) {
      QTest::mouseMove(&view, c.point);
      QVERIFY2(QTest::qWaitFor([&] { return view.hoverText() == c.text; }, 2000),
               qPrintable(view.hoverText()));
      QCOMPARE(pathsOf(view.chainAt(c.point)), c.chain);
    }
    std::vector<std::string> activated;
    connect(&view, &ChartView::nodeActivated, this, [&](const auto& chain) { activated = pathsOf(chain); });
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(350, 20));
    QCOMPARE(activated, std::vector<std::string>{"/data/small"});
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::ChartViewTest)
#include "ChartViewTest.moc"
