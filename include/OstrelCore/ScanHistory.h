#pragma once

// A history of scans in one SQLite file. Each recorded scan keeps its root,
// host, start time, duration, options and totals, every folder (its name and
// parent, so its path, with its size, apparent size, file count, item count,
// modification time and marks) and, when the scan kept files, every folder's
// leaves: the blocks of LeafRecords, one after another in folder order,
// compressed in chunks of about 1 MiB. A tree loaded back equals the one
// recorded, leaves included.
//
// Recording is one transaction: a process killed while recording leaves the
// store as it was. Several processes may use one store at once; a writer
// waits for another's transaction (up to kBusyTimeout) instead of failing. A
// file that is not a store of ours, is damaged or has a newer schema is
// refused with a HistoryError and never changed. A store holds paths, so it
// is the user's own: a new one is created with mode 0600 (and folders made
// for it with 0700), and a file is refused when it is a symbolic link
// (dangling or not), is not a regular file, belongs to another user, may be
// read or changed by its group or others (the message says how to fix it), or
// has beside it a file of SQLite's ("-wal", "-shm", "-journal") that is a
// link or not the user's.
//
// Each scan keeps a 64-bit checksum of all it stored (its row, its folders'
// rows and its chunks of files), and load() checks it: damage that SQLite
// does not see (a flipped bit in a size or a name) is a HistoryError, never
// a different tree. Scans recorded before schema 2 have none and load
// unchecked.
//
// Schema versions: PRAGMA user_version says which one a file has; opening a
// file of an older version upgrades it step by step in one transaction (an
// empty file is version 0, and its first step creates version 1; version 2
// adds the checksums).
//
// One object is used by one thread at a time.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/ScanModel.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

/// The store cannot be opened, read or written; what() is the whole message
/// for the user and names the store's file.
class HistoryError : public std::exception {
 public:
  explicit HistoryError(std::string message) : message_(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

/// What a recording keeps beyond the tree.
struct ScanCircumstances {
  std::string host;
  std::int64_t startTime = 0;  ///< seconds since 1970
  std::int64_t durationMilliseconds = 0;
  ScanOptions options{.crossMountPoints = false, .includeCloudStorage = false};

  bool operator==(const ScanCircumstances&) const = default;
};

/// One recorded scan, without its tree.
struct HistoryEntry {
  std::int64_t id = 0;
  std::string root;  ///< the scanned folder's absolute path
  ScanCircumstances circumstances;
  std::int64_t size = 0;
  std::int64_t apparentSize = 0;
  std::int64_t files = 0;
  std::int64_t folders = 0;
  std::int64_t unreadable = 0;  ///< folders that could not be read
  bool filesKept = false;

  bool operator==(const HistoryEntry&) const = default;
};

/// A folder's sizes in one recorded scan.
struct FolderInScan {
  std::int64_t scan = 0;
  std::int64_t startTime = 0;
  std::int64_t size = 0;
  std::int64_t apparentSize = 0;
  std::int64_t files = 0;

  bool operator==(const FolderInScan&) const = default;
};

class ScanHistory {
 public:
  static constexpr int kSchemaVersion = 2;
  static constexpr std::chrono::milliseconds kBusyTimeout{30000};

  /// Opens the store at `path`, creating it (and its missing folders) when
  /// there is no file. Throws HistoryError.
  explicit ScanHistory(const std::string& path);
  ~ScanHistory();
  ScanHistory(const ScanHistory&) = delete;
  ScanHistory& operator=(const ScanHistory&) = delete;

  [[nodiscard]] const std::string& path() const noexcept { return path_; }

  /// Records `tree` in one transaction; returns its id (ids grow with each
  /// recording). Throws HistoryError.
  std::int64_t record(const ScanTree& tree, const ScanCircumstances& circumstances);

  /// Recorded scans, oldest first; of the folder `root` only when given.
  [[nodiscard]] std::vector<HistoryEntry> entries(std::optional<std::string_view> root = std::nullopt) const;
  [[nodiscard]] std::optional<HistoryEntry> entry(std::int64_t id) const;
  /// The latest scan of `root` that started before `time` (seconds since 1970).
  [[nodiscard]] std::optional<HistoryEntry> latestBefore(std::string_view root, std::int64_t time) const;

  /// The tree of scan `id`. Throws HistoryError when there is none or the
  /// store's data is damaged.
  [[nodiscard]] ScanTree load(std::int64_t id) const;

  /// The folder at the absolute path `path` in every recorded scan that holds
  /// it, oldest first.
  [[nodiscard]] std::vector<FolderInScan> folderOverTime(std::string_view path) const;

  /// Forgets scan `id`; returns whether there was one.
  bool forget(std::int64_t id);
  /// Forgets every scan that started before `time`; returns how many.
  std::int64_t forgetBefore(std::int64_t time);

  /// The connection; defined by the implementation only.
  struct Database;

 private:
  std::string path_;
  std::unique_ptr<Database> db_;
};

/// Where the store lives by default: $XDG_STATE_HOME/ostrel/history.sqlite
/// when XDG_STATE_HOME is an absolute path, else
/// $HOME/.local/state/ostrel/history.sqlite. No value without either.
[[nodiscard]] std::optional<std::string> defaultHistoryPath(const char* xdgStateHome, const char* home);

}  // namespace OstrelCore
