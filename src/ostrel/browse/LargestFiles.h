#pragma once

// LargestFiles is the browser's list of the largest files below a folder (the
// F key): one flat list of regular files, largest first, whatever folder they
// are in, with a cursor. It keeps the largest `limit` (1,000) of the files
// that qualify, and how many qualify: a list of every file would cost a
// sort of all of them and memory for each, for rows nobody scrolls to.
//
// A file qualifies when it is a regular file, passes the command line's
// restriction (FileRestriction) and the name filter, and, while hidden
// entries are hidden, neither it nor a folder on its way starts with ".".
// Sizes are in the kind shown, as the folder view gives them: a file with
// several hard links is listed at each of its links with its whole size,
// as each link is in its folder's list (marked there).
//
// It points into the tree it was made from: whoever changes the tree makes
// the list again. Main thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Browser.h"
#include "FileRestriction.h"
#include "NameFilter.h"
#include "OstrelCore/ScanTree.h"
#include "OstrelCore/TreeEditing.h"
#include "Words.h"

namespace Ostrel {

struct LargestFile {
  std::int64_t size = 0;  ///< in the kind asked
  std::int64_t modificationTime = 0;
  std::string_view rawName;  ///< into the tree's leaf block
  std::uint32_t folder = 0;  ///< among the folders walked, the top one 0
  std::uint32_t leaf = 0;    ///< in that folder's files()
  bool shared = false;       ///< one of several hard links
};

/// What the list is made from, besides the tree.
struct LargestQuery {
  SizeKind sizeKind = SizeKind::disk;
  bool showHidden = true;
  FileRestriction restriction = {};
  NameFilter filter = {};
  std::int64_t now = 0;  ///< seconds since 1970, for the ages
  std::size_t limit = 1000;
  /// The type chosen in the types view that `restriction.types` holds, for
  /// the header; empty when the types are the command line's.
  std::string typeName = {};
};

class LargestFiles {
 public:
  static constexpr std::size_t kLimit = 1000;

  /// The largest files below the folder at `top` of `tree` (which must hold
  /// it); equal sizes by their paths' bytes.
  LargestFiles(const OstrelCore::ScanTree& tree, const OstrelCore::TreeEditing::NodePath& top,
               const LargestQuery& query);
  LargestFiles(const LargestFiles&) = delete;
  LargestFiles& operator=(const LargestFiles&) = delete;

  [[nodiscard]] const OstrelCore::TreeEditing::NodePath& top() const noexcept { return top_; }
  [[nodiscard]] const LargestQuery& query() const noexcept { return query_; }
  /// The files listed (at most the limit).
  [[nodiscard]] std::size_t count() const noexcept { return files_.size(); }
  /// The files that qualify, listed or not.
  [[nodiscard]] std::int64_t qualifying() const noexcept { return qualifying_; }
  [[nodiscard]] const LargestFile& file(std::size_t position) const { return files_[position]; }
  /// Its path below the top folder ("sub/name", raw bytes).
  [[nodiscard]] std::string relativePath(std::size_t position) const;
  /// Its absolute path (raw bytes).
  [[nodiscard]] std::string pathOf(std::size_t position) const;
  /// The path from the root to the folder that holds it.
  [[nodiscard]] OstrelCore::TreeEditing::NodePath folderOf(std::size_t position) const;

  [[nodiscard]] std::size_t cursor() const noexcept { return cursor_; }
  void moveCursor(std::ptrdiff_t delta);
  void moveToFirst() noexcept { cursor_ = 0; }
  void moveToLast() noexcept { cursor_ = files_.empty() ? 0 : files_.size() - 1; }
  /// Puts the cursor on the file at `path` (absolute) when it is listed, or
  /// at `position` (or the last file); for the list made again after a
  /// deletion.
  void placeCursor(const std::string& path, std::size_t position);
  /// The first row shown in a list `height` rows high, as Browser's.
  [[nodiscard]] std::size_t firstVisible(std::size_t height);

 private:
  struct Folder {
    const OstrelCore::ScanNode* node;
    std::uint32_t parent;  // in folders_; the top's is its own
    std::uint32_t index;   // in its parent's children()
  };
  void walk(const OstrelCore::ScanNode& top);

  OstrelCore::TreeEditing::NodePath top_;
  LargestQuery query_;
  std::vector<Folder> folders_;
  std::vector<LargestFile> files_;
  std::int64_t qualifying_ = 0;
  std::size_t cursor_ = 0;
  std::size_t first_ = 0;
};

/// How long ago `seconds` is from `now`, short: "5 min", "3 h", "3 d",
/// "5 mo", "2 y" ("3 дн", "5 мес", "2 г"); "-" when unknown (0). A time
/// after `now` is "0 min".
[[nodiscard]] std::string shortAge(std::int64_t seconds, std::int64_t now, Language language);

}  // namespace Ostrel
