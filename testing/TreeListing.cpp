/*
 * Turns a scanned tree into text, one line per folder and per leaf. escapedName makes every name
 * printable for both kinds of line. listing walks the tree depth first with an explicit stack
 * rather than recursion. Each folder's line is followed by its leaves, indented two spaces deeper,
 * before any of its subfolders.
 */
#include "TreeListing.h"

#include <vector>

namespace OstrelTesting {

using namespace OstrelCore;

std::string escapedName(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Only printable ASCII other than the backslash passes through, so every escape is
    // unambiguous: a newline becomes "\x0a" and a backslash becomes "\x5c".
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

std::string leafLine(const ScanLeaf& leaf) {
  std::string line;
  switch (leaf.kind) {
    case LeafKind::file:
      line = "file ";
      break;
    case LeafKind::notRegular:
      line = "notreg ";
      break;
    case LeafKind::excluded:
      line = "excluded ";
      break;
  }
  line += escapedName(leaf.rawName);
  if (leaf.kind == LeafKind::excluded) {
    // Indexed by the integer value of leaf.exclusion, so the strings follow that enumeration's
    // order.
    static constexpr const char* kReasons[] = {"none", "otherfs", "kernfs", "pattern", "other"};
    line += " reason=";
    line += kReasons[static_cast<int>(leaf.exclusion)];
  }
  line += " size=" + std::to_string(leaf.allocatedSize) + " apparent=" + std::to_string(leaf.apparentSize) +
          " mtime=" + std::to_string(leaf.modificationTime);
  // A shared leaf names its device, inode and link count, and whether its size was counted here or
  // elsewhere. Any other leaf is marked only when it was not counted.
  if (leaf.shared) {
    line += " shared dev=" + std::to_string(leaf.deviceID) + " ino=" + std::to_string(leaf.fileID) +
            " nlink=" + std::to_string(leaf.linkCount) + (leaf.counted ? " counted" : " elsewhere");
  } else if (!leaf.counted) {
    line += " uncounted";
  }
  if (leaf.unreadable) line += " unreadable";
  return line;
}

namespace {

std::string folderLine(const ScanNode& node, std::string_view name) {
  std::string line =
      escapedName(name) + "/ size=" + std::to_string(node.size()) +
      " apparent=" + std::to_string(node.apparentSize()) + " files=" + std::to_string(node.fileCount()) +
      " items=" + std::to_string(node.itemCount()) + " own=" + std::to_string(node.ownSize()) + "/" +
      std::to_string(node.ownApparentSize()) + " mtime=" + std::to_string(node.modificationTime());
  // The shared pair appears only when one of its two sizes is nonzero.
  if (node.sharedSize() != 0 || node.sharedApparentSize() != 0) {
    line += " shared=" + std::to_string(node.sharedSize()) + "/" + std::to_string(node.sharedApparentSize());
  }
  if (node.isUnreadable()) line += " unreadable";
  if (node.keepsFiles()) line += " kept";
  return line;
}

}  // namespace

std::string listing(const ScanNode& root) {
  struct Frame {
    const ScanNode* node;
    std::size_t next;
  };
  std::string out;
  const auto addFolder = [&out](const ScanNode& node, std::string_view name, std::size_t depth) {
    out.append(2 * depth, ' ');
    out += folderLine(node, name) + "\n";
    for (const ScanLeaf& leaf : node.files()) {
      out.append(2 * depth + 2, ' ');
      out += leafLine(leaf) + "\n";
    }
  };
  const std::string rootPath = root.url().path();
  addFolder(root, rootPath, 0);
  // Each frame holds a folder and the index of its next child. A folder's line is written when it
  // is pushed, so parents always come before their children.
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto children = top.node->children();
    if (top.next == children.size()) {
      stack.pop_back();
      continue;
    }
    const ScanNode& child = children[top.next++];
    // The raw name is the last component of the node's path.
    const std::string path = child.url().path();
    // The parent is on top of the stack, so stack.size() is the child's depth: the root's children
    // sit at depth 1. For "/a/b", rfind returns 2 and the name is "b"; a path without '/' gives
    // npos + 1, which is 0, so the whole path is used.
    addFolder(child, std::string_view(path).substr(path.rfind('/') + 1), stack.size());
    stack.push_back({&child, 0});
  }
  return out;
}

}  // namespace OstrelTesting
