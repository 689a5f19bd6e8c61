#include <QApplication>
#include <QTest>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "ChildrenModel.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/SunburstLayout.h"
#include "OstrelCore/TreemapLayout.h"
#include "TempTree.h"
#include "ViewerTesting.h"
#include "charts/ChartTesting.h"
#include "charts/SunburstView.h"
#include "charts/TreemapView.h"

// The charts where sizes overlap: where every inode counts, a file linked in
// two folders counts in both, and sizes read from a file may reach the end of
// the range.

namespace OstrelView {

using namespace OstrelViewTesting;
using OstrelCore::ScanNode;

namespace {

constexpr double kSlack = 1e-9;

// An export of a folder of exabytes: two links to 6 EB in two folders, 3 EB
// beside them, and more than a hundred files of 5 EB in one folder (those
// beyond the hundredth are drawn as one).
std::string hugeExport() {
  const auto entry = [](const std::string& name, const char* size, const char* link = "") {
    return "{\"name\":\"" + name + "\",\"dsize\":" + size + link + "}";
  };
  const char* const linked = ",\"ino\":5,\"nlink\":2,\"hlnkc\":true";
  std::string text = "[1,2,{\"progname\":\"ostrel-test\"},[" + entry("/huge", "4096");
  text += ",[" + entry("a", "4096") + "," + entry("x", "6000000000000000000", linked) + "]";
  text += ",[" + entry("b", "4096") + "," + entry("x2", "6000000000000000000", linked) + "]";
  text += ",[" + entry("c", "4096") + "," + entry("y", "3000000000000000000") + "]";
  text += ",[" + entry("many", "4096");
  for (int i = 0; i < 102; ++i) text += "," + entry("f" + std::to_string(i), "5000000000000000000");
  return text + "]]]";
}

// The first segment of the sunburst of `tree` that does not lie within its
// parent's span (the first ring within one turn); empty when all do.
std::string segmentOutsideItsParent(const ChartTree& tree, std::int64_t depth) {
  std::map<std::string, std::pair<double, double>> spans;
  for (const OstrelCore::SunburstSegment& segment : OstrelCore::SunburstLayout::segments(tree.root(), depth, 0)) {
    const std::size_t dot = segment.nodeID.rfind('.');
    const auto [from, to] = dot == std::string::npos ? std::pair(-std::numbers::pi / 2, 3 * std::numbers::pi / 2)
                                                     : spans.at(segment.nodeID.substr(0, dot));
    if (!(segment.startAngle >= from - kSlack && segment.startAngle <= segment.endAngle &&
          segment.endAngle <= to + kSlack)) {
      return segment.nodeID;
    }
    spans[segment.nodeID] = {segment.startAngle, segment.endAngle};
  }
  return {};
}

// The same for the treemap of `tree` in `area`: the first rectangle that
// does not lie within its parent's (the first level's within the area).
std::string rectangleOutsideItsParent(const ChartTree& tree, OstrelCore::Rect area, std::int64_t depth) {
  std::vector<OstrelCore::Rect> parents{area};  // by depth, the latest one of each level
  for (const OstrelCore::TreemapItem& item : OstrelCore::TreemapLayout::layout(tree.root().children(), area, depth)) {
    const OstrelCore::Rect& parent = parents.at(static_cast<std::size_t>(item.depth - 1));
    const OstrelCore::Rect& rect = item.rect;
    if (!(rect.minX() >= parent.minX() - kSlack && rect.maxX() <= parent.maxX() + kSlack &&
          rect.minY() >= parent.minY() - kSlack && rect.maxY() <= parent.maxY() + kSlack)) {
      return std::string(item.node.name()) + " at depth " + std::to_string(item.depth);
    }
    parents.resize(static_cast<std::size_t>(item.depth));
    parents.push_back(rect);
  }
  return {};
}

}  // namespace

class ChartOverlapTest : public QObject {
  Q_OBJECT

  ScopedLocale english_{QLocale::English};

 private slots:
  // Where every inode counts, siblings may overlap: a file linked in two
  // folders counts in both, and sizes read from a file may reach the end of
  // the range. The charts then share each folder's angle or area among its
  // items in proportion: no ring passes a full turn, no item its parent's
  // span or rectangle; sums of sizes saturate rather than overflow (the asan
  // preset's UBSan would stop here).
  void overlappingSiblingsStayInsideTheirFolder() {
    OstrelTesting::TempTree disk;
    disk.file("a/big.bin", 1'000'000);
    disk.hardLink("a/big.bin", "b/big-again.bin");
    disk.file("c/small.bin", 100'000);
    struct Case {
      const char* name;
      OstrelCore::ScanTree tree;
    };
    const Case cases[] = {{"a file linked in two folders", scanNow(disk.root())},
                          {"sizes near the end of the range", OstrelCore::NcduExportReader::read(hugeExport())}};
    for (const Case& c : cases) {
      const ScanNode& root = c.tree.root;
      double children = 0;
      for (const ScanNode& child : root.children()) children += static_cast<double>(child.size());
      QVERIFY2(children > static_cast<double>(root.size()), c.name);  // the siblings overlap
      const ChartTree tree(root, 3, FolderMarks());
      QVERIFY2(segmentOutsideItsParent(tree, 3).empty(), c.name);
      QVERIFY2(rectangleOutsideItsParent(tree, OstrelCore::Rect(0, 0, 800, 500), 3).empty(), c.name);

      // The views and the list draw and describe every item.
      SunburstView sunburst;
      sunburst.resize(400, 400);
      sunburst.setDepth(3);
      sunburst.setCentre(root);
      sunburst.prepare();
      double firstRing = 0;
      for (std::size_t i = 0; i < sunburst.drawnCount(); ++i) {
        const auto [start, end] = sunburst.anglesOf(i);
        if (isFirstLevel(sunburst.drawnItems()[i], root)) firstRing += end - start;
        QVERIFY2(!describeItem(sunburst.drawnItems()[i]).isEmpty(), c.name);
      }
      QVERIFY2(firstRing > 0 && firstRing <= 2 * std::numbers::pi + kSlack, c.name);
      TreemapView treemap;
      treemap.resize(800, 500);
      treemap.setDepth(3);
      treemap.setCentre(root);
      treemap.prepare();
      QVERIFY2(treemap.drawnCount() > 0, c.name);
      for (std::size_t i = 0; i < treemap.drawnCount(); ++i) {
        QVERIFY2(QRectF(0, 0, 800, 500).contains(treemap.itemRect(i)), c.name);
      }
      ChildrenModel list;
      list.setFolder(root);
      QCOMPARE(static_cast<std::size_t>(list.rowCount()), root.children().size());
    }
    // The two links take equal shares of the circle, beside each other.
    SunburstView sunburst;
    sunburst.resize(400, 400);
    sunburst.setCentre(cases[0].tree.root);
    sunburst.prepare();
    std::vector<double> turns;
    for (std::size_t i = 0; i < sunburst.drawnCount(); ++i) {
      const ChartItem item = sunburst.drawnItems()[i];
      if (!item.isFolder() || (item.node.name() != "a" && item.node.name() != "b")) continue;
      const auto [start, end] = sunburst.anglesOf(i);
      turns.push_back(end - start);
    }
    QCOMPARE(turns.size(), std::size_t{2});
    QVERIFY(std::abs(turns[0] - turns[1]) < kSlack);
  }

};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::ChartOverlapTest)
#include "ChartOverlapTest.moc"
