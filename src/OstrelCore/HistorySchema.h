#pragma once

// The tables of a history, as the steps that made them. The history's own.

#include <iterator>

#include "OstrelCore/ScanHistory.h"

namespace OstrelCore::detail {

// Each step takes a store from the version of its index to the next.
inline constexpr const char* kUpgrades[] = {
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

}  // namespace OstrelCore::detail
