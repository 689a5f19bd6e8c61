/*
 * Writes a ScanTree as an ncdu export in format 1.2. A header names this program, its version and
 * the caller's timestamp. The folder tree follows as nested JSON arrays, each opening with the
 * folder's info object followed by its leaves. The tree is walked depth first with an explicit
 * stack, subfolders in listing order. Text gathers in one buffer that goes to the sink each time
 * it reaches kChunkSize, and once more at the end.
 */
#include "OstrelCore/NcduExportWriter.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <vector>

#include "OstrelCore/OstrelCore.h"
#include "ScanNodeAccess.h"
#include "UTF8.h"

namespace OstrelCore::NcduExportWriter {

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

void appendQuoted(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // A positive result is a valid sequence's length; otherwise its negation is how many bytes
      // one U+FFFD replaces.
      const std::ptrdiff_t length = UTF8::sequenceAt(value, i);
      if (length > 0) {
        i += static_cast<std::size_t>(length);
        continue;
      }
      out.append(value.substr(runStart, i - runStart));
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-length);
      runStart = i;
      continue;
    }
    out.append(value.substr(runStart, i - runStart));
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    runStart = ++i;
  }
  out.append(value.substr(runStart));
  out.push_back('"');
}

template <typename Integer>
void appendMember(std::string& out, std::string_view key, Integer value) {
  out.push_back(',');
  out.push_back('"');
  out.append(key);
  out += "\":";
  // 24 bytes hold any integer of up to 64 bits in decimal, sign included, so to_chars cannot run
  // out of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A missing size reads back as 0, so leaving zeros out keeps a round trip exact.
void appendSizes(std::string& out, std::int64_t apparent, std::int64_t allocated) {
  if (apparent != 0) appendMember(out, "asize", apparent);
  if (allocated != 0) appendMember(out, "dsize", allocated);
}

// Only the two file-system reasons have their own word; none, pattern and other are all written as
// pattern.
std::string_view exclusionText(Exclusion reason) {
  switch (reason) {
    case Exclusion::otherFileSystem:
      return "otherfs";
    case Exclusion::pseudoFileSystem:
      return "kernfs";
    case Exclusion::none:
    case Exclusion::pattern:
    case Exclusion::other:
      break;
  }
  return "pattern";
}

// An excluded leaf carries only its name and reason. Other leaves write asize, dsize, mtime, dev,
// ino, hlnkc, nlink, notreg and read_error in that order, leaving out zeros and false marks; nlink
// appears only when positive.
void appendLeaf(std::string& out, const ScanLeaf& leaf) {
  out += ",\n{\"name\":";
  appendQuoted(out, leaf.rawName);
  if (leaf.kind == LeafKind::excluded) {
    out += ",\"excluded\":\"";
    out += exclusionText(leaf.exclusion);
    out += "\"}";
    return;
  }
  appendSizes(out, leaf.apparentSize, leaf.allocatedSize);
  if (leaf.modificationTime != 0) appendMember(out, "mtime", leaf.modificationTime);
  if (leaf.shared) {
    appendMember(out, "dev", leaf.deviceID);
    appendMember(out, "ino", leaf.fileID);
    out += ",\"hlnkc\":true";
    if (leaf.linkCount > 0) appendMember(out, "nlink", leaf.linkCount);
  }
  if (leaf.kind == LeafKind::notRegular) out += ",\"notreg\":true";
  if (leaf.unreadable) out += ",\"read_error\":true";
  out.push_back('}');
}

// Opens a folder's array and writes its info and its leaves. A tree without
// files (scanned without them, or read from a tree JSON) gives each folder
// what its subfolders do not hold as its own size, so that the export keeps
// the sizes, if not the files.
void beginFolder(std::string& out, const ScanNode& node, std::string_view name, bool first) {
  // Only the root leaves out the leading ",\n".
  out += first ? "[" : ",\n[";
  out += "{\"name\":";
  appendQuoted(out, name);
  if (node.keepsFiles()) {
    appendSizes(out, node.ownApparentSize(), node.ownSize());
  } else {
    // Example: a total of 10000 with subfolders of 6000 and 3000 writes an own size of 1000. A
    // negative remainder is clamped to 0.
    std::int64_t size = node.size();
    std::int64_t apparent = node.apparentSize();
    for (const ScanNode& child : node.children()) {
      size -= child.size();
      apparent -= child.apparentSize();
    }
    appendSizes(out, std::max<std::int64_t>(apparent, 0), std::max<std::int64_t>(size, 0));
  }
  if (node.modificationTime() != 0) appendMember(out, "mtime", node.modificationTime());
  if (node.isUnreadable()) out += ",\"read_error\":true";
  out.push_back('}');
  for (const ScanLeaf& leaf : node.files()) appendLeaf(out, leaf);
}

// A folder's subfolders in listing order (the root's children are sorted by size).
std::vector<const ScanNode*> inListingOrder(const ScanNode& node) {
  const std::span<const ScanNode> children = node.children();
  std::vector<const ScanNode*> ordered;
  ordered.reserve(children.size());
  for (const ScanNode& child : children) ordered.push_back(&child);
  // Sorting by listingIndex keeps the original order for equal indices.
  std::stable_sort(ordered.begin(), ordered.end(), [](const ScanNode* a, const ScanNode* b) {
    return detail::ScanNodeAccess::listingIndex(*a) < detail::ScanNodeAccess::listingIndex(*b);
  });
  return ordered;
}

}  // namespace

void write(const ScanTree& tree, std::int64_t timestamp, const std::function<void(std::string_view)>& sink) {
  std::string out;
  out.reserve(kChunkSize + 4096);
  out += "[1,2,{\"progname\":\"ostrel\",\"progver\":";
  appendQuoted(out, version);
  appendMember(out, "timestamp", timestamp);
  out += "},\n";

  struct Frame {
    std::vector<const ScanNode*> children;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  // The root is named by its full path and subfolders by their raw names.
  beginFolder(out, tree.root, tree.root.url().path(), /*first=*/true);
  stack.push_back(Frame{inListingOrder(tree.root)});
  while (!stack.empty()) {
    // top must not be used after push_back, which may reallocate the stack.
    Frame& top = stack.back();
    // Each pass either opens the next subfolder and pushes its frame or closes the folder on top,
    // so the tree's depth uses heap memory, not the call stack.
    if (top.next < top.children.size()) {
      const ScanNode& child = *top.children[top.next++];
      beginFolder(out, child, detail::ScanNodeAccess::rawName(child), /*first=*/false);
      stack.push_back(Frame{inListingOrder(child)});
    } else {
      out.push_back(']');
      stack.pop_back();
    }
    // Flushing happens only between folders, so a chunk can pass kChunkSize by one folder's info
    // and leaves. The sink gets a view of out, which is cleared right after, so it must copy
    // whatever it keeps.
    if (out.size() >= kChunkSize) {
      sink(out);
      out.clear();
    }
  }
  // Closes the outer array; this last piece is always sent, however small.
  out += "]\n";
  sink(out);
}

std::string write(const ScanTree& tree, std::int64_t timestamp) {
  std::string text;
  write(tree, timestamp, [&text](std::string_view piece) { text.append(piece); });
  return text;
}

}  // namespace OstrelCore::NcduExportWriter
