#include <QApplication>
#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <numeric>

#include "ChildrenModel.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "TempTree.h"
#include "ViewerTesting.h"
#include "charts/ChartTesting.h"
#include "charts/FileTypes.h"
#include "charts/SunburstView.h"
#include "charts/TreemapView.h"
#include "compare/Comparison.h"

namespace OstrelView {

using namespace OstrelViewTesting;
using OstrelCore::ScanNode;

namespace {

constexpr std::int64_t kGiB = 1024 * kMiB;

// The colour that most pixels have around `point`, away from the names drawn
// on the chart: what the chart is filled with there.
QRgb fillAround(const ChartView& view, const QImage& image, QPoint point) {
  std::map<QRgb, int> counts;
  for (int dx = -3; dx <= 3; ++dx) {
    for (int dy = -3; dy <= 3; ++dy) {
      const QPoint at = point + QPoint(dx, dy);
      const bool onALabel = std::any_of(
          view.labels().begin(), view.labels().end(),
          [&](const ChartLabel& label) { return label.rect.adjusted(-2, -2, 2, 2).contains(at); });
      if (!onALabel) ++counts[image.pixel(at)];
    }
  }
  if (counts.empty()) return 0;
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

}  // namespace

class ChartViewTest : public QObject {
  Q_OBJECT

  ScopedLocale english_{QLocale::English};

 private slots:
  // Every drawn item takes the share of the centre's size that its size is,
  // also beside a folder's own files: in the sunburst at every depth, in the
  // treemap at the first level (deeper ones lose the insets).
  void everyItemTakesItsTrueShare() {
    struct Case {
      const char* name;
      ScanNode centre;
      std::vector<std::string> drawn;  // in the layouts' order
    };
    const Case cases[] = {
        {"150 MiB of own files beside a 5 MiB folder",
         folder("/mix", 155 * kMiB, 202,
                {folder("/mix/sub", 5 * kMiB, 2, {folder("/mix/sub/deep", 4 * kMiB, 1)})}),
         {"mix:own", "sub", "deep", "sub:own"}},
        {"2.4 GiB of libraries beside a folder of 104 KiB",
         folder("/cuda/lib", 12 * kGiB / 5 + 104 * 1024, 31, {folder("/cuda/lib/stubs", 104 * 1024, 1)}),
         {"lib:own"}},  // stubs is far below a pixel
        {"no own files",
         folder("/r", 4 * kMiB, 4, {folder("/r/a", 3 * kMiB, 3), folder("/r/b", kMiB, 1)}),
         {"a", "b"}},
    };
    for (const Case& c : cases) {
      const double total = static_cast<double>(c.centre.size());
      SunburstView sunburst;
      sunburst.resize(400, 400);
      sunburst.setDepth(3);
      sunburst.setCentre(c.centre);
      sunburst.prepare();
      std::vector<std::string> drawn;
      for (const ChartItem& item : sunburst.drawnItems()) drawn.push_back(itemName(item));
      QVERIFY2(drawn == c.drawn, c.name);
      for (std::size_t i = 0; i < sunburst.drawnCount(); ++i) {
        const auto [start, end] = sunburst.anglesOf(i);
        const double share = static_cast<double>(sunburst.drawnItems()[i].size) / total;
        QVERIFY2(std::abs((end - start) / (2 * std::numbers::pi) - share) < 1e-9, c.name);
      }

      TreemapView treemap;
      treemap.resize(400, 300);
      treemap.setDepth(3);
      treemap.setCentre(c.centre);
      treemap.prepare();
      const std::vector<ChartItem> items = treemap.drawnItems();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!isFirstLevel(items[i], c.centre)) continue;
        const QRectF rect = treemap.itemRect(i);
        const double share = static_cast<double>(items[i].size) / total;
        QVERIFY2(std::abs(rect.width() * rect.height() / (400.0 * 300.0) - share) < 1e-9, c.name);
      }
    }
  }

  // Names go where they fit: on the sunburst's wide segments, inside them; on
  // the treemap the first level's first, none covering another.
  void labelsAreDrawnWhereTheyFit() {
    const OstrelCore::ScanTree home = sampleHome();
    SunburstView sunburst;
    sunburst.resize(700, 700);
    sunburst.setCentre(home.root);
    sunburst.prepare();
    QStringList sunburstLabels;
    for (const ChartLabel& label : sunburst.labels()) {
      sunburstLabels << label.text;
      const QPointF middle = label.rect.center() - sunburst.chartCentre();
      const double radius = std::hypot(middle.x(), middle.y());
      QVERIFY2(radius > sunburst.innerRadius(), qPrintable(label.text));
    }
    // The three largest folders take most of the circle: their names fit whole.
    for (const char* name : {"Видео", "Projects", "Музыка"}) {
      QVERIFY2(sunburstLabels.contains(QString::fromUtf8(name)), qPrintable(sunburstLabels.join(", ")));
    }
    QVERIFY2(sunburstLabels.size() > 8, qPrintable(sunburstLabels.join(", ")));

    TreemapView treemap;
    treemap.resize(800, 500);
    treemap.setCentre(home.root);
    treemap.prepare();
    const std::vector<ChartLabel>& labels = treemap.labels();
    QVERIFY(labels.size() > 8);
    // A label sits at its rectangle's top left: the names of the first level
    // come before any deeper one, and each wide one is there whole.
    const std::vector<ChartItem> items = treemap.drawnItems();
    QStringList texts;
    std::vector<bool> firstLevel;
    for (const ChartLabel& label : labels) {
      texts << label.text;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (treemap.itemRect(i).topLeft() + QPointF(1, 1) == label.rect.topLeft()) {
          firstLevel.push_back(isFirstLevel(items[i], home.root));
          break;
        }
      }
    }
    QCOMPARE(firstLevel.size(), labels.size());
    QVERIFY(std::is_sorted(firstLevel.begin(), firstLevel.end(), std::greater<>()));
    int wide = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!isFirstLevel(items[i], home.root) || treemap.itemRect(i).width() < 80) continue;
      QVERIFY2(texts.contains(items[i].displayName()), qPrintable(items[i].displayName()));
      ++wide;
    }
    QVERIFY(wide >= 4);
    for (std::size_t a = 0; a < labels.size(); ++a) {
      for (std::size_t b = a + 1; b < labels.size(); ++b) {
        QVERIFY2(!labels[a].rect.intersects(labels[b].rect),
                 qPrintable(labels[a].text + " / " + labels[b].text));
      }
    }
  }

  // A folder that holds an unreadable one is hatched, says so when hovered,
  // and the legend explains the hatch; the colours of the first level and the
  // grey of a folder's own files are in the legend too.
  void unreadableFoldersAreMarkedAndTheLegendExplainsTheColours() {
    const OstrelCore::ScanTree tree =
        treeOf(folder("/srv", 4 * kMiB, 4,
                      {folder("/srv/shut", 2 * kMiB, 2, {folder("/srv/shut/locked", 0, 0)}),
                       folder("/srv/open", kMiB, 1)}),
               4, {{.path = "/srv/shut/locked", .errorNumber = 13}});
    SunburstView view;
    view.resize(400, 400);
    view.setCentre(tree.root, std::make_shared<FolderMarks>(tree.result));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.prepare();

    QStringList legend;
    for (const LegendEntry& entry : view.legend()) legend << entry.text;
    QCOMPARE(legend, (QStringList{"shut", "open", "Files not in a subfolder",
                                  "Size incomplete: holds unreadable folders"}));

    QTest::mouseMove(&view, sunburstPoint(view, 1, 0));  // shut spans −90° to 90°
    QTRY_COMPARE(view.hoverText(),
                 QStringLiteral("/srv/shut — 2 MiB, 2 files, incomplete: 1 unreadable folder"));
    QTest::mouseMove(&view, view.chartCentre().toPoint());
    QTRY_VERIFY(view.hoverText().isEmpty());

    // Dark hatch lines cross shut and nothing else: pixels well darker than
    // the lightest one near them, in the inner part of the ring, away from
    // the names (horizontal ones here) and the edges.
    const QImage image = view.grab().toImage();
    const auto onALabel = [&](QPoint point) {
      return std::any_of(view.labels().begin(), view.labels().end(), [&](const ChartLabel& label) {
        return label.rect.adjusted(-2, -2, 2, 2).contains(point);
      });
    };
    const auto darkAlong = [&](double fromDegrees, double toDegrees) {
      std::vector<int> greys;
      for (double degrees = fromDegrees; degrees <= toDegrees; degrees += 0.5) {
        for (double across = 0.1; across < 0.3; across += 0.05) {
          const double radius = view.innerRadius() + across * view.ringWidth();
          const double angle = degrees * std::numbers::pi / 180;
          const QPoint point =
              (view.chartCentre() + QPointF(std::cos(angle), std::sin(angle)) * radius).toPoint();
          if (!onALabel(point)) greys.push_back(qGray(image.pixel(point)));
        }
      }
      const int lightest = *std::max_element(greys.begin(), greys.end());
      return std::count_if(greys.begin(), greys.end(), [&](int grey) { return grey < lightest - 30; });
    };
    QVERIFY(darkAlong(-80, 80) > 20);
    QCOMPARE(darkAlong(100, 170), 0);  // open
    QCOMPARE(darkAlong(190, 260), 0);  // the files of /srv itself
  }

  // Compared with an older scan, both charts fill each item with the colour
  // of its growth, the legend shows the scale, the hover text says the
  // change; the sizes still make the shapes. Items taken together carry the
  // sum of their changes.
  void comparedItemsTakeTheColourOfTheirGrowth() {
    const OstrelCore::ScanTree older =
        treeOf(folder("/data", 4 * kMiB, 4,
                      {folder("/data/grow", kMiB, 1), folder("/data/shrink", 2 * kMiB, 1),
                       folder("/data/same", kMiB, 1), folder("/data/gone", 0, 1)}),
               5);
    // grow +100%, same, shrink −75%, fresh new; in the sunburst from the top
    // clockwise: grow (−90° to 90°), same (to 180°), shrink (to 225°), fresh (to 270°).
    const OstrelCore::ScanTree newer =
        treeOf(folder("/data", 4 * kMiB, 4,
                      {folder("/data/grow", 2 * kMiB, 1), folder("/data/same", kMiB, 1),
                       folder("/data/shrink", kMiB / 2, 1), folder("/data/fresh", kMiB / 2, 1)}),
               5);
    const auto comparison = std::make_shared<const Comparison>(
        std::make_shared<const Baseline>(Baseline{older, QStringLiteral("scan 1")}), "/data");
    const auto source = std::make_shared<const ChartSource>(newer.root, nullptr, comparison);
    const struct {
      const char* name;
      double degrees;
      Growth growth;
    } expected[] = {{"grow", 0, Growth::grewMuch},
                    {"same", 135, Growth::unchanged},
                    {"shrink", 202.5, Growth::shrunkMuch},
                    {"fresh", 247.5, Growth::isNew}};

    SunburstView sunburst;
    sunburst.resize(400, 400);
    sunburst.setDepth(1);
    sunburst.setSource(source);
    sunburst.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sunburst));
    sunburst.prepare();
    const QImage image = sunburst.grab().toImage();
    for (const auto& e : expected) {
      // Near the ring's inner edge, away from the names in its middle.
      const double angle = e.degrees * std::numbers::pi / 180;
      const QPoint point =
          (sunburst.chartCentre() +
           QPointF(std::cos(angle), std::sin(angle)) * (sunburst.innerRadius() + 0.15 * sunburst.ringWidth()))
              .toPoint();
      QCOMPARE(QColor(fillAround(sunburst, image, point)), growthColour(e.growth));
      QTest::mouseMove(&sunburst, point);
      const std::optional<ChartItem> item = sunburst.itemAt(point);
      QVERIFY(item.has_value());
      QCOMPARE(item->displayName(), QString::fromUtf8(e.name));
    }
    QTest::mouseMove(&sunburst, sunburstPoint(sunburst, 1, 0));
    QTRY_COMPARE(sunburst.hoverText(),
                 QStringLiteral("/data/grow — 2 MiB, 1 file; +1 MiB since the older scan (was 1 MiB)"));
    QTest::mouseMove(&sunburst, sunburstPoint(sunburst, 1, 247.5));
    QTRY_COMPARE(sunburst.hoverText(),
                 QStringLiteral("/data/fresh — 512 KiB, 1 file; new since the older scan"));
    QStringList legend;
    for (const LegendEntry& entry : sunburst.legend()) legend << entry.text;
    QCOMPARE(legend,
             (QStringList{"Shrank by 50% or more", "Shrank by 10–50%", "Shrank by less than 10%", "Unchanged",
                          "Grew by less than 10%", "Grew by 10–50%", "Grew by 50% or more", "New"}));

    TreemapView treemap;
    treemap.resize(400, 300);
    treemap.setDepth(1);
    treemap.setSource(source);
    treemap.show();
    QVERIFY(QTest::qWaitForWindowExposed(&treemap));
    treemap.prepare();
    const QImage map = treemap.grab().toImage();
    QCOMPARE(treemap.drawnCount(), std::size(expected));
    for (std::size_t i = 0; i < treemap.drawnCount(); ++i) {
      const ChartItem item = treemap.drawnItems()[i];
      const auto e = std::find_if(std::begin(expected), std::end(expected), [&](const auto& x) {
        return item.displayName() == QString::fromUtf8(x.name);
      });
      QVERIFY(e != std::end(expected));
      // Low in the rectangle, away from its name at the top and its edges.
      const QRectF rect = treemap.itemRect(i);
      const QPoint point(static_cast<int>(rect.center().x()), static_cast<int>(rect.bottom() - 6));
      QCOMPARE(QColor(fillAround(treemap, map, point)), growthColour(e->growth));
      // The area is still the size's share.
      QVERIFY(std::abs(rect.width() * rect.height() / (400.0 * 300.0) -
                       static_cast<double>(item.size) / static_cast<double>(newer.root.size())) < 0.01);
    }

    // Where the chart has no room for same, shrink and fresh one by one:
    // before 3 MiB (fresh was not there), after 2 MiB.
    const ChartTree together(newer.root, 1, FolderMarks(), ChartLimits{.ofCentre = 0.3, .ofFolder = 0},
                             comparison.get());
    QCOMPARE(together.entries().size(), 2U);
    QCOMPARE(together.entries()[1].item.kind, ChartItem::Kind::smallerItems);
    QCOMPARE(together.entries()[1].item.change, (std::optional<ItemChange>(ItemChange{3 * kMiB, -kMiB})));
  }

  // In a tree that keeps files, files are items of both charts, each with its
  // true share and the colour of its type; a folder's smaller files beyond
  // the largest hundred are one item of their summed size.
  void filesAreDrawnInTheColourOfTheirType() {
    OstrelTesting::TempTree disk;
    disk.file("media/clip.mp4", 600000);
    disk.file("media/song.mp3", 200000);
    disk.file("media/pic.jpg", 100000);
    disk.file("media/notes", 50000);
    disk.file("doc.pdf", 300000);
    for (int i = 0; i < 150; ++i)
      disk.file("many/f" + std::to_string(i), static_cast<std::size_t>(4096 * (i % 30 + 1)));
    const OstrelCore::DirectoryScanner scanner(
        OstrelCore::ScanOptions{.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true});
    const OstrelCore::ScanTree tree = scanner.scanTree(OstrelCore::FileURL::directory(disk.root()),
                                                       OstrelCore::ScanCancellationToken(), {});

    SunburstView view;
    view.resize(600, 600);
    view.setDepth(2);
    view.setCentre(tree.root);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.prepare();
    const std::vector<ChartItem> items = view.drawnItems();
    std::size_t manyFiles = 0;
    const ChartItem* rest = nullptr;
    std::size_t clip = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto [start, end] = view.anglesOf(i);
      QVERIFY(std::abs((end - start) / (2 * std::numbers::pi) -
                       static_cast<double>(items[i].size) / static_cast<double>(tree.root.size())) < 1e-9);
      if (items[i].node.name() == "many" && items[i].isFile()) ++manyFiles;
      if (items[i].kind == ChartItem::Kind::smallerItems) rest = &items[i];
      if (items[i].name == "clip.mp4") clip = i;
    }
    QCOMPARE(manyFiles, ChartTree::kMaxFilesDrawn);
    QVERIFY(rest != nullptr);
    QCOMPARE(rest->itemCount, 50);
    std::vector<std::int64_t> sizes;
    for (const OstrelCore::ScanLeaf& leaf : rest->node.files()) sizes.push_back(leaf.allocatedSize);
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(rest->size, std::accumulate(sizes.begin(), sizes.begin() + 50, std::int64_t{0}));
    QCOMPARE(rest->displayName(), QStringLiteral("50 smaller items"));

    QStringList legend;
    for (const LegendEntry& entry : view.legend()) legend << entry.text;
    QCOMPARE(legend, (QStringList{"Folders", "Images", "Video", "Audio", "Documents", "Other files",
                                  "Smaller items together"}));
    // The video's colour fills its segment (sampled away from its name).
    QVERIFY(clip < items.size());
    const auto [start, end] = view.anglesOf(clip);
    const double angle = (start + end) / 2;
    const double radius = view.innerRadius() + 1.15 * view.ringWidth();
    const QPoint point = (view.chartCentre() + QPointF(std::cos(angle), std::sin(angle)) * radius).toPoint();
    QCOMPARE(QColor(view.grab().toImage().pixel(point)), fileTypeColour(FileType::video));

    TreemapView treemap;
    treemap.resize(500, 400);
    treemap.setDepth(2);
    treemap.setCentre(tree.root);
    treemap.prepare();
    QCOMPARE(treemap.drawnItems().size(), items.size());
  }

  // Items too small to be drawn at the chart's size are laid out as one, of
  // their summed size: a folder of a thousand tiny folders beside a large one
  // costs two items, not a thousand and one; a larger chart draws more.
  void itemsTooSmallToDrawAreTakenTogether() {
    std::vector<ScanNode> children{folder("/t/large", 1'000'000, 1)};
    for (int i = 0; i < 1000; ++i) children.push_back(folder("/t/d" + std::to_string(i), 1000 + i, 1));
    const ScanNode root = folder("/t", 1'000'000 + 1000 * 1000 + 999 * 1000 / 2, 1001, children);
    SunburstView view;
    view.resize(400, 400);
    view.setCentre(root);
    view.prepare();
    QCOMPARE(view.laidOutCount(), std::size_t{2});
    const std::vector<ChartItem> items = view.drawnItems();
    // Together they are larger than the large one, and come first.
    QCOMPARE(items.size(), std::size_t{2});
    QCOMPARE(items[0].kind, ChartItem::Kind::smallerItems);
    QCOMPARE(items[0].itemCount, 1000);
    QCOMPARE(items[0].size, root.size() - 1'000'000);
    QCOMPARE(items[0].displayName(), QStringLiteral("1000 smaller items"));
    QCOMPARE(itemName(items[1]), std::string("large"));
    const auto [start, end] = view.anglesOf(0);
    QVERIFY(std::abs((end - start) / (2 * std::numbers::pi) -
                     static_cast<double>(items[0].size) / static_cast<double>(root.size())) < 1e-9);
    // In a treemap 4000 pixels wide each folder has a strip of its own (the
    // smallest one a pixel and a half wide).
    TreemapView treemap;
    treemap.resize(4000, 3000);
    treemap.setCentre(root);
    treemap.prepare();
    QCOMPARE(treemap.laidOutCount(), std::size_t{1001});
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::ChartViewTest)
#include "ChartViewTest.moc"
