#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "FileNames.h"
#include "JSONReading.h"
#include "OstrelCore/JSONWriter.h"
#include "OstrelCore/ScanTree.h"
#include "ScanModelJSON.h"
#include "ScanNodeAccess.h"
#include "UTF8.h"

// The JSON form of nodes and trees. Writing and reading keep their own stacks
// instead of recursing, so a tree as deep as the decoder accepts is safe on
// any thread's stack.

namespace OstrelCore {

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

// Writes everything of a node up to the opening bracket of its children.
void beginNode(JSONWriter& w, const ScanNode& node) {
  // One buffer per thread, kept from node to node and from document to
  // document: spelling out a URL then costs no allocation once the buffer has
  // grown to the longest URL. A thread writes one node at a time, so sharing
  // it between the documents a thread writes is safe.
  thread_local std::string url;
  url.clear();
  detail::ScanNodeAccess::appendURL(node, url);
  w.beginObject();
  w.key("url");
  w.string(url);
  w.key("name");
  w.string(node.name());
  w.key("isDirectory");
  w.boolean(node.isDirectory());
  w.key("size");
  w.integer(node.size());
  w.key("fileCount");
  w.integer(node.fileCount());
  w.key("children");
  w.beginArray();
}

// Writes `root` and its subtree depth first, calling `afterNode` after each
// node has been opened.
template <typename AfterNode>
void writeNode(JSONWriter& w, const ScanNode& root, AfterNode afterNode) {
  struct Frame {
    const ScanNode* node;
    std::size_t next;
  };
  std::vector<Frame> stack;
  beginNode(w, root);
  stack.push_back(Frame{&root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::span<const ScanNode> children = top.node->children();
    if (top.next < children.size()) {
      const ScanNode& child = children[top.next++];
      beginNode(w, child);
      stack.push_back(Frame{&child, 0});
      afterNode();
    } else {
      w.endArray();
      w.endObject();
      stack.pop_back();
    }
  }
}

template <typename AfterItem>
void writeTree(JSONWriter& w, const ScanTree& tree, AfterItem afterItem) {
  w.beginObject();
  w.key("root");
  writeNode(w, tree.root, afterItem);
  w.key("result");
  writeScanResult(w, tree.result, afterItem);
  w.endObject();
}

using JSONReading::KeyPath;
using simdjson::dom::element;

// The file name a child's URL ends in: the URL has to be directly below its
// folder's, and end in a file name.
std::string childFileName(std::string_view filePath, std::string_view folderPath, const KeyPath& urlPath) {
  const std::size_t start = folderPath == "/" ? 1 : folderPath.size() + 1;
  if (!filePath.starts_with(folderPath) || filePath.size() <= start || filePath[start - 1] != '/' ||
      filePath.find('/', start) != std::string_view::npos) {
    JSONReading::fail(urlPath, "is not directly below its folder's (" + FileNames::shown(filePath) + " in " +
                                   FileNames::shown(folderPath) + ")");
  }
  std::string fileName(filePath.substr(start));
  switch (FileNames::problemWith(fileName)) {
    case FileNames::NameProblem::none:
      break;
    case FileNames::NameProblem::empty:
    case FileNames::NameProblem::notAName:
      JSONReading::fail(urlPath, "ends in \"" + fileName + "\", which is not a file name (" +
                                     FileNames::shown(filePath) + ")");
    case FileNames::NameProblem::tooLong:
      JSONReading::fail(urlPath, "ends in a name of " + std::to_string(fileName.size()) +
                                     " bytes; a name is at most " + std::to_string(FileNames::kMaxNameBytes) +
                                     " (" + FileNames::shown(filePath) + ")");
  }
  return fileName;
}

// A folder never holds one name twice: refused at the later child. `names`
// holds each child's file name and index.
void checkNamesOnce(std::vector<std::pair<std::string, std::int64_t>>& names, const KeyPath& folder) {
  if (names.size() < 2) return;
  std::sort(names.begin(), names.end());
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i].first != names[i - 1].first) continue;
    const KeyPath child{&folder, "children", names[i].second};
    JSONReading::fail(KeyPath{&child, "url"}, "ends in the same name as children[" +
                                                  std::to_string(names[i - 1].second) + "] (" +
                                                  FileNames::shown(names[i].first) + ")");
  }
}

// Reads a node and its subtree without recursion: one frame per open node,
// in a deque so that the key paths of deeper frames can point at them. What
// the tree holds must be what a file system can: each child's URL directly
// below its folder's, ending in a file name (FileNames.h) that no sibling's
// ends in too, its "name" that file name as UTF-8, and no size or count below
// 0. So a tree that reads converts to an export that reads.
ScanNode readNode(element value, const KeyPath& path) {
  static constexpr std::array<std::string_view, 6> kKeys{"url",  "name",      "isDirectory",
                                                         "size", "fileCount", "children"};
  struct Frame {
    KeyPath path;
    FileURL url;
    std::string filePath;  // the URL's path
    std::string_view name;
    bool isDirectory = false;
    std::int64_t size = 0;
    std::int64_t fileCount = 0;
    simdjson::dom::array::iterator next;
    simdjson::dom::array::iterator end;
    std::int64_t index = 0;
    std::vector<ScanNode> children;
    std::vector<std::pair<std::string, std::int64_t>> childNames;  // each child's file name and index
  };
  std::deque<Frame> stack;

  const auto nonNegative = [](element v, const KeyPath& at) {
    const std::int64_t number = JSONReading::int64(v, at);
    if (number < 0) JSONReading::fail(at, "must not be negative");
    return number;
  };
  const auto open = [&stack, &nonNegative](element nodeValue, const KeyPath& nodePath) {
    Frame& f = stack.emplace_back();
    f.path = nodePath;
    const auto m = JSONReading::members(JSONReading::object(nodeValue, f.path), kKeys, f.path);
    const KeyPath urlPath{&f.path, kKeys[0]};
    const KeyPath namePath{&f.path, kKeys[1]};
    std::optional<FileURL> url = FileURL::parse(JSONReading::string(m[0], urlPath));
    if (!url) JSONReading::fail(urlPath, "is not a valid file URL");
    f.url = std::move(*url);
    f.filePath = f.url.path();
    f.name = JSONReading::string(m[1], namePath);
    f.isDirectory = JSONReading::boolean(m[2], KeyPath{&f.path, kKeys[2]});
    f.size = nonNegative(m[3], KeyPath{&f.path, kKeys[3]});
    f.fileCount = nonNegative(m[4], KeyPath{&f.path, kKeys[4]});
    std::string fileName;
    if (stack.size() == 1) {
      if (const std::string problem = FileNames::problemWithRoot(f.filePath); !problem.empty()) {
        JSONReading::fail(urlPath, problem + " (" + FileNames::shown(f.filePath) + ")");
      }
      fileName = f.url.lastPathComponent();
    } else {
      Frame& parent = stack[stack.size() - 2];
      fileName = childFileName(f.filePath, parent.filePath, urlPath);
      parent.childNames.emplace_back(fileName, parent.index - 1);
    }
    if (const std::string expected = lossyUTF8(fileName); f.name != expected) {
      JSONReading::fail(namePath, "is not the name its URL ends in (" + FileNames::shown(expected) + ")");
    }
    const simdjson::dom::array children = JSONReading::array(m[5], KeyPath{&f.path, kKeys[5]});
    f.next = children.begin();
    f.end = children.end();
    f.children.reserve(children.size());
  };
  open(value, path);
  for (;;) {
    Frame& top = stack.back();
    if (top.next != top.end) {
      const element child = *top.next;
      ++top.next;
      open(child, KeyPath{&top.path, kKeys[5], top.index++});
      continue;
    }
    checkNamesOnce(top.childNames, top.path);
    ScanNode node(top.url, top.name, top.isDirectory, top.size, top.fileCount, std::move(top.children));
    stack.pop_back();
    if (stack.empty()) return node;
    stack.back().children.push_back(std::move(node));
  }
}

ScanTree readTree(element value, const KeyPath& path) {
  static constexpr std::array<std::string_view, 2> kKeys{"root", "result"};
  const auto m = JSONReading::members(JSONReading::object(value, path), kKeys, path);
  ScanNode root = readNode(m[0], KeyPath{&path, kKeys[0]});
  return ScanTree{.root = std::move(root), .result = readScanResult(m[1], KeyPath{&path, kKeys[1]})};
}

}  // namespace

std::string encodeJSON(const ScanNode& node) {
  JSONWriter w;
  writeNode(w, node, [] {});
  return w.take();
}

std::string encodeJSON(const ScanTree& tree) {
  JSONWriter w;
  writeTree(w, tree, [] {});
  return w.take();
}

void encodeJSON(const ScanTree& tree, const std::function<void(std::string_view)>& sink) {
  JSONWriter w;
  writeTree(w, tree, [&w, &sink] {
    if (w.size() < kChunkSize) return;
    sink(w.text());
    w.clearText();
  });
  sink(w.text());
}

ScanNode decodeScanNode(std::string_view json) {
  simdjson::dom::parser parser;
  return readNode(JSONReading::parse(parser, json, kMaxJSONDepth), KeyPath{});
}

ScanTree decodeScanTree(std::string_view json) {
  simdjson::dom::parser parser;
  return readTree(JSONReading::parse(parser, json, kMaxJSONDepth), KeyPath{});
}

}  // namespace OstrelCore
