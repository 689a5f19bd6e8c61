/*
 * Checks that a TreemapView of a small tree of two folders maps widget points to the right
 * rectangles. The view is shown at 400 × 200 and prepared, and then, for each sample point, the
 * hover text and the chain of folders from the top down to the hit are compared with the expected
 * ones. Last, a click is checked to ask for the clicked folder as the new centre. The English
 * locale is held for the test object's whole life and fixes the wording of the hover texts.
 */
#include <QTest>
#include <string>
#include <vector>

#include "ViewerTesting.h"
#include "charts/ChartTesting.h"
#include "charts/TreemapView.h"

namespace OstrelView {

using namespace OstrelViewTesting;
using OstrelCore::ScanNode;

class TreemapViewTest : public QObject {
  Q_OBJECT

  ScopedLocale english_{QLocale::English};

 private slots:
  void treemapPointsMapToRectanglesAndHoverTexts() {
    TreemapView view;
    view.resize(400, 200);
    view.setCentre(smallTree().root);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.prepare();
    // Four are drawn. big holds 3 MiB of the 4 MiB, so its strip takes 3/4 of 400 px, which is x 0
    // to 300.
    QCOMPARE(view.drawnCount(), std::size_t{4});
    // Vertical strips: big over x 0–300, small 300–400; inside big (inset by
    // 2) inner over the top half and big's own files under it.
    struct Case {
      QPoint point;
      QString text;
      std::vector<std::string> chain;
    };
    const Case cases[] = {
        {{150, 50}, QStringLiteral("/data/big/inner — 1.5 MiB, 2 files"), {"/data/big", "/data/big/inner"}},
        {{150, 150}, QStringLiteral("/data/big: files in this folder — 1.5 MiB, 1 file"), {"/data/big"}},
        {{1, 100}, QStringLiteral("/data/big — 3 MiB, 3 files"), {"/data/big"}},
        {{350, 100}, QStringLiteral("/data/small — 1 MiB, 1 file"), {"/data/small"}},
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

QTEST_MAIN(OstrelView::TreemapViewTest)
#include "TreemapViewTest.moc"
