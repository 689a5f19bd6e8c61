#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <string>
#include <vector>

#include "ViewerTesting.h"
#include "charts/ChartTesting.h"
#include "charts/SunburstView.h"

namespace OstrelView {

using namespace OstrelViewTesting;
using OstrelCore::ScanNode;

class SunburstViewTest : public QObject {
  Q_OBJECT

  ScopedLocale english_{QLocale::English};

 private slots:
  void sunburstPointsMapToSegmentsAndHoverTexts() {
    SunburstView view;
    view.resize(400, 400);
    view.setDepth(3);
    view.setCentre(smallTree().root);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.prepare();
    // Two rings: big and small, then inner and big's own files, each half of big.
    QCOMPARE(view.drawnCount(), std::size_t{4});

    struct Case {
      int ring;
      double degrees;
      QString text;
      std::vector<std::string> chain;
    };
    const Case cases[] = {
        {1, 0, QStringLiteral("/data/big — 3 MiB, 3 files"), {"/data/big"}},
        {1, 120, QStringLiteral("/data/big — 3 MiB, 3 files"), {"/data/big"}},
        {1, 225, QStringLiteral("/data/small — 1 MiB, 1 file"), {"/data/small"}},
        {2, 0, QStringLiteral("/data/big/inner — 1.5 MiB, 2 files"), {"/data/big", "/data/big/inner"}},
        // big's own files take the rest of its angle; a click on them goes into big.
        {2, 120, QStringLiteral("/data/big: files in this folder — 1.5 MiB, 1 file"), {"/data/big"}},
        {2, 225, QString(), {}},  // small has nothing inside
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

  void clicksAskForZoomAndForUpAndRightClicksForTheMenu() {
    SunburstView view;
    view.resize(400, 400);
    view.setCentre(smallTree().root);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    std::vector<std::string> activated;
    int ups = 0;
    std::vector<std::string> menus;
    connect(&view, &ChartView::nodeActivated, this, [&](const auto& chain) { activated = pathsOf(chain); });
    connect(&view, &ChartView::upRequested, this, [&] { ++ups; });
    connect(&view, &ChartView::contextMenuRequested, this,
            [&](const ChartItem& item, QPoint) { menus.push_back(itemName(item)); });

    view.prepare();
    QTest::mouseClick(&view, Qt::LeftButton, {}, sunburstPoint(view, 2, 10));
    QCOMPARE(activated, (std::vector<std::string>{"/data/big", "/data/big/inner"}));
    QCOMPARE(ups, 0);
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.chartCentre().toPoint());
    QCOMPARE(ups, 1);

    // The menu is for the item under the pointer, or the centre elsewhere.
    for (const QPoint point : {sunburstPoint(view, 2, 10), sunburstPoint(view, 2, 120), QPoint(2, 2)}) {
      QContextMenuEvent event(QContextMenuEvent::Mouse, point, view.mapToGlobal(point));
      QApplication::sendEvent(&view, &event);
    }
    QCOMPARE(menus, (std::vector<std::string>{"inner", "big:own", "data"}));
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
  // the hit test never finds them; and the rings share the radius among the
  // levels that are drawn. In a 400-pixel view tiny is 0.6 pixels wide at
  // the outer edge of a ring that fills the whole radius, and holds a chain
  // four levels deep.
  void thinSegmentsAreNeitherDrawnNorHitNorGivenRings() {
    ScanNode chain = folder("/r/tiny/a/b/c/d", 1, 1);
    for (const char* path : {"/r/tiny/a/b/c", "/r/tiny/a/b", "/r/tiny/a"})
      chain = folder(path, 1, 1, {chain});
    const ScanNode root =
        folder("/r", 2001, 2, {folder("/r/huge", 2000, 1), folder("/r/tiny", 1, 1, {chain})});
    SunburstView view;
    view.resize(400, 400);
    view.setDepth(12);
    view.setCentre(root);
    view.prepare();
    QCOMPARE(view.laidOutCount(), std::size_t{6});
    QCOMPARE(view.drawnCount(), std::size_t{1});
    QCOMPARE(view.ringCount(), std::int64_t{1});
    QCOMPARE(view.innerRadius() + view.ringWidth(), 400.0 / 2 - 6);  // the one ring reaches the margin
    for (int degrees = 0; degrees < 360; degrees += 5) {
      const std::vector<ScanNode> found = view.chainAt(sunburstPoint(view, 1, degrees));
      QVERIFY(found.empty() || pathsOf(found) == std::vector<std::string>{"/r/huge"});
    }
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::SunburstViewTest)
#include "SunburstViewTest.moc"
