/*
 * Tests the types view on fixed totals. The tests cover how rows fold a family's extensions, how
 * the size kind orders the families and sets the folder size, and how keys move the cursor and end
 * the view. They also check how choices are named and what typesBelow says for a tree without
 * files.
 */
#include <curses.h>
#include <gtest/gtest.h>

#include "OstrelCore/FileURL.h"
#include "TypesView.h"

namespace Ostrel {
namespace {

using OstrelCore::ExtensionTotals;
using OstrelCore::FamilyTotals;
using OstrelCore::FileType;
using OstrelCore::TypeSums;
using OstrelCore::TypeTotals;

// Images with eight extensions, the largest first on disk; documents with
// one, larger by apparent size than all the images.
TypeTotals totalsOfEightImagesAndADocument() {
  FamilyTotals images{.type = FileType::image};
  for (int i = 0; i < 8; ++i) {
    // Sizes fall from 8 × 4096 for i0 to 4096 for i7, and each apparent size is half the disk
    // size. The images therefore total 36 × 4096 on disk and 18 × 4096 apparent.
    const std::int64_t size = (8 - i) * 4096;
    images.extensions.push_back(ExtensionTotals{"i" + std::to_string(i), TypeSums{size, size / 2, 1}});
    images.sums =
        TypeSums{images.sums.size + size, images.sums.apparentSize + size / 2, images.sums.files + 1};
  }
  // Small on disk but 1 MiB apparent, so the documents come first only when the view orders by
  // apparent size.
  const FamilyTotals documents{.type = FileType::document,
                               .sums = TypeSums{4096, 1 << 20, 3},
                               .extensions = {ExtensionTotals{"", TypeSums{4096, 1 << 20, 3}}}};
  TypeTotals totals{.families = {images, documents}};
  // The whole sums both families: 8 image files plus 3 documents make 11.
  totals.all = TypeSums{images.sums.size + 4096, images.sums.apparentSize + (1 << 20), 11};
  return totals;
}

const OstrelCore::ScanNode kFolder(OstrelCore::FileURL::directory("/f"), "f", true, 1 << 20, 11, {});

TEST(TypesView, AFamilyShowsItsLargestExtensionsAndFoldsTheRestIntoOneRow) {
  const TypesView view(totalsOfEightImagesAndADocument(), kFolder, SizeKind::disk);
  using Kind = TypesView::RowKind;
  std::vector<Kind> kinds;
  for (const TypesView::Row& row : view.rows()) kinds.push_back(row.kind);
  // Eight image extensions give five extension rows and a rest row, and the single document
  // extension gives one row: nine rows in all.
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::family, Kind::extension, Kind::extension, Kind::extension,
                                      Kind::extension, Kind::extension, Kind::otherExtensions, Kind::family,
                                      Kind::extension}));
  // Row 6 folds i5, i6 and i7, whose disk sizes are 3, 2 and 1 × 4096.
  const TypeChoice rest = view.choiceAt(6);
  EXPECT_EQ(rest.extensions, (std::vector<std::string>{"i5", "i6", "i7"}));
  EXPECT_FALSE(rest.wholeFamily);
  EXPECT_EQ(rest.sums, (TypeSums{(3 + 2 + 1) * 4096, (3 + 2 + 1) * 2048, 3}));
  const TypeChoice family = view.choiceAt(0);
  EXPECT_TRUE(family.wholeFamily);
  EXPECT_EQ(family.family, FileType::image);
  EXPECT_EQ(family.extensions.size(), 8u);
  // The document's only extension row is not the whole family, even though it covers every file of
  // it.
  EXPECT_EQ(view.choiceAt(8), (TypeChoice{FileType::document, {""}, false, TypeSums{4096, 1 << 20, 3}}));
}

TEST(TypesView, TheApparentSizeShownOrdersTheFamilies) {
  const TypesView view(totalsOfEightImagesAndADocument(), kFolder, SizeKind::apparent);
  // By apparent size the documents lead, 1 << 20 against 18 × 4096.
  EXPECT_EQ(view.choiceAt(0).family, FileType::document);
  EXPECT_EQ(view.folderSize(), kFolder.apparentSize());
}

TEST(TypesView, KeysMoveWithinTheListChooseAndClose) {
  TypesView view(totalsOfEightImagesAndADocument(), kFolder, SizeKind::disk);
  // Up on the first row leaves the cursor there and does not close the view.
  EXPECT_FALSE(view.onKey(KEY_UP, 5).close);
  EXPECT_EQ(view.cursor(), 0u);
  (void)view.onKey(KEY_NPAGE, 5);
  EXPECT_EQ(view.cursor(), 5u);
  (void)view.onKey(KEY_END, 5);
  EXPECT_EQ(view.cursor(), 8u);
  (void)view.onKey('j', 5);
  EXPECT_EQ(view.cursor(), 8u);
  EXPECT_FALSE(view.onKey('d', 5).close) << "a key the view does not take does nothing";
  // Enter chooses the cursor's row and closes the view in one outcome.
  const TypesView::KeyOutcome chosen = view.onKey('\r', 5);
  EXPECT_TRUE(chosen.close);
  EXPECT_EQ(chosen.choice, view.choiceAt(8));
  // 27 is Esc; each of these keys closes the view with no choice.
  for (const int key : {27, int{'q'}, int{'T'}}) {
    const TypesView::KeyOutcome closed = view.onKey(key, 5);
    EXPECT_TRUE(closed.close && !closed.choice) << key;
  }
}

// The list of a chosen type's files is headed by the choice's name.
TEST(TypesView, AChoiceIsNamedByItsFamilyItsExtensionOrTheRest) {
  const TypesView view(totalsOfEightImagesAndADocument(), kFolder, SizeKind::disk);
  EXPECT_EQ(choiceName(view.choiceAt(0), Language::english), "Images");
  EXPECT_EQ(choiceName(view.choiceAt(1), Language::english), ".i0");
  EXPECT_EQ(choiceName(view.choiceAt(8), Language::russian), "без расширения");
  EXPECT_EQ(choiceName(view.choiceAt(6), Language::russian), "Изображения, прочие расширения");
}

TEST(TypesView, ATreeWithoutFilesHasNoTypesToShowAndSaysWhy) {
  // A tree made of its root alone, with an empty result, has no families, and the message is the
  // one for a scan without files.
  const Browser browser(OstrelCore::ScanTree{.root = kFolder, .result = {}});
  std::string message;
  EXPECT_FALSE(typesBelow(browser, Language::english, message).has_value());
  EXPECT_EQ(message, "This scan holds no files: their types are unknown");
}

}  // namespace
}  // namespace Ostrel
