#include "OstrelCore/NcduExportReader.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "LeafRecords.h"
#include "ScanNodeAccess.h"
#include "UTF8.h"

// How the text is read
//
// An export is one JSON document, far larger than the memory we may spend on
// it, so neither a DOM nor simdjson's index of the whole document fits. But its
// shape is simple: arrays of flat objects. A small framer walks the text in a
// window: it finds each object's extent (skipping strings, and any nesting an
// unknown key brings) and checks the brackets and commas between objects,
// which give the folder structure. The objects of one window are then handed
// to simdjson as one array: the brackets between them are blanked in place
// (the commas stay), "[" is written before the first and "]" after the last,
// and simdjson's DOM parser, which picks the fastest code for the processor at
// run time, parses that array in one go. What the framer
// consumed may be overwritten; an object cut by the end of the window is moved
// to the front and completed by the next read.
//
// simdjson accepts only UTF-8, while ncdu writes names as raw bytes. When a
// window is not valid UTF-8, each offending object is copied, its ill-formed
// bytes are replaced by "?" in the window, and a name that held any is taken
// from the copy instead: the framer finds the "name" member's string there,
// simdjson unescapes its valid pieces, and the other bytes stay as they are.

namespace OstrelCore {

namespace {

std::string describe(std::uint64_t offset, const std::string& path, const std::string& problem) {
  std::string message = "byte " + std::to_string(offset);
  if (!path.empty()) {
    // Control characters of a name are not for a terminal.
    std::string shown = path;
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    message += " (" + shown + ")";
  }
  message += ": " + problem;
  return message;
}

}  // namespace

NcduImportError::NcduImportError(std::uint64_t byteOffset, std::string entryPath, std::string problem)
    : byteOffset_(byteOffset),
      entryPath_(std::move(entryPath)),
      problem_(std::move(problem)),
      message_(describe(byteOffset_, entryPath_, problem_)) {}

namespace NcduExportReader {

namespace {

using simdjson::dom::element;
using detail::FolderDetails;
using detail::LeafBlockWriter;
using detail::ScanNodeAccess;

constexpr std::size_t kWindow = 256 * 1024;
constexpr std::int32_t kUnknownErrorNumber = 5;  // EIO: the format does not say why a folder was unreadable

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

constexpr std::size_t kNone = std::string_view::npos;

// Extents in a text, without checking what they hold: each returns the
// position after what starts at `at`, or kNone when the text ends first.

std::size_t skipString(std::string_view text, std::size_t at) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  ++at;
  for (;;) {
    while (at < size && data[at] != '"' && data[at] != '\\') ++at;
    if (at >= size) return kNone;
    if (data[at] == '"') return at + 1;
    at += 2;  // an escape: the next byte cannot end the string
  }
}

// Bytes that matter to matchBrackets: 1 for a quote, 2 for an opening and 3 for
// a closing bracket; everything else is skipped in a tight loop.
constexpr std::array<std::uint8_t, 256> kBracketBytes = [] {
  std::array<std::uint8_t, 256> table{};
  table['"'] = 1;
  table['{'] = 2;
  table['['] = 2;
  table['}'] = 3;
  table[']'] = 3;
  return table;
}();

// From "{" or "[" to after its matching bracket, strings skipped.
std::size_t matchBrackets(std::string_view text, std::size_t at) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t depth = 0;
  while (at < size) {
    std::uint8_t kind = 0;
    while (at < size && (kind = kBracketBytes[static_cast<unsigned char>(data[at])]) == 0) ++at;
    if (at >= size) break;
    if (kind == 1) {
      at = skipString(text, at);
      if (at == kNone) return at;
      continue;
    }
    if (kind == 2) {
      ++depth;
    } else if (--depth == 0) {
      return at + 1;
    }
    ++at;
  }
  return kNone;
}

std::size_t skipValue(std::string_view text, std::size_t at) {
  if (at >= text.size()) return kNone;
  const char first = text[at];
  if (first == '"') return skipString(text, at);
  if (first == '{' || first == '[') return matchBrackets(text, at);
  while (at < text.size() && !isSpace(text[at]) && text[at] != ',' && text[at] != ']' && text[at] != '}') ++at;
  return at < text.size() ? at : kNone;
}

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  return sum;
}

struct FileKey {
  std::uint64_t deviceID;
  std::uint64_t fileID;
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const noexcept {
    return std::hash<std::uint64_t>()(key.fileID * 0x9E3779B97F4A7C15ULL ^ key.deviceID);
  }
};

// One info object as read.
struct Info {
  std::string_view name;
  std::string ownedName;  // when the name had to be rebuilt from raw bytes
  bool hasName = false;
  std::int64_t asize = 0;
  std::int64_t dsize = 0;
  std::int64_t mtime = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t nlink = 0;
  bool hasDev = false;
  bool hasIno = false;
  bool hlnkc = false;
  bool readError = false;
  bool notreg = false;
  Exclusion excluded = Exclusion::none;
};

// A folder being read.
struct Frame {
  std::string rawName;
  std::uint64_t offset = 0;  // of its info object
  std::uint64_t device = 0;
  std::int64_t givenSize = 0;
  std::int64_t givenApparent = 0;
  std::int64_t modificationTime = 0;
  bool unreadable = false;
  std::uint32_t listingIndex = 0;
  // What its entries add up to.
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  std::int64_t apparent = 0;
  std::int64_t items = 0;
  std::vector<ScanNode> children;
  std::shared_ptr<const detail::Location> url;  // made when its first subfolder is
};

struct Token {
  enum class Kind : std::uint8_t { open, object, close };
  Kind kind;
  std::size_t start;  // in the window
  std::size_t end;    // objects only
};

class Reader {
 public:
  Reader(const Source& source, std::size_t window)
      : source_(source), buffer_(1 + window + simdjson::SIMDJSON_PADDING), capacity_(window) {}

  ScanTree run() {
    readHeader();
    for (;;) {
      frame();
      parseTokens();
      if (framingError_) fail(framingError_->offset, framingError_->problem);
      if (expect_ == Expect::nothing) break;
      if (!fill(pos_)) {
        if (expect_ == Expect::nothing) break;
        fail(offsetOf(end_), "the file ends before the export does");
      }
    }
    // Whitespace only may follow.
    for (;;) {
      for (; pos_ < end_; ++pos_) {
        if (!isSpace(buffer_[pos_])) fail(offsetOf(pos_), "unexpected text after the export");
      }
      if (!fill(pos_)) break;
    }
    return finish();
  }

 private:
  enum class Expect { folderInfo, entry, separator, documentEnd, nothing };

  // --- the window ------------------------------------------------------------

  [[nodiscard]] std::uint64_t offsetOf(std::size_t at) const { return base_ + (at - 1); }

  // Keeps [keepFrom, end_) at the front of the window and reads more after it,
  // until the window is full or the text ends. False when nothing was added.
  bool fill(std::size_t keepFrom) {
    if (atEnd_) return false;
    const std::size_t kept = end_ - keepFrom;
    if (keepFrom > 1) {
      std::memmove(buffer_.data() + 1, buffer_.data() + keepFrom, kept);
      base_ += keepFrom - 1;
      pos_ -= keepFrom - 1;
    }
    end_ = 1 + kept;
    if (kept == capacity_) {
      // One entry fills the window: make it larger.
      if (capacity_ >= kMaxEntryBytes) fail(offsetOf(1), "an entry longer than 64 MiB");
      capacity_ = std::min(capacity_ * 2, kMaxEntryBytes);
      buffer_.resize(1 + capacity_ + simdjson::SIMDJSON_PADDING);
    }
    const std::size_t before = end_;
    while (end_ < 1 + capacity_) {
      const std::size_t got = source_(buffer_.data() + end_, 1 + capacity_ - end_);
      if (got == 0) {
        atEnd_ = true;
        break;
      }
      end_ += got;
    }
    return end_ > before;
  }

  // --- errors ----------------------------------------------------------------

  // The path of the innermost open folder, with `name` appended when given.
  [[nodiscard]] std::string pathOf(std::optional<std::string_view> name = std::nullopt) const {
    std::string path;
    for (const Frame& f : frames_) {
      if (!path.empty() && path.back() != '/') path.push_back('/');
      path += f.rawName;
    }
    if (name) {
      if (path.empty() || path.back() != '/') path.push_back('/');
      path.append(*name);
    }
    return path;
  }

  [[noreturn]] void fail(std::uint64_t offset, const std::string& problem) const {
    throw NcduImportError(offset, pathOf(), problem);
  }

  [[noreturn]] void failEntry(std::uint64_t offset, const Info& info, const std::string& problem) const {
    throw NcduImportError(offset, info.hasName && !info.name.empty() ? pathOf(info.name) : pathOf(), problem);
  }

  // --- the header: [major, minor, {metadata}, ------------------------------------

  [[nodiscard]] std::string_view window() const { return {buffer_.data(), end_}; }

  void readHeader() {
    fill(1);
    for (;;) {
      if (const std::optional<std::size_t> body = frameHeader()) {
        pos_ = *body;
        expect_ = Expect::entry;
        return;
      }
      if (!fill(1)) fail(offsetOf(end_), "the file ends before the export does");
    }
  }

  // Finds and reads "[major, minor, metadata," and returns where the root's
  // "[" stands; no value when the window ends first.
  std::optional<std::size_t> frameHeader() {
    const std::string_view text = window();
    std::size_t at = skipSpace(text, 1);
    if (at >= end_) return std::nullopt;
    if (buffer_[at] != '[') fail(offsetOf(at), "not an export: expected '[' at the start");
    const std::size_t start = at;
    std::size_t metadataEnd = 0;
    at = at + 1;
    for (int element = 0; element < 3; ++element) {
      at = skipSpace(text, at);
      const std::size_t next = skipValue(text, at);
      if (next == kNone) return std::nullopt;
      at = skipSpace(text, next);
      if (at >= end_) return std::nullopt;
      if (buffer_[at] != ',') fail(offsetOf(at), "not an export: expected ',' after the version and metadata");
      metadataEnd = next;
      ++at;
    }
    at = skipSpace(text, at);
    if (at >= end_) return std::nullopt;
    if (buffer_[at] != '[') fail(offsetOf(at), "not an export: expected the root folder's '['");

    // simdjson reads the version and metadata as the array "[major,minor,metadata]".
    std::string header(buffer_.data() + start, metadataEnd - start);
    header.push_back(']');
    readVersionAndMetadata(header, offsetOf(start));
    return at;
  }

  void readVersionAndMetadata(const std::string& header, std::uint64_t offset) {
    if (!simdjson::validate_utf8(header)) {
      // Only the metadata can hold such bytes, and nothing of it needs them.
      std::string clean = header;
      for (char& c : clean) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
      }
      return readVersionAndMetadata(clean, offset);
    }
    const simdjson::padded_string text(header);
    simdjson::dom::array array;
    if (parser_.parse(text).get_array().get(array)) {
      fail(offset, "not an export: the version and metadata are not JSON");
    }
    int index = 0;
    for (const element value : array) {
      if (index < 2) {
        std::uint64_t number = 0;
        if (value.get_uint64().get(number) || number > 10'000) {
          fail(offset, "not an export: the version is not a number from 0 to 10000");
        }
        if (index == 0 && number != 1) fail(offset, "unsupported export version " + std::to_string(number));
      } else {
        simdjson::dom::object metadata;
        if (value.get_object().get(metadata)) fail(offset, "not an export: the metadata is not an object");
        std::string_view name;
        if (!metadata["progname"].get_string().get(name)) fromGdu_ = name == "gdu";
      }
      ++index;
    }
  }

  // --- the body ----------------------------------------------------------------

  // Appends the tokens of the window from pos_ on, until an object runs past
  // its end or the export is complete.
  void frame() {
    while (pos_ < end_) {
      const char c = buffer_[pos_];
      if (isSpace(c)) {
        ++pos_;
        continue;
      }
      switch (expect_) {
        case Expect::folderInfo:
          if (c != '{') return stop("expected the folder's info object after '['");
          if (!frameObject()) return;
          expect_ = Expect::separator;
          break;
        case Expect::entry:
          if (c == '[') {
            if (depth_ == kMaxDepth) {
              return stop("folders nested deeper than " + std::to_string(kMaxDepth) + " levels");
            }
            ++depth_;
            tokens_.push_back(Token{Token::Kind::open, pos_, pos_ + 1});
            ++pos_;
            expect_ = Expect::folderInfo;
          } else if (c == '{') {
            if (!frameObject()) return;
            expect_ = Expect::separator;
          } else {
            return stop("expected an entry ('{' or '[')");
          }
          break;
        case Expect::separator:
          if (c == ',') {
            ++pos_;
            expect_ = Expect::entry;
          } else if (c == ']') {
            tokens_.push_back(Token{Token::Kind::close, pos_, pos_ + 1});
            ++pos_;
            expect_ = --depth_ == 0 ? Expect::documentEnd : Expect::separator;
          } else {
            return stop("expected ',' or ']' after an entry");
          }
          break;
        case Expect::documentEnd:
          if (c != ']') return stop("expected ']' after the root folder");
          ++pos_;
          expect_ = Expect::nothing;
          return;
        case Expect::nothing:
          return;
      }
    }
  }

  // Ends framing at pos_ with an error, reported once the tokens before it
  // have been applied, so that it names the folder it is in.
  void stop(std::string problem) { framingError_ = FramingError{offsetOf(pos_), std::move(problem)}; }

  // An object from pos_: a token, and pos_ after it. False when it runs past the window.
  bool frameObject() {
    const std::size_t after = matchBrackets(window(), pos_);
    if (after == kNone) return false;
    tokens_.push_back(Token{Token::Kind::object, pos_, after});
    pos_ = after;
    return true;
  }

  // Parses the objects among tokens_ and applies every token in order.
  void parseTokens() {
    std::size_t first = 0;
    std::size_t last = 0;
    bool any = false;
    for (const Token& t : tokens_) {
      if (t.kind == Token::Kind::object) {
        if (!any) first = t.start;
        last = t.end;
        any = true;
      }
    }
    if (!any) {
      for (const Token& t : tokens_) apply(t, nullptr);
      tokens_.clear();
      return;
    }

    // The objects become the array "[{...}, {...}]": brackets between them blanked.
    for (const Token& t : tokens_) {
      if (t.kind != Token::Kind::object && t.start > first && t.start < last) buffer_[t.start] = ' ';
    }
    repaired_.clear();
    if (!simdjson::validate_utf8(buffer_.data() + first, last - first)) repairUTF8();
    buffer_[first - 1] = '[';
    buffer_[last] = ']';

    simdjson::dom::array array;
    const std::size_t length = last - first + 2;
    if (parser_.parse(buffer_.data() + first - 1, length, /*realloc_if_needed=*/false).get_array().get(array)) {
      failBatch();
    }
    auto value = array.begin();
    Info info;
    for (const Token& t : tokens_) {
      if (t.kind != Token::Kind::object) {
        apply(t, nullptr);
        continue;
      }
      info = Info{};
      readInfo(*value, t, info);
      apply(t, &info);
      ++value;
    }
    tokens_.clear();
  }

  // simdjson refused the window: goes through it again one object at a time,
  // applying the tokens, so that the object it refuses is reported with its
  // place and its folder.
  [[noreturn]] void failBatch() {
    Info info;
    for (const Token& t : tokens_) {
      if (t.kind != Token::Kind::object) {
        apply(t, nullptr);
        continue;
      }
      const simdjson::padded_string copy(std::string_view(buffer_.data() + t.start, t.end - t.start));
      element value;
      const simdjson::error_code error = slowParser_.parse(copy).get(value);
      if (error == simdjson::NUMBER_ERROR) fail(offsetOf(t.start), "a number that is malformed or out of range");
      if (error) fail(offsetOf(t.start), std::string("not valid JSON: ") + simdjson::error_message(error));
      info = Info{};
      readInfo(value, t, info);
      apply(t, &info);
    }
    fail(offsetOf(tokens_.front().start), "not valid JSON");
  }

  // --- names that are not UTF-8 ------------------------------------------------

  struct Repaired {
    std::size_t start;      // of the object in the window
    std::string original;   // its bytes as the file holds them
  };

  void repairUTF8() {
    for (const Token& t : tokens_) {
      if (t.kind != Token::Kind::object) continue;
      const std::string_view object(buffer_.data() + t.start, t.end - t.start);
      if (simdjson::validate_utf8(object)) continue;
      repaired_.push_back(Repaired{t.start, std::string(object)});
      for (std::size_t i = 0; i < object.size();) {
        if (static_cast<unsigned char>(object[i]) < 0x80) {
          ++i;
          continue;
        }
        const std::ptrdiff_t length = UTF8::sequenceAt(object, i);
        if (length > 0) {
          i += static_cast<std::size_t>(length);
          continue;
        }
        for (std::ptrdiff_t k = 0; k < -length; ++k) buffer_[t.start + i + static_cast<std::size_t>(k)] = '?';
        i += static_cast<std::size_t>(-length);
      }
    }
  }

  // The raw bytes of the name of the object `t` when it was repaired and its
  // name held ill-formed bytes.
  void rebuildName(const Token& t, Info& info) {
    const auto it = std::find_if(repaired_.begin(), repaired_.end(),
                                 [&t](const Repaired& r) { return r.start == t.start; });
    if (it == repaired_.end()) return;
    const std::optional<std::string_view> raw = nameMember(it->original);
    if (!raw || simdjson::validate_utf8(*raw)) return;
    info.ownedName.clear();
    std::size_t segment = 0;
    const auto unescape = [&](std::size_t from, std::size_t to) {
      if (to == from) return;
      std::string_view text;
      if (!unescapeString(raw->substr(from, to - from), text)) {
        failEntry(offsetOf(t.start), info, "\"name\" is not a valid JSON string");
      }
      info.ownedName.append(text);
    };
    for (std::size_t i = 0; i < raw->size();) {
      if (static_cast<unsigned char>((*raw)[i]) < 0x80) {
        ++i;
        continue;
      }
      const std::ptrdiff_t length = UTF8::sequenceAt(*raw, i);
      if (length > 0) {
        i += static_cast<std::size_t>(length);
        continue;
      }
      unescape(segment, i);
      info.ownedName.append(raw->substr(i, static_cast<std::size_t>(-length)));
      i += static_cast<std::size_t>(-length);
      segment = i;
    }
    unescape(segment, raw->size());
    info.name = info.ownedName;
  }

  // The text between the quotes of the "name" member of a flat object as the
  // file holds it (simdjson has already accepted the object, repaired).
  std::optional<std::string_view> nameMember(std::string_view object) {
    std::size_t at = skipSpace(object, 1);
    while (at < object.size() && object[at] == '"') {
      const std::size_t keyEnd = skipString(object, at);
      if (keyEnd == kNone) return std::nullopt;
      std::string_view key;
      const bool isName = unescapeString(object.substr(at + 1, keyEnd - at - 2), key) && key == "name";
      at = skipSpace(object, keyEnd);
      if (at >= object.size() || object[at] != ':') return std::nullopt;
      at = skipSpace(object, at + 1);
      const std::size_t valueEnd = skipValue(object, at);
      if (valueEnd == kNone) return std::nullopt;
      if (isName && object[at] == '"') return object.substr(at + 1, valueEnd - at - 2);
      at = skipSpace(object, valueEnd);
      if (at < object.size() && object[at] == ',') at = skipSpace(object, at + 1);
    }
    return std::nullopt;
  }

  // Unescapes the inside of a JSON string (valid UTF-8) with simdjson.
  bool unescapeString(std::string_view inside, std::string_view& out) {
    const simdjson::padded_string quoted("\"" + std::string(inside) + "\"");
    return !pieceParser_.parse(quoted).get_string().get(out);
  }

  // --- one info object ---------------------------------------------------------

  enum KnownKey : unsigned {
    kName = 1U << 0,
    kAsize = 1U << 1,
    kDsize = 1U << 2,
    kMtime = 1U << 3,
    kDev = 1U << 4,
    kIno = 1U << 5,
    kNlink = 1U << 6,
    kHlnkc = 1U << 7,
    kReadError = 1U << 8,
    kNotreg = 1U << 9,
    kExcluded = 1U << 10,
  };

  static KnownKey keyOf(std::string_view key) {
    if (key == "name") return kName;
    if (key == "asize") return kAsize;
    if (key == "dsize") return kDsize;
    if (key == "mtime") return kMtime;
    if (key == "dev") return kDev;
    if (key == "ino") return kIno;
    if (key == "nlink") return kNlink;
    if (key == "hlnkc") return kHlnkc;
    if (key == "read_error") return kReadError;
    if (key == "notreg") return kNotreg;
    if (key == "excluded") return kExcluded;
    return KnownKey{};
  }

  [[noreturn]] void failValue(const Token& t, const Info& info, std::string_view key, element value,
                              std::string_view expected) const {
    std::string problem = "\"" + std::string(key) + "\" ";
    double number = 0;
    if (!value.get_double().get(number) && value.is_double() && std::fabs(number) >= 9.2e18) {
      problem += "is out of range";
    } else {
      problem += "must be ";
      problem += expected;
    }
    failEntry(offsetOf(t.start), info, problem);
  }

  void readInfo(element value, const Token& t, Info& info) {
    simdjson::dom::object object;
    if (value.get_object().get(object)) fail(offsetOf(t.start), "an entry is not an object");
    unsigned seen = 0;
    for (const simdjson::dom::key_value_pair member : object) {
      const std::string_view key = member.key;
      const KnownKey known = keyOf(key);
      if (known == KnownKey{}) continue;
      if ((seen & known) != 0) failEntry(offsetOf(t.start), info, "\"" + std::string(key) + "\" appears twice");
      seen |= known;
      const element v = member.value;
      switch (known) {
        case kName:
          if (v.get_string().get(info.name)) failValue(t, info, key, v, "a string");
          info.hasName = true;
          break;
        case kAsize:
        case kDsize: {
          std::int64_t size = 0;
          if (v.get_int64().get(size)) failValue(t, info, key, v, "an integer");
          if (size < 0) failEntry(offsetOf(t.start), info, "\"" + std::string(key) + "\" must not be negative");
          (known == kAsize ? info.asize : info.dsize) = size;
          break;
        }
        case kMtime:
          if (v.get_int64().get(info.mtime)) failValue(t, info, key, v, "an integer");
          break;
        case kDev:
          if (v.get_uint64().get(info.dev)) failValue(t, info, key, v, "a non-negative integer");
          info.hasDev = true;
          break;
        case kIno:
          if (v.get_uint64().get(info.ino)) failValue(t, info, key, v, "a non-negative integer");
          info.hasIno = true;
          break;
        case kNlink:
          if (v.get_uint64().get(info.nlink)) failValue(t, info, key, v, "a non-negative integer");
          break;
        case kHlnkc:
          if (v.get_bool().get(info.hlnkc)) failValue(t, info, key, v, "true or false");
          break;
        case kReadError:
          if (v.get_bool().get(info.readError)) failValue(t, info, key, v, "true or false");
          break;
        case kNotreg:
          if (v.get_bool().get(info.notreg)) failValue(t, info, key, v, "true or false");
          break;
        case kExcluded: {
          std::string_view reason;
          if (v.get_string().get(reason)) failValue(t, info, key, v, "a string");
          info.excluded = reason == "otherfs" || reason == "othfs" ? Exclusion::otherFileSystem
                          : reason == "kernfs"                     ? Exclusion::pseudoFileSystem
                          : reason == "pattern"                    ? Exclusion::pattern
                                                                   : Exclusion::other;
          break;
        }
      }
    }
    if (!info.hasName) failEntry(offsetOf(t.start), info, "an entry without \"name\"");
    if (!repaired_.empty()) rebuildName(t, info);
  }

  // --- building the tree -------------------------------------------------------

  void checkName(const Token& t, const Info& info) const {
    const std::string_view name = info.name;
    if (name.empty()) failEntry(offsetOf(t.start), info, "an empty \"name\"");
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
      failEntry(offsetOf(t.start), info, "\"name\" is not a file name");
    }
  }

  void apply(const Token& t, const Info* info) {
    switch (t.kind) {
      case Token::Kind::open:
        nextIsFolder_ = true;
        return;
      case Token::Kind::close:
        closeFolder();
        return;
      case Token::Kind::object:
        break;
    }
    if (nextIsFolder_) {
      nextIsFolder_ = false;
      openFolder(t, *info);
    } else {
      addLeaf(t, *info);
    }
  }

  void openFolder(const Token& t, const Info& info) {
    if (frames_.empty()) {
      if (info.name.empty()) failEntry(offsetOf(t.start), info, "an empty \"name\"");
      if (info.name.find('\0') != std::string_view::npos) failEntry(offsetOf(t.start), info, "\"name\" is not a path");
      rootPath_ = std::string(info.name);
      if (rootPath_.front() != '/') rootPath_.insert(rootPath_.begin(), '/');
    } else {
      checkName(t, info);
      Frame& parent = frames_.back();
      if (!parent.url) {
        parent.url = frames_.size() == 1 ? detail::Location::whole(FileURL::directory(rootPath_).absoluteString())
                                         : detail::Location::child(frames_[frames_.size() - 2].url, parent.rawName);
      }
    }
    const std::uint64_t inherited = frames_.empty() ? 0 : frames_.back().device;
    const std::uint32_t index = frames_.empty() ? 0 : static_cast<std::uint32_t>(frames_.back().children.size());
    Frame& f = frames_.emplace_back();
    f.rawName = frames_.size() == 1 ? rootPath_ : std::string(info.name);
    f.offset = offsetOf(t.start);
    f.device = info.hasDev ? info.dev : inherited;
    f.givenSize = info.dsize;
    f.givenApparent = info.asize;
    f.modificationTime = info.mtime;
    f.unreadable = info.readError;
    f.listingIndex = index;
    if (writers_.size() < frames_.size()) writers_.resize(frames_.size());
    ++directories_;
    if (info.readError) {
      ++denied_;
      failures_.push_back(ScanFailure{pathOf(), kUnknownErrorNumber});
    }
  }

  void addLeaf(const Token& t, const Info& info) {
    checkName(t, info);
    Frame& f = frames_.back();
    ScanLeaf leaf{.rawName = info.name,
                  .kind = info.excluded != Exclusion::none ? LeafKind::excluded
                          : info.notreg                    ? LeafKind::notRegular
                                                           : LeafKind::file,
                  .exclusion = info.excluded,
                  .unreadable = info.readError,
                  .allocatedSize = info.dsize,
                  .apparentSize = info.asize,
                  .modificationTime = info.mtime};
    if (leaf.kind != LeafKind::excluded && info.hasIno && (info.hlnkc || info.nlink > 1)) {
      leaf.shared = true;
      leaf.deviceID = info.hasDev ? info.dev : f.device;
      leaf.fileID = info.ino;
      leaf.linkCount = info.nlink;
      // gdu marks only the places it did not count.
      leaf.counted = !fromGdu_ && seen_.insert(FileKey{leaf.deviceID, leaf.fileID}).second;
    }
    if (leaf.kind != LeafKind::excluded && leaf.counted) {
      f.bytes = saturatingAdd(f.bytes, leaf.allocatedSize);
      f.apparent = saturatingAdd(f.apparent, leaf.apparentSize);
      if (leaf.kind == LeafKind::file) ++f.files;
    }
    ++f.items;
    writers_[frames_.size() - 1].add(leaf);
  }

  void closeFolder() {
    Frame& f = frames_.back();
    LeafBlockWriter& writer = writers_[frames_.size() - 1];
    // gdu's folder sizes include their contents; everyone else's are the folder's own.
    const std::int64_t ownSize = fromGdu_ ? std::max<std::int64_t>(0, f.givenSize - f.bytes) : f.givenSize;
    const std::int64_t ownApparent =
        fromGdu_ ? std::max<std::int64_t>(0, f.givenApparent - f.apparent) : f.givenApparent;
    writer.setOwnSizes(ownSize, ownApparent);
    const std::int64_t size = saturatingAdd(f.bytes, ownSize);
    const std::int64_t apparent = saturatingAdd(f.apparent, ownApparent);
    FolderDetails details{.apparentSize = apparent,
                          .itemCount = f.items,
                          .modificationTime = f.modificationTime,
                          .listingIndex = f.listingIndex,
                          .unreadable = f.unreadable,
                          .filesKept = true,
                          .leaves = writer.finish()};
    if (frames_.size() == 1) {
      std::stable_sort(f.children.begin(), f.children.end(),
                       [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
      const FileURL url = FileURL::directory(rootPath_);
      root_ = ScanNode(url, url.lastPathComponent(), true, size, f.files, std::move(f.children));
      ScanNodeAccess::setDetails(root_, std::move(details));
      frames_.pop_back();
      return;
    }
    Frame& parent = frames_[frames_.size() - 2];
    ScanNode node = ScanNodeAccess::scannedDirectory(parent.url, f.rawName, size, f.files, std::move(f.children));
    ScanNodeAccess::setDetails(node, std::move(details));
    parent.bytes = saturatingAdd(parent.bytes, size);
    parent.files += f.files;
    parent.apparent = saturatingAdd(parent.apparent, apparent);
    parent.items += f.items + 1;
    parent.children.push_back(std::move(node));
    frames_.pop_back();
  }

  ScanTree finish() {
    ScanResult result{.totalBytes = root_.size(),
                      .stats = ScanStats{.files = root_.fileCount(),
                                         .directories = directories_,
                                         .bytes = root_.size(),
                                         .denied = denied_},
                      .failures = std::move(failures_)};
    return ScanTree{std::move(root_), std::move(result)};
  }

  const Source& source_;
  std::vector<char> buffer_;  // [0] reserved for the "[" before the first object
  std::size_t capacity_;
  std::size_t end_ = 1;   // end of the text in the window
  std::size_t pos_ = 1;   // where framing goes on
  std::uint64_t base_ = 0;  // offset in the text of buffer_[1]
  bool atEnd_ = false;

  struct FramingError {
    std::uint64_t offset;
    std::string problem;
  };
  Expect expect_ = Expect::entry;
  std::optional<FramingError> framingError_;
  std::size_t depth_ = 0;
  std::vector<Token> tokens_;
  std::vector<Repaired> repaired_;
  simdjson::dom::parser parser_;
  simdjson::dom::parser pieceParser_;  // strings of rebuilt names
  simdjson::dom::parser slowParser_;   // single objects, when a window is refused

  bool fromGdu_ = false;
  bool nextIsFolder_ = false;
  std::string rootPath_;
  std::vector<Frame> frames_;
  std::vector<LeafBlockWriter> writers_;  // one per depth, reused
  std::unordered_set<FileKey, FileKeyHash> seen_;
  std::int64_t directories_ = 0;
  std::int64_t denied_ = 0;
  std::vector<ScanFailure> failures_;
  ScanNode root_;
};

}  // namespace

ScanTree read(const Source& source) { return Reader(source, kWindow).run(); }

ScanTree read(std::string_view text) {
  std::size_t at = 0;
  const Source source = [&text, &at](char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  };
  // A short text needs no full window (the window still grows for a long entry).
  return Reader(source, std::clamp<std::size_t>(text.size() + 1, 4096, kWindow)).run();
}

bool looksLikeExport(std::string_view start) noexcept {
  std::size_t i = 0;
  while (i < start.size() && isSpace(start[i])) ++i;
  if (i == start.size() || start[i] != '[') return false;
  ++i;
  while (i < start.size() && isSpace(start[i])) ++i;
  return i < start.size() && (start[i] == '-' || (start[i] >= '0' && start[i] <= '9'));
}

}  // namespace NcduExportReader

}  // namespace OstrelCore
