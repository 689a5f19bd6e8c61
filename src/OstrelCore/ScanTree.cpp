#include "OstrelCore/ScanTree.h"

#include <algorithm>
#include <deque>

#include "JSONReading.h"
#include "OstrelCore/JSONWriter.h"
#include "ScanModelJSON.h"

// Invariants: a node's Data never changes after construction and is shared by
// all copies of the node. A null data_ is the default node (an empty leaf at
// "/"), which is also what a moved-from node reads as. Nothing here recurses
// per tree level, neither destruction, comparison, encoding nor decoding, so
// a tree as deep as the decoder accepts is safe on any thread's stack.

namespace OstrelCore {

struct ScanNode::Data {
  Data(FileURL url_, std::string name_, bool isDirectory_, std::int64_t size_, std::int64_t fileCount_,
       std::vector<ScanNode> children_)
      : url(std::move(url_)),
        name(std::move(name_)),
        isDirectory(isDirectory_),
        size(size_),
        fileCount(fileCount_),
        children(std::move(children_)) {}
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
  ~Data();

  FileURL url;
  std::string name;
  bool isDirectory;
  std::int64_t size;
  std::int64_t fileCount;
  std::vector<ScanNode> children;
};

namespace {

struct DefaultNode {
  FileURL url;
  std::string name = "/";
  std::vector<ScanNode> children;
};

const DefaultNode& defaultNode() {
  static const DefaultNode node;
  return node;
}

}  // namespace

ScanNode::Data::~Data() {
  // Releasing the last copy of a node releases its children, whose own
  // release would nest one call deeper per level. Instead, the outermost
  // destructor on this thread collects every subtree that still has children
  // and releases them one at a time; destructors run meanwhile only add to
  // its list.
  using Pending = std::vector<std::shared_ptr<const Data>>;
  thread_local Pending* pending = nullptr;
  if (children.empty()) return;
  Pending local;
  Pending& list = pending != nullptr ? *pending : local;
  for (ScanNode& child : children) {
    if (child.data_ && !child.data_->children.empty()) list.push_back(std::move(child.data_));
  }
  if (pending != nullptr) return;
  pending = &local;
  while (!local.empty()) {
    std::shared_ptr<const Data> next = std::move(local.back());
    local.pop_back();
    next.reset();
  }
  pending = nullptr;
}

ScanNode::ScanNode() = default;

ScanNode::ScanNode(FileURL url, std::string name, bool isDirectory, std::int64_t size, std::int64_t fileCount,
                   std::vector<ScanNode> children)
    : data_(std::make_shared<Data>(std::move(url), std::move(name), isDirectory, size, fileCount,
                                   std::move(children))) {}

const FileURL& ScanNode::url() const noexcept { return data_ ? data_->url : defaultNode().url; }
const std::string& ScanNode::name() const noexcept { return data_ ? data_->name : defaultNode().name; }
bool ScanNode::isDirectory() const noexcept { return data_ ? data_->isDirectory : true; }
std::int64_t ScanNode::size() const noexcept { return data_ ? data_->size : 0; }
std::int64_t ScanNode::fileCount() const noexcept { return data_ ? data_->fileCount : 0; }
const std::vector<ScanNode>& ScanNode::children() const noexcept {
  return data_ ? data_->children : defaultNode().children;
}

std::vector<ScanNode> ScanNode::topChildren(std::int64_t limit) const {
  if (limit <= 0) return {};
  std::vector<ScanNode> sorted = children();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
  if (static_cast<std::uint64_t>(limit) < sorted.size()) {
    sorted.erase(sorted.begin() + limit, sorted.end());
  }
  return sorted;
}

bool ScanNode::operator==(const ScanNode& other) const {
  // Nodes that share their data are equal without a look at the subtree.
  const auto sameFields = [](const ScanNode& a, const ScanNode& b) {
    return a.url() == b.url() && a.name() == b.name() && a.isDirectory() == b.isDirectory() &&
           a.size() == b.size() && a.fileCount() == b.fileCount() &&
           a.children().size() == b.children().size();
  };
  if (data_ == other.data_) return true;
  if (!sameFields(*this, other)) return false;

  struct Pair {
    const std::vector<ScanNode>* a;
    const std::vector<ScanNode>* b;
    std::size_t next;
  };
  std::vector<Pair> stack;
  if (!children().empty()) stack.push_back(Pair{&children(), &other.children(), 0});
  while (!stack.empty()) {
    Pair& top = stack.back();
    if (top.next == top.a->size()) {
      stack.pop_back();
      continue;
    }
    const ScanNode& a = (*top.a)[top.next];
    const ScanNode& b = (*top.b)[top.next];
    ++top.next;
    if (a.data_ == b.data_) continue;
    if (!sameFields(a, b)) return false;
    if (!a.children().empty()) stack.push_back(Pair{&a.children(), &b.children(), 0});
  }
  return true;
}

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

// Writes everything of a node up to the opening bracket of its children.
void beginNode(JSONWriter& w, const ScanNode& node) {
  w.beginObject();
  w.key("url");
  w.string(node.url().absoluteString());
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
    const std::vector<ScanNode>& children = top.node->children();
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

// Reads a node and its subtree without recursion: one frame per open node,
// in a deque so that the key paths of deeper frames can point at them.
ScanNode readNode(element value, const KeyPath& path) {
  static constexpr std::array<std::string_view, 6> kKeys{"url",  "name",      "isDirectory",
                                                         "size", "fileCount", "children"};
  struct Frame {
    KeyPath path;
    FileURL url;
    std::string_view name;
    bool isDirectory = false;
    std::int64_t size = 0;
    std::int64_t fileCount = 0;
    simdjson::dom::array::iterator next;
    simdjson::dom::array::iterator end;
    std::int64_t index = 0;
    std::vector<ScanNode> children;
  };
  std::deque<Frame> stack;

  const auto open = [&stack](element nodeValue, const KeyPath& nodePath) {
    Frame& f = stack.emplace_back();
    f.path = nodePath;
    const auto m = JSONReading::members(JSONReading::object(nodeValue, f.path), kKeys, f.path);
    const KeyPath urlPath{&f.path, kKeys[0]};
    std::optional<FileURL> url = FileURL::parse(JSONReading::string(m[0], urlPath));
    if (!url) JSONReading::fail(urlPath, "is not a valid file URL");
    f.url = std::move(*url);
    f.name = JSONReading::string(m[1], KeyPath{&f.path, kKeys[1]});
    f.isDirectory = JSONReading::boolean(m[2], KeyPath{&f.path, kKeys[2]});
    f.size = JSONReading::int64(m[3], KeyPath{&f.path, kKeys[3]});
    f.fileCount = JSONReading::int64(m[4], KeyPath{&f.path, kKeys[4]});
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
    ScanNode node(std::move(top.url), std::string(top.name), top.isDirectory, top.size, top.fileCount,
                  std::move(top.children));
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
