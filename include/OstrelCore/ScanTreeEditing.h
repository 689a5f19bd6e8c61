#pragma once

// ScanTreeEditing makes a new tree from an old one after part of it has
// changed on disk: one folder, or one file of a tree that keeps files, removed
// (deleted, moved to the trash), or one folder replaced by a newer scan of it.
// Every folder above the change and the tree's result (totals, counts,
// failures) move by the difference: sizes, file counts, apparent sizes and
// item counts. Everything else is shared with the old tree, so an edit costs
// the depth of the change and the size of the folders on the way, not the
// size of the tree. The root's children stay largest first (equal sizes in
// their old order), as a scan gives them; deeper children and leaves keep
// their order; every other detail of a folder (leaves, times, marks) stays.
// Pure; any thread.
//
// An entry is named by its path, as its node's url().path() gives it, and a
// file by its folder's path, "/" and its raw name. A file with several hard
// links that was counted at the changed place stays uncounted at its other
// places until they are scanned again.

#include <optional>
#include <string_view>

#include "OstrelCore/ScanTree.h"

namespace OstrelCore::ScanTreeEditing {

/// `tree` without the folder at `path` and its subtree, or without the file
/// at `path`: its size and files leave every folder above it and the totals,
/// its folders leave the directory count, and the failures at or below it
/// leave the failures and the denied count. No value when `path` is the
/// root's or names no entry of the tree.
[[nodiscard]] std::optional<ScanTree> removing(const ScanTree& tree, std::string_view path);

/// `tree` with the folder at the path of `rescanned.root` replaced by that
/// newer scan of it: the folders above and the totals move by the difference,
/// and the failures at or below it become those of `rescanned`. Replacing the
/// root gives `rescanned` itself. No value when no folder of the tree has
/// that path.
[[nodiscard]] std::optional<ScanTree> replacing(const ScanTree& tree, const ScanTree& rescanned);

}  // namespace OstrelCore::ScanTreeEditing
