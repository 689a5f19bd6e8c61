#include "OstrelCore/ScanHistory.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>

#include "LeafRecords.h"
#include "ScanNodeAccess.h"
#include "SharedFiles.h"

namespace OstrelCore {

using detail::ScanNodeAccess;

namespace {

// "OSTH" in PRAGMA application_id marks a file as a store of ours.
constexpr std::int32_t kApplicationID = 0x4F535448;

// Leaf blocks are gathered into chunks of about this many bytes before
// compression: large enough to compress well, small enough to stay cheap.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// zlib never expands data by more than this factor when it compresses.
constexpr std::uint64_t kMaxInflation = 1032;

// Folder flags.
constexpr std::int64_t kUnreadable = 1;
constexpr std::int64_t kFilesKept = 2;
constexpr std::int64_t kHasLeaves = 4;
constexpr std::int64_t kEveryInode = 8;  // the sums count every inode (ScanNode::countsEveryInode)

// The scan's "keep_files" column: bit 0 files kept, bit 1 every inode counted.
constexpr std::int64_t kOptionKeepFiles = 1;
constexpr std::int64_t kOptionEveryInode = 2;

// Each step takes a store from the version of its index to the next.
constexpr const char* kUpgrades[] = {
    // 0 -> 1: the first schema.
    R"(
CREATE TABLE scans(
  id INTEGER PRIMARY KEY,
  root BLOB NOT NULL,
  host TEXT NOT NULL,
  started INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  cross_mounts INTEGER NOT NULL,
  cloud_storage INTEGER NOT NULL,
  keep_files INTEGER NOT NULL,
  excludes BLOB NOT NULL,
  size INTEGER NOT NULL,
  apparent_size INTEGER NOT NULL,
  files INTEGER NOT NULL,
  folders INTEGER NOT NULL,
  unreadable INTEGER NOT NULL,
  files_kept INTEGER NOT NULL,
  result TEXT NOT NULL);
CREATE INDEX scans_by_root ON scans(root, started);
CREATE TABLE folders(
  scan INTEGER NOT NULL,
  id INTEGER NOT NULL,
  parent INTEGER NOT NULL,
  listing_index INTEGER NOT NULL,
  name BLOB NOT NULL,
  size INTEGER NOT NULL,
  apparent_size INTEGER NOT NULL,
  files INTEGER NOT NULL,
  items INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  PRIMARY KEY(scan, id)) WITHOUT ROWID;
CREATE TABLE leaf_chunks(
  scan INTEGER NOT NULL,
  chunk INTEGER NOT NULL,
  raw_size INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(scan, chunk));
)",
    // 1 -> 2: each scan's checksum. The scans recorded before have none,
    // and are told apart from damage by their numbers.
    R"(
ALTER TABLE scans ADD COLUMN checksum INTEGER;
CREATE TABLE unchecked_scans(last INTEGER NOT NULL);
INSERT INTO unchecked_scans SELECT coalesce(max(id), 0) FROM scans;
)",
};
static_assert(std::size(kUpgrades) == ScanHistory::kSchemaVersion);

constexpr const char* kEntryColumns =
    "id, root, host, started, duration_ms, cross_mounts, cloud_storage, keep_files, excludes, size, "
    "apparent_size, files, folders, unreadable, files_kept";

// A 64-bit checksum of what a scan stored, to find damage that SQLite does
// not see (it keeps no checksums): a flipped bit in a size, a name or a
// chunk would otherwise load as a different tree. Words go in through the
// round of XXH64: for a fixed state each step maps words one to one, and for
// a fixed word states, so a change confined to one word always changes the
// sum. It finds accidents only: whoever rewrites a store on purpose can
// write its checksum too.
class Checksum {
 public:
  void add(std::int64_t value) noexcept { mix(static_cast<std::uint64_t>(value)); }
  void add(std::string_view bytes) noexcept {
    mix(bytes.size());
    for (; bytes.size() >= 8; bytes.remove_prefix(8)) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data(), 8);
      mix(word);
    }
    std::uint64_t tail = 0;
    if (!bytes.empty()) std::memcpy(&tail, bytes.data(), bytes.size());
    mix(tail);
  }
  /// The sum, as SQLite keeps it.
  [[nodiscard]] std::int64_t value() const noexcept {
    // XXH64's avalanche, so that every bit of the state moves the result.
    std::uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 29;
    h *= 0x165667B19E3779F9ULL;
    h ^= h >> 32;
    return static_cast<std::int64_t>(h);
  }

 private:
  void mix(std::uint64_t word) noexcept {
    state_ += word * 0xC2B2AE3D27D4EB4FULL;
    state_ = (state_ << 31) | (state_ >> 33);
    state_ *= 0x9E3779B185EBCA87ULL;
  }
  std::uint64_t state_ = 0x27D4EB2F165667C5ULL;
};

// The columns of a folder's row, in the order of the checksum.
void addFolder(Checksum& sum, std::int64_t id, std::int64_t parent, std::int64_t listingIndex,
               std::string_view name, std::int64_t size, std::int64_t apparentSize, std::int64_t files,
               std::int64_t items, std::int64_t mtime, std::int64_t flags) {
  for (const std::int64_t value : {id, parent, listingIndex}) sum.add(value);
  sum.add(name);
  for (const std::int64_t value : {size, apparentSize, files, items, mtime, flags}) sum.add(value);
}

// What a scan's checksum covers beyond its folders and chunks: every column
// of its row but the id, in the order of kScanColumns.
constexpr const char* kScanColumns =
    "root, host, started, duration_ms, cross_mounts, cloud_storage, keep_files, excludes, size, "
    "apparent_size, files, folders, unreadable, files_kept, result";
constexpr int kScanColumnCount = 15;
constexpr int kBlobColumns[] = {0, 1, 7, 14};  // the others are integers

// The checksum of all that a scan stored, made of the sums of its parts.
std::int64_t scanChecksum(const Checksum& row, const Checksum& folders, const Checksum& chunks) {
  Checksum whole;
  for (const Checksum* part : {&row, &folders, &chunks}) whole.add(part->value());
  return whole.value();
}

std::string joinPatterns(const std::vector<std::string>& patterns) {
  std::string joined;
  for (const std::string& p : patterns) {
    if (!joined.empty()) joined.push_back('\0');
    joined += p;
  }
  return joined;
}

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

// Creates the missing folders of `path`'s parent with mode 0700.
void makeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      throw HistoryError("cannot create " + folder + ": " + std::strerror(errno));
    }
  }
}

// The store's file, opened as the user's own: never through a symbolic link
// (O_NOFOLLOW: a link, dangling or not, is refused), a regular file, and
// never one of another user. The descriptor is closed before SQLite opens
// the same path: closing a second descriptor of a file drops every lock the
// process holds on it, SQLite's too. What the path leads to is compared
// after SQLite has opened it instead, so a file swapped in meanwhile is
// noticed.
class OwnFile {
 public:
  explicit OwnFile(const std::string& path) : path_(path) {
    // Made here rather than by SQLite, so that it has mode 0600 whatever the umask.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      if (error == ELOOP) {
        throw HistoryError("history " + path +
                           " is a symbolic link: a history is opened only as the file itself; "
                           "give the file's own path (--history FILE)");
      }
      throw HistoryError("cannot open history " + path + ": " + std::strerror(error));
    }
    const int statError = ::fstat(fd, &status_) == 0 ? 0 : errno;
    ::close(fd);
    if (statError != 0) throw HistoryError("cannot open history " + path + ": " + std::strerror(statError));
    if (!S_ISREG(status_.st_mode)) {
      throw HistoryError("history " + path + " is not a regular file: use a history of your own (--history FILE)");
    }
    if (status_.st_uid != ::geteuid()) {
      throw HistoryError("history " + path + " belongs to user " + std::to_string(status_.st_uid) +
                         ", not to you: use a history of your own (--history FILE)");
    }
    // SQLite keeps files beside the store (its log and the log's index) and
    // refuses links there too, but only says it cannot open the database.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const std::string beside = path + suffix;
      struct stat st {};
      if (::lstat(beside.c_str(), &st) != 0) continue;
      if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        throw HistoryError("history " + path + " has beside it " + beside +
                           (S_ISLNK(st.st_mode) ? ", a symbolic link" : ", which is not a file of yours") +
                           ": remove it, or use a history of your own (--history FILE)");
      }
    }
  }

  /// Throws when the path no longer leads to this file.
  void checkStillThere() const {
    struct stat now {};
    if (::lstat(path_.c_str(), &now) != 0 || now.st_dev != status_.st_dev || now.st_ino != status_.st_ino) {
      throw HistoryError("history " + path_ + " was replaced while it was being opened");
    }
  }

  /// Throws when others than its owner may read or change the file; a
  /// history holds paths. Asked before the file is used as a store.
  void checkPrivate() const {
    const ::mode_t open = status_.st_mode & 077;
    if (open == 0) return;
    const char* how = (open & 022) != 0 ? "writable" : (open & 044) != 0 ? "readable" : "usable";
    const char* by = (open & 007) != 0 ? "others" : "its group";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status_.st_mode & 07777));
    throw HistoryError("history " + path_ + " is " + how + " by " + by + " (mode " + mode + "): chmod 600 " +
                       path_);
  }

 private:
  std::string path_;
  struct stat status_ {};
};

}  // namespace

// The connection and the statements that every store uses.
struct ScanHistory::Database {
  sqlite3* db = nullptr;
  std::string path;

  ~Database() { sqlite3_close_v2(db); }

  [[noreturn]] void fail(std::string_view what) const {
    const int code = sqlite3_errcode(db) & 0xFF;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
      throw HistoryError("history " + path + " is damaged or not a history of ostrel: " + sqlite3_errmsg(db));
    }
    throw HistoryError("history " + path + ": " + std::string(what) + ": " + sqlite3_errmsg(db));
  }

  // One prepared statement, finalised when it goes.
  class Statement {
   public:
    Statement(const Database& database, std::string_view sql) : database_(database) {
      if (sqlite3_prepare_v2(database.db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
          SQLITE_OK) {
        database.fail("cannot read");
      }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
      check(sqlite3_bind_int64(statement_, index, value));
      return *this;
    }
    Statement& bindText(int index, std::string_view value) {
      check(
          sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
      return *this;
    }
    Statement& bindBlob(int index, std::string_view value) {
      // A zero-length blob, not NULL, for an empty value.
      check(value.empty()
                ? sqlite3_bind_zeroblob(statement_, index, 0)
                : sqlite3_bind_blob64(statement_, index, value.data(), value.size(), SQLITE_STATIC));
      return *this;
    }
    /// Whether a row came.
    bool step() {
      const int status = sqlite3_step(statement_);
      if (status == SQLITE_ROW) return true;
      if (status == SQLITE_DONE) return false;
      database_.fail("cannot use it");
    }
    void reset() {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
    [[nodiscard]] std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    [[nodiscard]] bool isNull(int column) const {
      return sqlite3_column_type(statement_, column) == SQLITE_NULL;
    }
    [[nodiscard]] std::string_view bytes(int column) const {
      const void* data = sqlite3_column_blob(statement_, column);
      const int size = sqlite3_column_bytes(statement_, column);
      return data == nullptr
                 ? std::string_view()
                 : std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }

   private:
    void check(int status) const {
      if (status != SQLITE_OK) database_.fail("cannot use it");
    }
    const Database& database_;
    sqlite3_stmt* statement_ = nullptr;
  };

  void execute(const char* sql) const {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot use it");
  }

  std::int64_t pragma(const char* name) const {
    Statement s(*this, std::string("PRAGMA ") + name);
    if (!s.step()) fail("cannot read it");
    return s.integer(0);
  }

  // A transaction that rolls back unless committed.
  class Transaction {
   public:
    explicit Transaction(const Database& database) : database_(database) {
      database.execute("BEGIN IMMEDIATE");
    }
    ~Transaction() {
      if (!committed_) sqlite3_exec(database_.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
      database_.execute("COMMIT");
      committed_ = true;
    }

   private:
    const Database& database_;
    bool committed_ = false;
  };
};

namespace {

// Adds the kScanColumns of the row `s` stands on, from its column `first` on.
void addScanRow(Checksum& sum, const ScanHistory::Database::Statement& s, int first) {
  for (int column = 0; column < kScanColumnCount; ++column) {
    if (std::find(std::begin(kBlobColumns), std::end(kBlobColumns), column) != std::end(kBlobColumns)) {
      sum.add(s.bytes(first + column));
    } else {
      sum.add(s.integer(first + column));
    }
  }
}

// Where a folder's leaf blocks go: one stream, compressed a chunk at a time.
// A chunk ends only after a whole block, so a reader inflates one chunk at a
// time and never needs the whole stream.
class ChunkWriter {
 public:
  ChunkWriter(ScanHistory::Database& database, std::int64_t scan)
      : insert_(database, "INSERT INTO leaf_chunks(scan, chunk, raw_size, data) VALUES(?, ?, ?, ?)"),
        scan_(scan) {}

  void add(const unsigned char* block, std::size_t size) {
    raw_.append(reinterpret_cast<const char*>(block), size);
    if (raw_.size() >= kChunkBytes) flush();
  }

  void flush() {
    if (raw_.empty()) return;
    uLongf length = compressBound(static_cast<uLong>(raw_.size()));
    packed_.resize(length);
    if (compress2(reinterpret_cast<Bytef*>(packed_.data()), &length,
                  reinterpret_cast<const Bytef*>(raw_.data()), static_cast<uLong>(raw_.size()), 1) != Z_OK) {
      throw HistoryError("cannot compress the files of a scan");
    }
    const std::string_view packed(packed_.data(), length);
    sum_.add(chunk_);
    sum_.add(static_cast<std::int64_t>(raw_.size()));
    sum_.add(packed);
    insert_.bind(1, scan_)
        .bind(2, chunk_++)
        .bind(3, static_cast<std::int64_t>(raw_.size()))
        .bindBlob(4, packed);
    insert_.step();
    insert_.reset();
    raw_.clear();
  }

  /// The sum of the chunks written so far.
  [[nodiscard]] const Checksum& sum() const noexcept { return sum_; }

 private:
  ScanHistory::Database::Statement insert_;
  Checksum sum_;
  std::int64_t scan_;
  std::int64_t chunk_ = 0;
  std::string raw_;
  std::string packed_;
};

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
  return sqlite3_last_insert_rowid(db.db);
}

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
    if (application != kApplicationID && !(application == 0 && version == 0)) throw HistoryError(notOurs);
    if (version > kSchemaVersion) {
      throw HistoryError("history " + path + " was written by a newer ostrel (schema version " +
                         std::to_string(version) + "; this one knows up to " +
                         std::to_string(kSchemaVersion) + ")");
    }
    // An unmarked file is ours to make a store of only while it holds nothing.
    if (version == 0) {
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
  if (db_->pragma("user_version") < kSchemaVersion) {
    Database::Transaction transaction(*db_);
    // Another process may have got here first.
    const std::int64_t version = db_->pragma("user_version");
    check(version, db_->pragma("application_id"));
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
    const std::string_view name = id == 0 ? std::string_view(rootPath) : ScanNodeAccess::rawName(node);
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
    insert.reset();
    if (block != nullptr) chunks.add(block, detail::blockSize(block));
    const std::span<const ScanNode> children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({&*it, id});
  }
  chunks.flush();
  Database::Statement checksum(db, "UPDATE scans SET checksum = ? WHERE id = ?");
  checksum.bind(1, scanChecksum(rowSum, folderSum, chunks.sum())).bind(2, scan);
  checksum.step();
  transaction.commit();
  return scan;
}

std::vector<HistoryEntry> ScanHistory::entries(std::optional<std::string_view> root) const {
  const std::string columns = kEntryColumns;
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
  std::int64_t id = 0;
  std::string rawName;
  std::int64_t size = 0;
  std::int64_t files = 0;
  detail::FolderDetails details;
  std::vector<ScanNode> children;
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

// The leaf blocks of a scan, one chunk at a time: a chunk holds whole blocks,
// in folder order, so one buffer of a chunk's size serves them all. Damage is
// a HistoryError that starts with `damaged`.
class ChunkReader {
 public:
  ChunkReader(const ScanHistory::Database& db, std::int64_t scan, std::string damaged)
      : chunks_(db, "SELECT raw_size, data, chunk FROM leaf_chunks WHERE scan = ? ORDER BY chunk"),
        damaged_(std::move(damaged)) {
    chunks_.bind(1, scan);
  }

  /// The leaf block of `folder`, the next in the stream.
  detail::LeafBlock next(std::int64_t folder) {
    if (at_ == chunk_.size()) inflateNext(folder);
    const unsigned char* at = chunk_.data() + at_;
    const std::size_t size = detail::checkedBlockSize(at, chunk_.size() - at_);
    if (size == 0) fail("the files of folder " + std::to_string(folder) + " cannot be read");
    detail::LeafBlock block(new unsigned char[size]);
    std::memcpy(block.get(), at, size);
    at_ += size;
    return block;
  }

  /// Whether every block has been taken, and no chunk is left over.
  [[nodiscard]] bool atEnd() { return at_ == chunk_.size() && !chunks_.step(); }

  /// The sum of the chunks read so far.
  [[nodiscard]] const Checksum& sum() const noexcept { return sum_; }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw HistoryError(damaged_ + what); }

  void inflateNext(std::int64_t folder) {
    if (!chunks_.step()) fail("the files of folder " + std::to_string(folder) + " are missing");
    const std::string_view packed = chunks_.bytes(1);
    const std::int64_t raw = chunks_.integer(0);
    sum_.add(chunks_.integer(2));
    sum_.add(raw);
    sum_.add(packed);
    if (raw <= 0 || static_cast<std::uint64_t>(raw) > packed.size() * kMaxInflation + 64) {
      fail("a chunk of files has a false size");
    }
    chunk_.resize(static_cast<std::size_t>(raw));
    uLongf length = static_cast<uLongf>(raw);
    if (uncompress(chunk_.data(), &length, reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        length != static_cast<uLongf>(raw)) {
      fail("a chunk of files cannot be read");
    }
    at_ = 0;
  }

  ScanHistory::Database::Statement chunks_;
  std::string damaged_;
  Checksum sum_;
  std::vector<unsigned char> chunk_;
  std::size_t at_ = 0;
};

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
        above.url = frames.size() == 1
                        ? detail::Location::whole(FileURL::directory(rootPath).absoluteString())
                        : detail::Location::child(frames[frames.size() - 2].url, above.rawName);
      }
    }
    Frame& f = frames.emplace_back();
    fillFrame(f, s, name);
    if ((s.integer(9) & kHasLeaves) != 0) f.details.leaves = chunks.next(folder);
  }
  if (frames.empty()) throw damaged("it has no folders");
  while (!frames.empty()) close();
  if (!haveRoot || !chunks.atEnd()) throw damaged("its files do not match its folders");
  if (row.checksum && *row.checksum != scanChecksum(row.sum, folderSum, chunks.sum())) {
    throw damaged("what it holds does not match its checksum");
  }
  // The sums were kept whole; what is shared is worked out again.
  (void)detail::settleNewTree(root, detail::SumsHold::everything);
  return ScanTree{std::move(root), std::move(row.result)};
}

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

std::optional<std::string> defaultHistoryPath(const char* xdgStateHome, const char* home) {
  constexpr std::string_view kRelative = "/ostrel/history.sqlite";
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/')
    return std::string(xdgStateHome) + std::string(kRelative);
  if (home != nullptr && home[0] == '/') {
    std::string base = home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    return base + "/.local/state" + std::string(kRelative);
  }
  return std::nullopt;
}

}  // namespace OstrelCore
