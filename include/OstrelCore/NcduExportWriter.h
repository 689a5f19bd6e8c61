#pragma once

// Writes a tree as the JSON export format that ncdu (1.9 and later) and gdu
// read and write, version 1.2:
//
//   [1,2,{"progname":"ostrel","progver":"0.1.0","timestamp":T},
//   [{"name":"/abs/root","mtime":T},{"name":"file","asize":5,"dsize":4096,"mtime":T},
//   [{"name":"sub"},...]]]
//
// A folder is an array of its own info object followed by its entries: its
// leaves in listing order, then its subfolders in listing order. A folder's
// info carries its own sizes only ("asize"/"dsize" of the folder itself, 0 and
// left out for a scanned folder), "read_error" when it could not be listed;
// a file its apparent and allocated size; a file with several links also
// "dev", "ino", "hlnkc" and "nlink" at every place it is linked; a symbolic
// link or other entry "notreg"; a folder left out by a rule "excluded" with
// "otherfs", "kernfs" or "pattern". "mtime" is written when known; zero sizes
// are left out, as ncdu does. The root's name is its absolute path. A tree
// that holds no files (scanned without them, or read from a tree JSON) is
// written with each folder's size less its subfolders' as the folder's own, so
// the export keeps every folder's size though not its files.
//
// Names are written as the bytes the system returned, escaping only what JSON
// requires (the quote, the backslash and control characters). A name that is
// not valid UTF-8 is written in its UTF-8 form, each ill-formed sequence
// replaced by U+FFFD: strict JSON readers refuse raw bytes, and both ncdu and
// gdu read the replacement; the original bytes are lost in the export.
//
// Export walks the finished tree once, without recursion, and streams the text
// in chunks of about 64 KiB, so it needs no copy of the tree or of the document.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "OstrelCore/ScanTree.h"

namespace OstrelCore::NcduExportWriter {

/// Streams the export of `tree` to `sink`, in pieces of about 64 KiB. The
/// metadata's "timestamp" is `timestamp` (seconds since 1970). Exceptions
/// thrown by the sink propagate.
void write(const ScanTree& tree, std::int64_t timestamp, const std::function<void(std::string_view)>& sink);

/// The whole export as one string.
[[nodiscard]] std::string write(const ScanTree& tree, std::int64_t timestamp);

}  // namespace OstrelCore::NcduExportWriter
