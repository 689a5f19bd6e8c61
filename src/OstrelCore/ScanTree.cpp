#include "OstrelCore/ScanTree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <new>
#include <utility>

#include "ScanNodeAccess.h"
#include "UTF8.h"

// Invariants: a node's Data never changes after construction and is shared by
// all copies of the node, which count references to it. A null data_ is the
// default node (an empty leaf at "/"), which is also what a moved-from node
// reads as. Nothing here recurses per tree level, neither destruction nor
// comparison (nor the JSON code in ScanTreeJSON.cpp), so a tree as deep as the
// decoder accepts is safe on any thread's stack.
//
// Layout: one allocation per node holds the counts, the name's bytes (and the
// raw bytes when they are not valid UTF-8) and a reference to a location; a
// second holds the children, a third the leaves when the tree keeps files
// (128 bytes, the name and 8 bytes per child for a folder; 16 of the 128 are
// the folder's device and inode, which deletions check). A node built by a
// scan refers to its parent's location, which all its siblings share, and
// spells its URL from it; a location is its parent's and one encoded name, so
// deep chains cost memory linear in their depth. Any other node refers to a
// whole URL text of its own.

namespace OstrelCore {

struct ScanNode::Data {
  std::atomic<std::uint32_t> references{1};
  std::uint32_t childCount = 0;
  // Once the last reference is gone nothing reads the size any more, and its
  // place links the record into the list of records to free (release).
  union {
    std::int64_t size = 0;
    Data* nextReleased;
  };
  std::int64_t fileCount = 0;
  std::int64_t apparentSize = 0;
  std::int64_t itemCount = 0;
  std::int64_t modificationTime = 0;
  ScanNode* children = nullptr;
  unsigned char* leaves = nullptr;  // a leaf block (LeafRecords.h), or null
  // What files with several links add, for a folder that has some below it.
  detail::LinkSums* links = nullptr;
  // The parent's location when `scanned`, otherwise the node's own URL.
  std::shared_ptr<const detail::Location> location;
  std::uint32_t nameLength = 0;
  std::uint32_t rawLength = 0;  // 0 when the raw name is the name itself
  std::uint32_t listingIndex = 0;
  // The folder on disk, when `identified` (FolderIdentity).
  std::uint64_t deviceID = 0;
  std::uint64_t fileID = 0;
  bool identified = false;
  bool isDirectory = true;
  bool scanned = false;
  bool unreadable = false;
  bool filesKept = false;
  bool everyInode = false;
  bool sharedBelow = false;

  void setIdentity(const std::optional<FolderIdentity>& identity) noexcept {
    identified = identity.has_value();
    deviceID = identity ? identity->deviceID : 0;
    fileID = identity ? identity->fileID : 0;
  }

  // The characters follow the record in the same allocation.
  [[nodiscard]] const char* characters() const { return reinterpret_cast<const char*>(this + 1); }
  [[nodiscard]] char* characters() { return reinterpret_cast<char*>(this + 1); }
  [[nodiscard]] std::string_view name() const { return {characters(), nameLength}; }
  [[nodiscard]] std::string_view rawName() const {
    return rawLength == 0 ? name() : std::string_view(characters() + nameLength, rawLength);
  }

  static Data* make(std::string_view name, std::string_view raw, std::vector<ScanNode>&& kids) {
    const bool differs = raw != name;
    void* memory = ::operator new(sizeof(Data) + name.size() + (differs ? raw.size() : 0));
    Data* data = new (memory) Data();
    data->nameLength = static_cast<std::uint32_t>(name.size());
    // An empty view may hold no pointer at all, which memcpy must not get.
    if (!name.empty()) std::memcpy(data->characters(), name.data(), name.size());
    if (differs) {
      data->rawLength = static_cast<std::uint32_t>(raw.size());
      std::memcpy(data->characters() + name.size(), raw.data(), raw.size());
    }
    if (!kids.empty()) {
      data->childCount = static_cast<std::uint32_t>(kids.size());
      data->children = static_cast<ScanNode*>(::operator new(kids.size() * sizeof(ScanNode)));
      for (std::size_t i = 0; i < kids.size(); ++i) new (&data->children[i]) ScanNode(std::move(kids[i]));
    }
    return data;
  }
};

static_assert(sizeof(ScanNode) == sizeof(void*));

ScanNode::ScanNode(const FileURL& url, std::string_view name, bool isDirectory, std::int64_t size,
                   std::int64_t fileCount, std::vector<ScanNode> children)
    : data_(Data::make(name, name, std::move(children))) {
  data_->location = detail::Location::whole(url.absoluteString());
  data_->isDirectory = isDirectory;
  data_->size = size;
  data_->fileCount = fileCount;
}

ScanNode::ScanNode(const ScanNode& other) noexcept : data_(other.data_) {
  if (data_ != nullptr) data_->references.fetch_add(1, std::memory_order_relaxed);
}

ScanNode::ScanNode(ScanNode&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}

ScanNode& ScanNode::operator=(const ScanNode& other) noexcept {
  ScanNode copy(other);
  std::swap(data_, copy.data_);
  return *this;
}

ScanNode& ScanNode::operator=(ScanNode&& other) noexcept {
  ScanNode moved(std::move(other));
  std::swap(data_, moved.data_);
  return *this;
}

ScanNode::~ScanNode() {
  if (data_ != nullptr) release(data_);
}

// Releasing the last copy of a node releases its children, whose own release
// would nest one call deeper per level. Nor may it ask for memory: it runs in
// destructors, also while an allocation failure unwinds a scan. So the records
// to free form a list through their own storage; the outermost release on this
// thread works through it, and releases made meanwhile only add to it.
void ScanNode::release(Data* data) noexcept {
  if (data->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  thread_local Data* pending = nullptr;
  thread_local bool releasing = false;
  data->nextReleased = pending;
  pending = data;
  if (releasing) return;
  releasing = true;
  while (pending != nullptr) {
    Data* next = pending;
    pending = next->nextReleased;
    for (std::uint32_t i = 0; i < next->childCount; ++i) next->children[i].~ScanNode();
    ::operator delete(next->children);
    delete[] next->leaves;
    delete next->links;
    next->~Data();
    ::operator delete(next);
  }
  releasing = false;
}

FileURL ScanNode::url() const {
  if (data_ == nullptr) return FileURL();
  std::string text;
  detail::ScanNodeAccess::appendURL(*this, text);
  return FileURL::fromEncodedText(std::move(text));
}

std::string_view ScanNode::name() const& noexcept { return data_ ? data_->name() : std::string_view("/"); }
std::string ScanNode::name() const&& { return std::string(static_cast<const ScanNode&>(*this).name()); }
bool ScanNode::isDirectory() const noexcept { return data_ ? data_->isDirectory : true; }
std::int64_t ScanNode::size() const noexcept { return data_ ? data_->size : 0; }
std::int64_t ScanNode::fileCount() const noexcept { return data_ ? data_->fileCount : 0; }
std::span<const ScanNode> ScanNode::children() const& noexcept {
  if (data_ == nullptr) return {};
  return {data_->children, data_->childCount};
}
std::int64_t ScanNode::apparentSize() const noexcept { return data_ ? data_->apparentSize : 0; }
std::int64_t ScanNode::itemCount() const noexcept { return data_ ? data_->itemCount : 0; }
std::int64_t ScanNode::modificationTime() const noexcept { return data_ ? data_->modificationTime : 0; }
bool ScanNode::isUnreadable() const noexcept { return data_ ? data_->unreadable : false; }
std::int64_t ScanNode::ownSize() const noexcept {
  return data_ ? detail::ownSizes(data_->leaves).allocated : 0;
}
std::int64_t ScanNode::ownApparentSize() const noexcept {
  return data_ ? detail::ownSizes(data_->leaves).apparent : 0;
}
bool ScanNode::keepsFiles() const noexcept { return data_ ? data_->filesKept : false; }
std::optional<FolderIdentity> ScanNode::identity() const noexcept {
  if (data_ == nullptr || !data_->identified) return std::nullopt;
  return FolderIdentity{data_->deviceID, data_->fileID};
}
// A folder that keeps no files may still keep its shared ones, to settle them.
LeafRange ScanNode::files() const& noexcept {
  return LeafRange(data_ != nullptr && data_->filesKept ? data_->leaves : nullptr);
}
bool ScanNode::countsEveryInode() const noexcept { return data_ ? data_->everyInode : false; }
std::int64_t ScanNode::sharedSize() const noexcept {
  return data_ != nullptr && data_->links != nullptr ? data_->links->sharedBytes : 0;
}
std::int64_t ScanNode::sharedApparentSize() const noexcept {
  return data_ != nullptr && data_->links != nullptr ? data_->links->sharedApparent : 0;
}

std::vector<ScanNode> ScanNode::children() const&& {
  const std::span<const ScanNode> view = static_cast<const ScanNode&>(*this).children();
  return std::vector<ScanNode>(view.begin(), view.end());
}

namespace detail {

ScanNode ScanNodeAccess::scannedDirectory(std::shared_ptr<const Location> parent, std::string_view rawName,
                                          std::int64_t size, std::int64_t fileCount,
                                          std::vector<ScanNode>&& children) {
  ScanNode::Data* data = ScanNode::Data::make(lossyUTF8(rawName), rawName, std::move(children));
  data->location = std::move(parent);
  data->scanned = true;
  data->size = size;
  data->fileCount = fileCount;
  return ScanNode(data);
}

std::shared_ptr<const Location> Location::whole(std::string urlText) {
  return std::shared_ptr<const Location>(new Location(nullptr, std::move(urlText)));
}

std::shared_ptr<const Location> Location::child(std::shared_ptr<const Location> parent,
                                                std::string_view rawName) {
  std::string piece;
  FileURL::appendEncodedPath(piece, rawName);
  piece.push_back('/');
  return std::shared_ptr<const Location>(new Location(std::move(parent), std::move(piece)));
}

Location::~Location() {
  // A parent that this location alone holds would die inside this destructor
  // and release its own parent there, one call deeper per level: take each
  // such parent's parent over first. A count of 1 cannot change under us, as
  // nobody else holds a reference to copy.
  std::shared_ptr<const Location> next = std::move(parent_);
  while (next && next.use_count() == 1) {
    std::shared_ptr<const Location> above = std::move(const_cast<Location&>(*next).parent_);
    next = std::move(above);
  }
}

void Location::appendTo(std::string& out) const {
  thread_local std::vector<const Location*> chain;
  chain.clear();
  for (const Location* at = this; at != nullptr; at = at->parent_.get()) chain.push_back(at);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) out += (*it)->piece_;
}

std::string_view ScanNodeAccess::rawName(const ScanNode& node) noexcept {
  return node.data_ ? node.data_->rawName() : std::string_view("/");
}

const unsigned char* ScanNodeAccess::leafBlock(const ScanNode& node) noexcept {
  return node.data_ ? node.data_->leaves : nullptr;
}

std::uint32_t ScanNodeAccess::listingIndex(const ScanNode& node) noexcept {
  return node.data_ ? node.data_->listingIndex : 0;
}

ScanNode ScanNodeAccess::withContents(const ScanNode& old, Contents&& contents) {
  const ScanNode::Data* source = old.data_;
  const std::string_view name = old.name();
  const std::string_view raw = source != nullptr ? source->rawName() : name;
  ScanNode::Data* data = ScanNode::Data::make(name, raw, std::move(contents.children));
  ScanNode node(data);
  if (source != nullptr) {
    data->location = source->location;
    data->scanned = source->scanned;
    data->isDirectory = source->isDirectory;
    data->listingIndex = source->listingIndex;
  } else {
    data->location = Location::whole(FileURL().absoluteString());
  }
  data->size = contents.size;
  data->fileCount = contents.fileCount;
  data->apparentSize = contents.apparentSize;
  data->itemCount = contents.itemCount;
  data->modificationTime = contents.modificationTime;
  data->unreadable = contents.unreadable;
  data->filesKept = contents.filesKept;
  data->everyInode = contents.everyInode;
  data->sharedBelow = contents.sharedBelow;
  data->setIdentity(contents.identity);
  if (contents.links != detail::LinkSums{}) data->links = new detail::LinkSums(contents.links);
  data->leaves = contents.leaves.release();
  return node;
}

ScanNodeAccess::Contents ScanNodeAccess::contentsOf(const ScanNode& old) {
  Contents contents;
  const auto children = old.children();
  contents.children.assign(children.begin(), children.end());
  contents.size = old.size();
  contents.fileCount = old.fileCount();
  contents.apparentSize = old.apparentSize();
  contents.itemCount = old.itemCount();
  contents.modificationTime = old.modificationTime();
  contents.unreadable = old.isUnreadable();
  contents.filesKept = old.keepsFiles();
  contents.everyInode = old.countsEveryInode();
  contents.sharedBelow = hasSharedBelow(old);
  contents.links = links(old);
  contents.identity = old.identity();
  if (const unsigned char* block = leafBlock(old)) {
    const std::size_t size = blockSize(block);
    contents.leaves = LeafBlock(new unsigned char[size]);
    std::memcpy(contents.leaves.get(), block, size);
  }
  return contents;
}

void ScanNodeAccess::setDetails(ScanNode& node, FolderDetails&& details) {
  ScanNode::Data* data = node.data_;
  data->apparentSize = details.apparentSize;
  data->itemCount = details.itemCount;
  data->modificationTime = details.modificationTime;
  data->listingIndex = details.listingIndex;
  data->unreadable = details.unreadable;
  data->filesKept = details.filesKept;
  data->everyInode = details.everyInode;
  delete[] data->leaves;
  data->leaves = details.leaves.release();
}

void ScanNodeAccess::setIdentity(ScanNode& node, const std::optional<FolderIdentity>& identity) noexcept {
  node.data_->setIdentity(identity);
}

void ScanNodeAccess::addToSums(ScanNode& node, std::int64_t size, std::int64_t fileCount,
                               std::int64_t apparentSize) noexcept {
  node.data_->size += size;
  node.data_->fileCount += fileCount;
  node.data_->apparentSize += apparentSize;
}

std::span<ScanNode> ScanNodeAccess::mutableChildren(ScanNode& node) noexcept {
  if (node.data_ == nullptr) return {};
  return {node.data_->children, node.data_->childCount};
}

LinkSums ScanNodeAccess::links(const ScanNode& node) noexcept {
  return node.data_ != nullptr && node.data_->links != nullptr ? *node.data_->links : LinkSums{};
}

bool ScanNodeAccess::hasSharedBelow(const ScanNode& node) noexcept {
  return node.data_ != nullptr && node.data_->sharedBelow;
}

bool ScanNodeAccess::isUnique(const ScanNode& node) noexcept {
  return node.data_ != nullptr && node.data_->references.load(std::memory_order_acquire) == 1;
}

void ScanNodeAccess::setSums(ScanNode& node, std::int64_t size, std::int64_t fileCount, std::int64_t apparentSize,
                             const LinkSums& links, bool sharedBelow) {
  ScanNode::Data* data = node.data_;
  data->size = size;
  data->fileCount = fileCount;
  data->apparentSize = apparentSize;
  data->sharedBelow = sharedBelow;
  if (links == LinkSums{}) {
    delete data->links;
    data->links = nullptr;
  } else if (data->links != nullptr) {
    *data->links = links;
  } else {
    data->links = new LinkSums(links);
  }
}

void ScanNodeAccess::setLeaves(ScanNode& node, LeafBlock&& leaves) noexcept {
  delete[] node.data_->leaves;
  node.data_->leaves = leaves.release();
}

void ScanNodeAccess::appendURL(const ScanNode& node, std::string& out) {
  const ScanNode::Data* data = node.data_;
  if (data == nullptr) {
    out += FileURL().absoluteString();
    return;
  }
  data->location->appendTo(out);
  if (data->scanned) {
    FileURL::appendEncodedPath(out, data->rawName());
    out.push_back('/');
  }
}

}  // namespace detail

namespace {

// Whether two nodes have equal URL texts. Both texts are spelled out into the
// caller's buffers, which keep their storage from one call to the next.
bool sameURL(const ScanNode& a, const ScanNode& b, std::string& bufferA, std::string& bufferB) {
  bufferA.clear();
  bufferB.clear();
  detail::ScanNodeAccess::appendURL(a, bufferA);
  detail::ScanNodeAccess::appendURL(b, bufferB);
  return bufferA == bufferB;
}

}  // namespace

std::size_t depthBelow(const ScanNode& root) {
  struct Frame {
    const ScanNode* node;
    std::size_t depth;
  };
  std::size_t deepest = 0;
  std::vector<Frame> stack{Frame{&root, 0}};
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, frame.depth);
    for (const ScanNode& child : frame.node->children()) stack.push_back(Frame{&child, frame.depth + 1});
  }
  return deepest;
}

std::vector<ScanNode> ScanNode::topChildren(std::int64_t limit) const {
  if (limit <= 0) return {};
  std::vector<ScanNode> sorted(children().begin(), children().end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
  if (static_cast<std::uint64_t>(limit) < sorted.size()) {
    sorted.erase(sorted.begin() + limit, sorted.end());
  }
  return sorted;
}

bool ScanNode::operator==(const ScanNode& other) const {
  // Nodes that share their data are equal without a look at the subtree.
  std::string urlA, urlB;
  const auto sameFields = [&urlA, &urlB](const ScanNode& a, const ScanNode& b) {
    return sameURL(a, b, urlA, urlB) && a.name() == b.name() && a.isDirectory() == b.isDirectory() &&
           a.size() == b.size() && a.fileCount() == b.fileCount() &&
           a.children().size() == b.children().size();
  };
  if (data_ == other.data_) return true;
  if (!sameFields(*this, other)) return false;

  struct Pair {
    std::span<const ScanNode> a;
    std::span<const ScanNode> b;
    std::size_t next;
  };
  std::vector<Pair> stack;
  if (!children().empty()) stack.push_back(Pair{children(), other.children(), 0});
  while (!stack.empty()) {
    Pair& top = stack.back();
    if (top.next == top.a.size()) {
      stack.pop_back();
      continue;
    }
    const ScanNode& a = top.a[top.next];
    const ScanNode& b = top.b[top.next];
    ++top.next;
    if (a.data_ == b.data_) continue;
    if (!sameFields(a, b)) return false;
    if (!a.children().empty()) stack.push_back(Pair{a.children(), b.children(), 0});
  }
  return true;
}

}  // namespace OstrelCore
