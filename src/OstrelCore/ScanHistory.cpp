/*
 * Keeps scans in a SQLite file. The constructor opens the file, refuses anything not ours or from
 * a newer schema, and upgrades older ones. record writes one scan row, one row per folder in
 * preorder and the folders' leaf chunks in one transaction, then a checksum over all three. load
 * reads them back in id order, rebuilding the tree with a stack of open frames, and rejects rows
 * out of order, missing folders, unmatched chunks or a checksum mismatch. The other queries read
 * scan rows or single folder rows without building a tree, and forget deletes a scan's rows.
 */
#include "OstrelCore/ScanHistory.h"

#include <sqlite3.h>

#include <algorithm>
#include <span>

#include "HistoryChunks.h"
#include "HistoryDatabase.h"
#include "HistoryFile.h"
#include "HistorySchema.h"
#include "LeafRecords.h"
#include "OstrelCore/BaseDirectories.h"
#include "ScanNodeAccess.h"
#include "SharedFiles.h"

namespace OstrelCore {

using detail::Checksum;
using detail::ChunkReader;
using detail::ChunkWriter;
using detail::OwnFile;
using detail::addFolder;
using detail::kUpgrades;
using detail::makeParents;
using detail::scanChecksum;
using detail::ScanNodeAccess;

namespace {

// "OSTH" in PRAGMA application_id marks a file as a store of ours.
constexpr std::int32_t kApplicationID = 0x4F535448;

// Folder flags.
constexpr std::int64_t kUnreadable = 1;
// Set when the folder kept its files; an unset bit loads as a folder without files.
constexpr std::int64_t kFilesKept = 2;
// Set when the folder has a leaf block; load then takes the next chunk for it.
constexpr std::int64_t kHasLeaves = 4;
constexpr std::int64_t kEveryInode = 8;  // the sums count every inode (ScanNode::countsEveryInode)

// The scan's "keep_files" column: bit 0 files kept, bit 1 every inode counted.
constexpr std::int64_t kOptionKeepFiles = 1;
// Stored together with kOptionKeepFiles in one column; entryFrom splits them again.
constexpr std::int64_t kOptionEveryInode = 2;

// The columns entryFrom reads, in the order of its indices 0 to 14.
constexpr const char* kEntryColumns =
    "id, root, host, started, duration_ms, cross_mounts, cloud_storage, keep_files, excludes, size, "
    "apparent_size, files, folders, unreadable, files_kept";

// What a scan's checksum covers beyond its folders and chunks: every column
// of its row but the id, in the order of kScanColumns.
constexpr const char* kScanColumns =
    "root, host, started, duration_ms, cross_mounts, cloud_storage, keep_files, excludes, size, "
    "apparent_size, files, folders, unreadable, files_kept, result";
// The count of kScanColumns. result is the last of them, so load finds it at this index after the
// checksum column.
constexpr int kScanColumnCount = 15;
// Indices into kScanColumns of root, host, excludes and result, which are read as bytes.
constexpr int kBlobColumns[] = {0, 1, 7, 14};  // the others are integers

// Joins the patterns with NUL bytes between them, so {"a", "b"} becomes "a\0b".
std::string joinPatterns(const std::vector<std::string>& patterns) {
  std::string joined;
  for (const std::string& p : patterns) {
    if (!joined.empty()) joined.push_back('\0');
    joined += p;
  }
  return joined;
}

// An empty string reads as no patterns. Otherwise each NUL ends one pattern and the text after the
// last NUL is the final one.
std::vector<std::string> splitPatterns(std::string_view joined) {
  std::vector<std::string> patterns;
  if (joined.empty()) return patterns;
  for (;;) {
    const std::size_t end = joined.find('\0');
    patterns.emplace_back(joined.substr(0, end));
    if (end == std::string_view::npos) return patterns;
    joined.remove_prefix(end + 1);
  }
}

// Adds the kScanColumns of the row `s` stands on, from its column `first` on.
void addScanRow(Checksum& sum, const ScanHistory::Database::Statement& s, int first) {
  // The order and the byte-or-integer choice must match in record and load, or the checksums
  // differ.
  for (int column = 0; column < kScanColumnCount; ++column) {
    if (std::find(std::begin(kBlobColumns), std::end(kBlobColumns), column) != std::end(kBlobColumns)) {
      sum.add(s.bytes(first + column));
    } else {
      sum.add(s.integer(first + column));
    }
  }
}

// Adds the row of a scan to `scans`, without its checksum; returns its id.
std::int64_t insertScanRow(ScanHistory::Database& db, const ScanTree& tree, const ScanCircumstances& circumstances,
                           const std::string& rootPath) {
  const ScanNode& root = tree.root;
  const ScanOptions& options = circumstances.options;
  const std::string excludes = joinPatterns(options.excludePatterns);
  ScanHistory::Database::Statement insert(db,
                                          "INSERT INTO scans(root, host, started, duration_ms, cross_mounts, "
                                          "cloud_storage, keep_files, excludes, "
                                          "size, apparent_size, files, folders, unreadable, files_kept, result) "
                                          "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // Parameters follow the column list: root as bytes, the two option bits in column 7, and the
  // result as JSON text in 15.
  insert.bindBlob(1, rootPath)
      .bindText(2, circumstances.host)
      .bind(3, circumstances.startTime)
      .bind(4, circumstances.durationMilliseconds)
      .bind(5, options.crossMountPoints ? 1 : 0)
      .bind(6, options.includeCloudStorage ? 1 : 0)
      .bind(7, (options.keepFiles ? kOptionKeepFiles : 0) | (options.countEveryInode ? kOptionEveryInode : 0))
      .bindBlob(8, excludes)
      .bind(9, root.size())
      .bind(10, root.apparentSize())
      .bind(11, root.fileCount())
      .bind(12, tree.result.stats.directories)
      .bind(13, tree.result.stats.denied)
      .bind(14, root.keepsFiles() ? 1 : 0);
  const std::string result = encodeJSON(tree.result);
  insert.bindText(15, result);
  insert.step();
  // The id SQLite gave the new row, which every folder and chunk row of the scan refers to.
  return sqlite3_last_insert_rowid(db.db);
}

// Reads a row selected with kEntryColumns.
HistoryEntry entryFrom(const ScanHistory::Database::Statement& s) {
  HistoryEntry e;
  e.id = s.integer(0);
  e.root = std::string(s.bytes(1));
  e.circumstances.host = std::string(s.bytes(2));
  e.circumstances.startTime = s.integer(3);
  e.circumstances.durationMilliseconds = s.integer(4);
  e.circumstances.options = ScanOptions{.crossMountPoints = s.integer(5) != 0,
                                        .includeCloudStorage = s.integer(6) != 0,
                                        .keepFiles = (s.integer(7) & kOptionKeepFiles) != 0,
                                        .countEveryInode = (s.integer(7) & kOptionEveryInode) != 0,
                                        .excludePatterns = splitPatterns(s.bytes(8))};
  e.size = s.integer(9);
  e.apparentSize = s.integer(10);
  e.files = s.integer(11);
  e.folders = s.integer(12);
  e.unreadable = s.integer(13);
  e.filesKept = s.integer(14) != 0;
  return e;
}

}  // namespace

// The path is opened without following a symlink. checkStillThere runs right after the open, and
// the busy timeout lets a call wait while another process holds the database.
ScanHistory::ScanHistory(const std::string& path) : path_(path), db_(std::make_unique<Database>()) {
  db_->path = path;
  makeParents(path);
  const OwnFile file(path);
  if (sqlite3_open_v2(path.c_str(), &db_->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
      SQLITE_OK) {
    db_->fail("cannot open it");
  }
  file.checkStillThere();
  sqlite3_extended_result_codes(db_->db, 1);
  sqlite3_busy_timeout(db_->db, static_cast<int>(kBusyTimeout.count()));

  const std::string notOurs = "history " + path + " is not a history of ostrel (another program's database)";
  auto check = [&](std::int64_t version, std::int64_t application) {
    // A file is accepted when it carries our application id, or when it has neither an id nor a
    // version yet.
    if (application != kApplicationID && !(application == 0 && version == 0)) throw HistoryError(notOurs);
    if (version > kSchemaVersion) {
      throw HistoryError("history " + path + " was written by a newer ostrel (schema version " +
                         std::to_string(version) + "; this one knows up to " +
                         std::to_string(kSchemaVersion) + ")");
    }
    // An unmarked file is ours to make a store of only while it holds nothing.
    if (version == 0) {
      // An unmarked file with any table in it belongs to someone else.
      Database::Statement tables(*db_, "SELECT count(*) FROM sqlite_schema");
      if (tables.step() && tables.integer(0) != 0) throw HistoryError(notOurs);
    }
  };
  // Reading the header first tells a database from anything else, and
  // refuses what is not ours before anything is written.
  check(db_->pragma("user_version"), db_->pragma("application_id"));
  // What is not a store was refused as such; one that is, or is to become
  // one, must be private.
  file.checkPrivate();
  // The upgrade runs in a transaction, so a failing step leaves the version unchanged.
  if (db_->pragma("user_version") < kSchemaVersion) {
    Database::Transaction transaction(*db_);
    // Another process may have got here first.
    const std::int64_t version = db_->pragma("user_version");
    check(version, db_->pragma("application_id"));
    // kUpgrades[v] takes the schema from version v to v + 1: a file at version 0 runs every step
    // from kUpgrades[0] on.
    for (std::int64_t v = version; v < kSchemaVersion; ++v) db_->execute(kUpgrades[v]);
    db_->execute(("PRAGMA application_id = " + std::to_string(kApplicationID)).c_str());
    db_->execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    transaction.commit();
  }
  // A write-ahead log: readers go on while one process records.
  db_->execute("PRAGMA journal_mode = WAL");
  db_->execute("PRAGMA synchronous = NORMAL");
}

ScanHistory::~ScanHistory() = default;

// All rows of the scan are written in one transaction, which commits only after the checksum is in
// place.
std::int64_t ScanHistory::record(const ScanTree& tree, const ScanCircumstances& circumstances) {
  Database& db = *db_;
  Database::Transaction transaction(db);
  const ScanNode& root = tree.root;
  const std::string rootPath = root.url().path();
  const std::int64_t scan = insertScanRow(db, tree, circumstances, rootPath);
  // The row as SQLite keeps it, read back the way load() reads it.
  Checksum rowSum;
  {
    Database::Statement row(db, "SELECT " + std::string(kScanColumns) + " FROM scans WHERE id = ?");
    row.bind(1, scan);
    if (!row.step()) db.fail("cannot record");
    addScanRow(rowSum, row, 0);
  }
  Checksum folderSum;

  Database::Statement insert(
      db,
      "INSERT INTO folders(scan, id, parent, listing_index, name, size, apparent_size, "
      "files, items, mtime, flags) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ChunkWriter chunks(db, scan);
  // Folders in preorder, each child in the order of children(); the root is
  // 0 and its own parent.
  struct Pending {
    const ScanNode* node;
    std::int64_t parent;
  };
  // Children are pushed in reverse so the first child is popped next, giving ids in preorder. A
  // folder's parent always has a smaller id, which load relies on.
  std::vector<Pending> stack{{&root, 0}};
  std::int64_t next = 0;
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    const ScanNode& node = *p.node;
    const std::int64_t id = next++;
    const unsigned char* block = ScanNodeAccess::leafBlock(node);
    const std::int64_t flags = (node.isUnreadable() ? kUnreadable : 0) | (node.keepsFiles() ? kFilesKept : 0) |
                               (block != nullptr ? kHasLeaves : 0) | (node.countsEveryInode() ? kEveryInode : 0);
    const std::int64_t listingIndex = ScanNodeAccess::listingIndex(node);
    // The root's row holds the whole root path as its name; every other folder holds its raw name.
    const std::string_view name = id == 0 ? std::string_view(rootPath) : ScanNodeAccess::rawName(node);
    // The folder sum covers exactly the values bound below, in the same order as load's addFolder
    // call.
    addFolder(folderSum, id, p.parent, listingIndex, name, node.size(), node.apparentSize(), node.fileCount(),
              node.itemCount(), node.modificationTime(), flags);
    insert.bind(1, scan)
        .bind(2, id)
        .bind(3, p.parent)
        .bind(4, listingIndex)
        .bindBlob(5, name)
        .bind(6, node.size())
        .bind(7, node.apparentSize())
        .bind(8, node.fileCount())
        .bind(9, node.itemCount())
        .bind(10, node.modificationTime())
        .bind(11, flags);
    insert.step();
    // Resets the statement so it can be bound again for the next folder.
    insert.reset();
    if (block != nullptr) chunks.add(block, detail::blockSize(block));
    const std::span<const ScanNode> children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({&*it, id});
  }
  // Writes out any chunk data still held, so chunks.sum() covers everything before it goes into
  // the checksum.
  chunks.flush();
  Database::Statement checksum(db, "UPDATE scans SET checksum = ? WHERE id = ?");
  checksum.bind(1, scanChecksum(rowSum, folderSum, chunks.sum())).bind(2, scan);
  checksum.step();
  transaction.commit();
  return scan;
}

std::vector<HistoryEntry> ScanHistory::entries(std::optional<std::string_view> root) const {
  const std::string columns = kEntryColumns;
  // Scans come in the order they started, with ties broken by id; with a root, only scans of that
  // exact root.
  Database::Statement s(*db_, root ? "SELECT " + columns + " FROM scans WHERE root = ? ORDER BY started, id"
                                   : "SELECT " + columns + " FROM scans ORDER BY started, id");
  if (root) s.bindBlob(1, *root);
  std::vector<HistoryEntry> found;
  while (s.step()) found.push_back(entryFrom(s));
  return found;
}

std::optional<HistoryEntry> ScanHistory::entry(std::int64_t id) const {
  Database::Statement s(*db_, "SELECT " + std::string(kEntryColumns) + " FROM scans WHERE id = ?");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return entryFrom(s);
}

// Only scans started strictly before `time`; the newest of them, with the higher id winning a tie.
std::optional<HistoryEntry> ScanHistory::latestBefore(std::string_view root, std::int64_t time) const {
  Database::Statement s(*db_, "SELECT " + std::string(kEntryColumns) +
                                  " FROM scans WHERE root = ? AND started < ? ORDER BY started DESC, id DESC "
                                  "LIMIT 1");
  s.bindBlob(1, root).bind(2, time);
  if (!s.step()) return std::nullopt;
  return entryFrom(s);
}

namespace {

// A folder being rebuilt from its row.
struct Frame {
  // The folder's row id; close only pops a frame once a later row's parent is not this id.
  std::int64_t id = 0;
  std::string rawName;
  std::int64_t size = 0;
  std::int64_t files = 0;
  detail::FolderDetails details;
  std::vector<ScanNode> children;
  // Stays null for a folder with no subfolders.
  std::shared_ptr<const detail::Location> url;  // made when its first subfolder is
};

// The row of a scan: its result, the sum of its columns, and the checksum it
// was recorded with. Scans recorded before checksums were kept (schema 1)
// have none and load unchecked; any later one without its checksum has lost
// it, and is damaged.
struct ScanRow {
  ScanResult result;
  Checksum sum;
  std::optional<std::int64_t> checksum;
};

// Reads the checksum from column 0 and the scan columns from column 1 on. A scan without a
// checksum is accepted only when its id is at most the last one in unchecked_scans.
ScanRow readScanRow(const ScanHistory::Database& db, std::int64_t id, const std::string& path,
                    const std::string& damaged) {
  ScanRow row;
  {
    ScanHistory::Database::Statement s(db,
                                       "SELECT checksum, " + std::string(kScanColumns) + " FROM scans WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) throw HistoryError("history " + path + " holds no scan " + std::to_string(id));
    if (!s.isNull(0)) row.checksum = s.integer(0);
    addScanRow(row.sum, s, 1);
    try {
      row.result = decodeScanResult(s.bytes(kScanColumnCount));
    } catch (const JSONDecodingError& e) {
      throw HistoryError(damaged + e.what());
    }
  }
  if (!row.checksum) {
    ScanHistory::Database::Statement s(db, "SELECT last FROM unchecked_scans");
    if (!s.step() || id > s.integer(0)) throw HistoryError(damaged + "its checksum is missing");
  }
  return row;
}

// The details of a folder from its row (the columns of load()'s query).
void fillFrame(Frame& f, const ScanHistory::Database::Statement& s, std::string_view name) {
  const std::int64_t flags = s.integer(9);
  f.id = s.integer(0);
  f.rawName = std::string(name);
  f.size = s.integer(4);
  f.files = s.integer(6);
  f.details.listingIndex = static_cast<std::uint32_t>(s.integer(2));
  f.details.apparentSize = s.integer(5);
  f.details.itemCount = s.integer(7);
  f.details.modificationTime = s.integer(8);
  f.details.unreadable = (flags & kUnreadable) != 0;
  f.details.filesKept = (flags & kFilesKept) != 0;
  f.details.everyInode = (flags & kEveryInode) != 0;
}

}  // namespace

ScanTree ScanHistory::load(std::int64_t id) const {
  const Database& db = *db_;
  const std::string damagedScan = "history " + path_ + " is damaged: scan " + std::to_string(id) + ": ";
  auto damaged = [&](const std::string& what) { return HistoryError(damagedScan + what); };
  ScanRow row = readScanRow(db, id, path_, damagedScan);
  ChunkReader chunks(db, id, damagedScan);

  Database::Statement s(
      db,
      "SELECT id, parent, listing_index, name, size, apparent_size, files, items, mtime, flags "
      "FROM folders WHERE scan = ? ORDER BY id");
  s.bind(1, id);
  std::vector<Frame> frames;
  std::string rootPath;
  ScanNode root;
  bool haveRoot = false;
  // Closes the innermost open folder into its parent (or the root).
  auto close = [&] {
    Frame& f = frames.back();
    if (frames.size() == 1) {
      const FileURL url = FileURL::directory(rootPath);
      root = ScanNode(url, url.lastPathComponent(), true, f.size, f.files, std::move(f.children));
      ScanNodeAccess::setDetails(root, std::move(f.details));
      haveRoot = true;
    } else {
      Frame& parent = frames[frames.size() - 2];
      ScanNode node =
          ScanNodeAccess::scannedDirectory(parent.url, f.rawName, f.size, f.files, std::move(f.children));
      ScanNodeAccess::setDetails(node, std::move(f.details));
      parent.children.push_back(std::move(node));
    }
    frames.pop_back();
  };
  std::int64_t expected = 0;
  Checksum folderSum;
  while (s.step()) {
    const std::int64_t folder = s.integer(0);
    const std::int64_t parent = s.integer(1);
    // Ids must run 0, 1, 2 and so on with no gap, so a missing row is found at the first skipped
    // id.
    if (folder != expected++) throw damaged("folder " + std::to_string(expected - 1) + " is missing");
    const std::string_view name = s.bytes(3);
    addFolder(folderSum, folder, parent, s.integer(2), name, s.integer(4), s.integer(5), s.integer(6),
              s.integer(7), s.integer(8), s.integer(9));
    if (folder == 0) {
      if (name.empty() || name.front() != '/') throw damaged("its root is not a path");
      rootPath = std::string(name);
    } else {
      while (!frames.empty() && frames.back().id != parent) close();
      if (frames.empty()) throw damaged("folder " + std::to_string(folder) + " has no parent");
      if (name.empty() || name.find('/') != std::string_view::npos) {
        throw damaged("folder " + std::to_string(folder) + " has no name");
      }
      Frame& above = frames.back();
      if (!above.url) {
        // A folder's URL is made only when its first subfolder arrives: from the root path for the
        // root, and otherwise from its parent's URL and its own name.
        above.url = frames.size() == 1
                        ? detail::Location::whole(FileURL::directory(rootPath).absoluteString())
                        : detail::Location::child(frames[frames.size() - 2].url, above.rawName);
      }
    }
    Frame& f = frames.emplace_back();
    fillFrame(f, s, name);
    // Leaf chunks are taken in the order of the flagged folders and must all be used, which the
    // atEnd check below confirms.
    if ((s.integer(9) & kHasLeaves) != 0) f.details.leaves = chunks.next(folder);
  }
  if (frames.empty()) throw damaged("it has no folders");
  while (!frames.empty()) close();
  if (!haveRoot || !chunks.atEnd()) throw damaged("its files do not match its folders");
  // Only scans that carry a checksum are verified; the others were accepted by readScanRow.
  if (row.checksum && *row.checksum != scanChecksum(row.sum, folderSum, chunks.sum())) {
    throw damaged("what it holds does not match its checksum");
  }
  // The sums were kept whole; what is shared is worked out again.
  (void)detail::settleNewTree(root, detail::SumsHold::everything);
  return ScanTree{std::move(root), std::move(row.result)};
}

// For every scan whose root contains `path`, reports that folder's size and file count, in scan
// start order. The root must end on a component boundary of `path`, or be "/", so root "/home"
// matches "/home/a" but not "/homework".
std::vector<FolderInScan> ScanHistory::folderOverTime(std::string_view path) const {
  std::vector<FolderInScan> found;
  Database::Statement scans(*db_, "SELECT id, root, started FROM scans ORDER BY started, id");
  Database::Statement child(*db_,
                            "SELECT id, size, apparent_size, files FROM folders "
                            "WHERE scan = ? AND parent = ? AND name = ? AND id > 0");
  Database::Statement top(*db_, "SELECT size, apparent_size, files FROM folders WHERE scan = ? AND id = 0");
  while (scans.step()) {
    const std::string_view root = scans.bytes(1);
    if (!path.starts_with(root)) continue;
    std::string_view rest = path.substr(root.size());
    if (!rest.empty() && rest.front() != '/' && root != "/") continue;
    FolderInScan in{.scan = scans.integer(0), .startTime = scans.integer(2)};
    top.bind(1, in.scan);
    if (!top.step()) continue;
    in.size = top.integer(0);
    in.apparentSize = top.integer(1);
    in.files = top.integer(2);
    top.reset();
    std::int64_t folder = 0;
    bool present = true;
    // Looks up one component at a time as a child of the previous folder, skipping repeated
    // slashes. A scan where any component is missing is left out.
    while (present) {
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      if (rest.empty()) break;
      const std::string_view name = rest.substr(0, rest.find('/'));
      rest.remove_prefix(name.size());
      child.bind(1, in.scan).bind(2, folder).bindBlob(3, name);
      present = child.step();
      if (present) {
        folder = child.integer(0);
        in.size = child.integer(1);
        in.apparentSize = child.integer(2);
        in.files = child.integer(3);
      }
      child.reset();
    }
    if (present) found.push_back(in);
  }
  return found;
}

// The folder and chunk rows go before the scan row. The result tells only whether a scan row was
// deleted.
bool ScanHistory::forget(std::int64_t id) {
  Database::Transaction transaction(*db_);
  for (const char* sql : {"DELETE FROM folders WHERE scan = ?", "DELETE FROM leaf_chunks WHERE scan = ?"}) {
    Database::Statement s(*db_, sql);
    s.bind(1, id);
    s.step();
  }
  Database::Statement s(*db_, "DELETE FROM scans WHERE id = ?");
  s.bind(1, id);
  s.step();
  const bool removed = sqlite3_changes(db_->db) > 0;
  transaction.commit();
  return removed;
}

// The ids are collected before any is forgotten, so the query is finished first. Each scan is then
// forgotten in its own transaction, and the count is the number of ids found.
std::int64_t ScanHistory::forgetBefore(std::int64_t time) {
  std::vector<std::int64_t> ids;
  {
    Database::Statement s(*db_, "SELECT id FROM scans WHERE started < ?");
    s.bind(1, time);
    while (s.step()) ids.push_back(s.integer(0));
  }
  for (const std::int64_t id : ids) forget(id);
  return static_cast<std::int64_t>(ids.size());
}

// Empty when BaseDirectories::folder gives no state folder; otherwise the history file sits in an
// "ostrel" folder inside it.
std::optional<std::string> defaultHistoryPath(const char* xdgStateHome, const char* home) {
  const std::optional<std::string> state = BaseDirectories::folder(xdgStateHome, home, ".local/state");
  if (!state) return std::nullopt;
  return *state + "/ostrel/history.sqlite";
}

}  // namespace OstrelCore
