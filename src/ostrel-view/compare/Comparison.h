#pragma once

// Comparison holds an older scan of the tree on screen and tells, for the
// items the charts and the list show (ChartItems.h), how each one changed
// since: its size there, or that it is new. Entries are matched as
// FolderBaseline matches them (OstrelCore/ScanDifference.h): by their raw
// names at the same place below the two roots, which may differ. A file is
// compared only when the older scan kept files (else it has no change); what
// a folder holds beyond its subfolders in a tree of folders only ("files in
// this folder") is compared as a whole, and so are the smaller items a chart
// takes together when each of them was compared. A folder's own blocks are
// compared where the older scan counted them (every inode); the items of a
// folder that was not there are new; the rest is not compared.
//
// The growth scale turns a change into one of a few classes, each with its
// colour for the charts: shrunk, unchanged or grown (by less than 10%, by
// 10% to 50%, by 50% or more of the older size), new, and not compared. The
// colours run from blue (shrunk) through a light grey (unchanged) to red
// (grown), new is purple and not compared sand; they are never the only
// sign: the list and the tooltips say the change in words.
//
// The folders of the older scan that items are looked up in are kept once
// found, so a list or a chart costs one walk down the older tree per folder;
// an older folder's files are read only when a file is looked up in it or
// what is gone is asked for (a chart that draws a folder's files as one item
// never reads them).
// GUI thread only (one thread at a time).

#include <QColor>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OstrelCore/ScanDifference.h"
#include "OstrelCore/ScanTree.h"
#include "charts/ChartItems.h"

namespace OstrelView {

/// An older scan to compare with: its tree, and what to call it ("scan 3 of
/// 2026-12-01 10:00", a file's path).
struct Baseline {
  OstrelCore::ScanTree tree;
  QString description;
};

enum class Growth : std::uint8_t {
  shrunkMuch,    ///< by 50% or more of the older size
  shrunk,        ///< by 10% to 50%
  shrunkLittle,  ///< by less than 10%
  unchanged,
  grewLittle,  ///< by less than 10%
  grew,        ///< by 10% to 50%
  grewMuch,    ///< by 50% or more (from an older size of 0 too)
  isNew,
  notCompared,
};

/// Every class, in the order of the scale (and of the legend).
inline constexpr Growth kGrowthScale[] = {Growth::shrunkMuch, Growth::shrunk,     Growth::shrunkLittle,
                                          Growth::unchanged,  Growth::grewLittle, Growth::grew,
                                          Growth::grewMuch,   Growth::isNew,      Growth::notCompared};

/// The class of an item's change (notCompared when it has none).
[[nodiscard]] Growth growthOf(const std::optional<ItemChange>& change);
[[nodiscard]] QColor growthColour(Growth growth);
/// What the class means, for the legend: "Grew by 10–50%".
[[nodiscard]] QString growthText(Growth growth);

/// "+1.5 KiB", "−300 B", "0 B"; "new" for a new item; empty without a change.
[[nodiscard]] QString changeText(const std::optional<ItemChange>& change);

class Comparison {
 public:
  /// `newerRoot` is the absolute path of the root of the tree on screen.
  Comparison(std::shared_ptr<const Baseline> older, std::string newerRoot);

  [[nodiscard]] const Baseline& baseline() const noexcept { return *older_; }
  [[nodiscard]] const std::shared_ptr<const Baseline>& sharedBaseline() const noexcept { return older_; }
  /// Whether the older scan is of another folder than the tree on screen.
  [[nodiscard]] bool rootsDiffer() const;

  /// Sets the change of each of `items`, the items of `folder` (a folder of
  /// the tree on screen) as itemsOf gives them.
  void annotate(const OstrelCore::ScanNode& folder, std::vector<ChartItem>& items) const;

  /// The change of `folder` as a whole: new when the older scan has no folder there.
  [[nodiscard]] ItemChange changeOf(const OstrelCore::ScanNode& folder) const;

  /// The entries of the older scan's `folder` that are gone from `folder`;
  /// files only when both scans kept them.
  [[nodiscard]] OstrelCore::FolderBaseline::Removed removedFrom(const OstrelCore::ScanNode& folder) const;

 private:
  struct OlderFolder {
    const OstrelCore::ScanNode* node = nullptr;                    // null: not in the older scan
    std::vector<std::pair<std::string, std::int64_t>> subfolders;  // raw name and size, by name
    std::optional<OstrelCore::FolderBaseline> entries;             // made on first use
  };
  /// The older scan's counterpart of `folder`, looked up once.
  OlderFolder& olderOf(const OstrelCore::ScanNode& folder) const;
  /// Its entries, subfolders and files (empty: everything is new).
  static const OstrelCore::FolderBaseline& entriesOf(OlderFolder& older);

  std::shared_ptr<const Baseline> older_;
  std::string newerRoot_;
  mutable std::unordered_map<std::string, OlderFolder> found_;  // by the newer folder's path
};

}  // namespace OstrelView
