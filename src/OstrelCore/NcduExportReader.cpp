#include "OstrelCore/NcduExportReader.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "FileNames.h"
#include "LeafRecords.h"
#include "OstrelCore/Mutex.h"
#include "ScanNodeAccess.h"
#include "SharedFiles.h"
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
// Two threads share the work: a parser reads, frames and parses the text a
// window at a time into items (a folder's "[", an info object's values, a
// "]"), and hands them over in batches, at most two ahead, to the builder on
// the calling thread, which makes the tree. An error found by the parser ends
// its last batch, so the builder reports it after the items before it, with
// the path of the folder it stands in. Without a thread to be had, the same
// parser runs between the batches on the calling thread.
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

using detail::FolderDetails;
using detail::LeafBlockWriter;
using detail::ScanNodeAccess;
using simdjson::dom::element;

constexpr std::size_t kWindow = 256 * 1024;
constexpr std::int32_t kUnknownErrorNumber = 5;  // EIO: the format does not say why a folder was unreadable
constexpr std::size_t kBatchesInFlight = 2;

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
  while (at < text.size() && !isSpace(text[at]) && text[at] != ',' && text[at] != ']' && text[at] != '}')
    ++at;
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


// One step of the structure: a folder's "[", an info object, or a "]".
struct Item {
  enum class Kind : std::uint8_t { open, object, close };
  Kind kind = Kind::object;
  bool hasDev = false;
  bool hasIno = false;
  bool hlnkc = false;
  bool readError = false;
  bool notreg = false;
  Exclusion excluded = Exclusion::none;
  std::uint64_t offset = 0;  // in the text
  // Objects only; the name is nameLength bytes at nameStart in Batch::names.
  std::uint32_t nameStart = 0;
  std::uint32_t nameLength = 0;
  std::int64_t asize = 0;
  std::int64_t dsize = 0;
  std::int64_t mtime = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t nlink = 0;
};

// Why the text is refused, found while parsing; the builder adds the path.
struct Refusal {
  std::uint64_t offset;
  std::string problem;
  std::optional<std::string> name;  // of the entry, when known
};

// What the parser hands to the builder: the items of one window, then, at the
// end, a refusal, an exception, or the end of the text.
struct Batch {
  std::vector<Item> items;
  std::string names;
  std::optional<Refusal> refusal;
  std::exception_ptr error;
  bool last = false;
};

// Reads the text window by window and turns it into items: the framing, the
// UTF-8 repairs and simdjson's parse. Used by one thread at a time.
class Parser {
 public:
  Parser(const Source& source, std::size_t window)
      : source_(source), buffer_(1 + window + simdjson::SIMDJSON_PADDING), capacity_(window) {}

  /// Reads "[major, minor, metadata," (throws NcduImportError).
  void readHeader() {
    fill(1);
    for (;;) {
      try {
        if (const std::optional<std::size_t> body = frameHeader()) {
          pos_ = *body;
          expect_ = Expect::entry;
          return;
        }
      } catch (const Refusal& r) {
        throw NcduImportError(r.offset, "", r.problem);
      }
      if (!fill(1)) throw NcduImportError(offsetOf(end_), "", "the file ends before the export does");
    }
  }

  [[nodiscard]] bool fromGdu() const noexcept { return fromGdu_; }

  /// Fills `batch` with the next window's items. Throws Refusal, with the
  /// items before the refused place already in `batch`; whatever the source
  /// throws propagates.
  void next(Batch& batch) {
    frame();
    parseTokens(batch);
    if (framingError_) throw *framingError_;
    if (expect_ == Expect::nothing) {
      // Whitespace only may follow.
      for (;;) {
        for (; pos_ < end_; ++pos_) {
          if (!isSpace(buffer_[pos_])) throw Refusal{offsetOf(pos_), "unexpected text after the export", {}};
        }
        if (!fill(pos_)) break;
      }
      batch.last = true;
      return;
    }
    if (!fill(pos_)) throw Refusal{offsetOf(end_), "the file ends before the export does", {}};
  }

 private:
  enum class Expect { folderInfo, entry, separator, documentEnd, nothing };

  struct Token {
    Item::Kind kind;
    std::size_t start;  // in the window
    std::size_t end;    // objects only
  };

  // --- the window ------------------------------------------------------------

  [[nodiscard]] std::uint64_t offsetOf(std::size_t at) const { return base_ + (at - 1); }
  [[nodiscard]] std::string_view window() const { return {buffer_.data(), end_}; }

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
      if (capacity_ >= kMaxEntryBytes) throw Refusal{offsetOf(1), "an entry longer than 64 MiB", {}};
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

  // --- the header: [major, minor, {metadata}, --------------------------------

  // Finds and reads "[major, minor, metadata," and returns where the root's
  // "[" stands; no value when the window ends first.
  std::optional<std::size_t> frameHeader() {
    const std::string_view text = window();
    std::size_t at = skipSpace(text, 1);
    if (at >= end_) return std::nullopt;
    if (buffer_[at] != '[') throw Refusal{offsetOf(at), "not an export: expected '[' at the start", {}};
    const std::size_t start = at;
    std::size_t metadataEnd = 0;
    at = at + 1;
    for (int element = 0; element < 3; ++element) {
      at = skipSpace(text, at);
      const std::size_t next = skipValue(text, at);
      if (next == kNone) return std::nullopt;
      at = skipSpace(text, next);
      if (at >= end_) return std::nullopt;
      if (buffer_[at] != ',') {
        throw Refusal{offsetOf(at), "not an export: expected ',' after the version and metadata", {}};
      }
      metadataEnd = next;
      ++at;
    }
    at = skipSpace(text, at);
    if (at >= end_) return std::nullopt;
    if (buffer_[at] != '[') throw Refusal{offsetOf(at), "not an export: expected the root folder's '['", {}};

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
      throw Refusal{offset, "not an export: the version and metadata are not JSON", {}};
    }
    int index = 0;
    for (const element value : array) {
      if (index < 2) {
        std::uint64_t number = 0;
        if (value.get_uint64().get(number) || number > 10'000) {
          throw Refusal{offset, "not an export: the version is not a number from 0 to 10000", {}};
        }
        if (index == 0 && number != 1)
          throw Refusal{offset, "unsupported export version " + std::to_string(number), {}};
      } else {
        simdjson::dom::object metadata;
        if (value.get_object().get(metadata))
          throw Refusal{offset, "not an export: the metadata is not an object", {}};
        std::string_view name;
        if (!metadata["progname"].get_string().get(name)) fromGdu_ = name == "gdu";
      }
      ++index;
    }
  }

  // --- the body ----------------------------------------------------------------

  // Appends the tokens of the window from pos_ on, until an object runs past
  // its end, the export is complete, or the text is wrong (framingError_).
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
            tokens_.push_back(Token{Item::Kind::open, pos_, pos_ + 1});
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
            tokens_.push_back(Token{Item::Kind::close, pos_, pos_ + 1});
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

  // Ends framing at pos_ with a refusal, raised once the tokens before it have
  // been parsed, so that the builder knows the folder it is in.
  void stop(std::string problem) { framingError_ = Refusal{offsetOf(pos_), std::move(problem), {}}; }

  // An object from pos_: a token, and pos_ after it. False when it runs past the window.
  bool frameObject() {
    const std::size_t after = matchBrackets(window(), pos_);
    if (after == kNone) return false;
    tokens_.push_back(Token{Item::Kind::object, pos_, after});
    pos_ = after;
    return true;
  }

  // Parses the objects among tokens_ and appends every token as an item.
  void parseTokens(Batch& batch) {
    std::size_t first = 0;
    std::size_t last = 0;
    bool any = false;
    for (const Token& t : tokens_) {
      if (t.kind == Item::Kind::object) {
        if (!any) first = t.start;
        last = t.end;
        any = true;
      }
    }
    if (!any) {
      for (const Token& t : tokens_) batch.items.push_back(Item{.kind = t.kind, .offset = offsetOf(t.start)});
      tokens_.clear();
      return;
    }

    // The objects become the array "[{...}, {...}]": brackets between them blanked.
    for (const Token& t : tokens_) {
      if (t.kind != Item::Kind::object && t.start > first && t.start < last) buffer_[t.start] = ' ';
    }
    repaired_.clear();
    if (!simdjson::validate_utf8(buffer_.data() + first, last - first)) repairUTF8();
    buffer_[first - 1] = '[';
    buffer_[last] = ']';

    simdjson::dom::array array;
    const std::size_t length = last - first + 2;
    if (parser_.parse(buffer_.data() + first - 1, length, /*realloc_if_needed=*/false)
            .get_array()
            .get(array)) {
      parseOneByOne(batch);
    }
    auto value = array.begin();
    for (const Token& t : tokens_) {
      Item item{.kind = t.kind, .offset = offsetOf(t.start)};
      if (t.kind == Item::Kind::object) {
        readInfo(*value, t, item, batch.names);
        ++value;
      }
      batch.items.push_back(item);
    }
    tokens_.clear();
  }

  // simdjson refused the window: goes through it again one object at a time,
  // so that the refused object is the last item and its place is known.
  [[noreturn]] void parseOneByOne(Batch& batch) {
    for (const Token& t : tokens_) {
      Item item{.kind = t.kind, .offset = offsetOf(t.start)};
      if (t.kind == Item::Kind::object) {
        const simdjson::padded_string copy(std::string_view(buffer_.data() + t.start, t.end - t.start));
        element value;
        const simdjson::error_code error = slowParser_.parse(copy).get(value);
        if (error == simdjson::NUMBER_ERROR) {
          throw Refusal{offsetOf(t.start), "a number that is malformed or out of range", {}};
        }
        if (error)
          throw Refusal{
              offsetOf(t.start), std::string("not valid JSON: ") + simdjson::error_message(error), {}};
        readInfo(value, t, item, batch.names);
      }
      batch.items.push_back(item);
    }
    throw Refusal{offsetOf(tokens_.front().start), "not valid JSON", {}};
  }

  // --- names that are not UTF-8 ------------------------------------------------

  struct Repaired {
    std::size_t start;     // of the object in the window
    std::string original;  // its bytes as the file holds them
  };

  void repairUTF8() {
    for (const Token& t : tokens_) {
      if (t.kind != Item::Kind::object) continue;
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

  // The raw bytes of the name of the object `t`, when it was repaired and its
  // name held ill-formed bytes; no value otherwise.
  std::optional<std::string> rawName(const Token& t) {
    const auto it = std::find_if(repaired_.begin(), repaired_.end(),
                                 [&t](const Repaired& r) { return r.start == t.start; });
    if (it == repaired_.end()) return std::nullopt;
    const std::optional<std::string_view> raw = nameMember(it->original);
    if (!raw || simdjson::validate_utf8(*raw)) return std::nullopt;
    std::string name;
    std::size_t segment = 0;
    const auto unescape = [&](std::size_t from, std::size_t to) {
      if (to == from) return;
      std::string_view text;
      if (!unescapeString(raw->substr(from, to - from), text)) {
        throw Refusal{offsetOf(t.start), "\"name\" is not a valid JSON string", {}};
      }
      name.append(text);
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
      name.append(raw->substr(i, static_cast<std::size_t>(-length)));
      i += static_cast<std::size_t>(-length);
      segment = i;
    }
    unescape(segment, raw->size());
    return name;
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
    // Built by appending: GCC 12 misreads "\"" + ... as an overlapping copy.
    std::string text;
    text.reserve(inside.size() + 2);
    text.push_back('"');
    text.append(inside);
    text.push_back('"');
    const simdjson::padded_string quoted(text);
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
    // By length first: one comparison for each key of an entry.
    switch (key.size()) {
      case 3:
        return key == "dev" ? kDev : key == "ino" ? kIno : KnownKey{};
      case 4:
        return key == "name" ? kName : KnownKey{};
      case 5:
        if (key[0] == 'a') return key == "asize" ? kAsize : KnownKey{};
        if (key[0] == 'd') return key == "dsize" ? kDsize : KnownKey{};
        if (key[0] == 'm') return key == "mtime" ? kMtime : KnownKey{};
        if (key[0] == 'n') return key == "nlink" ? kNlink : KnownKey{};
        return key == "hlnkc" ? kHlnkc : KnownKey{};
      case 6:
        return key == "notreg" ? kNotreg : KnownKey{};
      case 8:
        return key == "excluded" ? kExcluded : KnownKey{};
      case 10:
        return key == "read_error" ? kReadError : KnownKey{};
      default:
        return KnownKey{};
    }
  }

  [[noreturn]] void refuse(const Token& t, std::optional<std::string_view> name, std::string problem) const {
    throw Refusal{offsetOf(t.start), std::move(problem),
                  name ? std::optional<std::string>(std::string(*name)) : std::nullopt};
  }

  [[noreturn]] void refuseValue(const Token& t, std::optional<std::string_view> name, std::string_view key,
                                element value, std::string_view expected) const {
    std::string problem = "\"" + std::string(key) + "\" ";
    double number = 0;
    if (!value.get_double().get(number) && value.is_double() && std::fabs(number) >= 9.2e18) {
      problem += "is out of range";
    } else {
      problem += "must be ";
      problem += expected;
    }
    refuse(t, name, std::move(problem));
  }

  // Reads the object `value` into `item`, its name appended to `names`.
  void readInfo(element value, const Token& t, Item& item, std::string& names) {
    simdjson::dom::object object;
    if (value.get_object().get(object)) refuse(t, std::nullopt, "an entry is not an object");
    unsigned seen = 0;
    std::optional<std::string_view> name;
    for (const simdjson::dom::key_value_pair member : object) {
      const std::string_view key = member.key;
      const KnownKey known = keyOf(key);
      if (known == KnownKey{}) continue;
      if ((seen & known) != 0) refuse(t, name, "\"" + std::string(key) + "\" appears twice");
      seen |= known;
      const element v = member.value;
      switch (known) {
        case kName: {
          std::string_view text;
          if (v.get_string().get(text)) refuseValue(t, name, key, v, "a string");
          name = text;
          break;
        }
        case kAsize:
        case kDsize: {
          std::int64_t size = 0;
          if (v.get_int64().get(size)) refuseValue(t, name, key, v, "an integer");
          if (size < 0) refuse(t, name, "\"" + std::string(key) + "\" must not be negative");
          (known == kAsize ? item.asize : item.dsize) = size;
          break;
        }
        case kMtime:
          if (v.get_int64().get(item.mtime)) refuseValue(t, name, key, v, "an integer");
          break;
        case kDev:
          if (v.get_uint64().get(item.dev)) refuseValue(t, name, key, v, "a non-negative integer");
          item.hasDev = true;
          break;
        case kIno:
          if (v.get_uint64().get(item.ino)) refuseValue(t, name, key, v, "a non-negative integer");
          item.hasIno = true;
          break;
        case kNlink:
          if (v.get_uint64().get(item.nlink)) refuseValue(t, name, key, v, "a non-negative integer");
          break;
        case kHlnkc:
          if (v.get_bool().get(item.hlnkc)) refuseValue(t, name, key, v, "true or false");
          break;
        case kReadError:
          if (v.get_bool().get(item.readError)) refuseValue(t, name, key, v, "true or false");
          break;
        case kNotreg:
          if (v.get_bool().get(item.notreg)) refuseValue(t, name, key, v, "true or false");
          break;
        case kExcluded: {
          std::string_view reason;
          if (v.get_string().get(reason)) refuseValue(t, name, key, v, "a string");
          item.excluded = reason == "otherfs" || reason == "othfs" ? Exclusion::otherFileSystem
                          : reason == "kernfs"                     ? Exclusion::pseudoFileSystem
                          : reason == "pattern"                    ? Exclusion::pattern
                                                                   : Exclusion::other;
          break;
        }
      }
    }
    if (!name) refuse(t, std::nullopt, "an entry without \"name\"");
    const std::optional<std::string> raw = repaired_.empty() ? std::nullopt : rawName(t);
    const std::string_view bytes = raw ? std::string_view(*raw) : *name;
    item.nameStart = static_cast<std::uint32_t>(names.size());
    item.nameLength = static_cast<std::uint32_t>(bytes.size());
    names.append(bytes);
  }

  const Source& source_;
  std::vector<char> buffer_;  // [0] reserved for the "[" before the first object
  std::size_t capacity_;
  std::size_t end_ = 1;     // end of the text in the window
  std::size_t pos_ = 1;     // where framing goes on
  std::uint64_t base_ = 0;  // offset in the text of buffer_[1]
  bool atEnd_ = false;

  Expect expect_ = Expect::entry;
  std::optional<Refusal> framingError_;
  std::size_t depth_ = 0;
  std::vector<Token> tokens_;
  std::vector<Repaired> repaired_;
  simdjson::dom::parser parser_;
  simdjson::dom::parser pieceParser_;  // strings of rebuilt names
  simdjson::dom::parser slowParser_;   // single objects, when a window is refused
  bool fromGdu_ = false;
};

// A folder being read.
struct Frame {
  std::string rawName;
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

// Builds the tree from the items, in order. Used by one thread.
class Builder {
 public:
  explicit Builder(bool fromGdu) : fromGdu_(fromGdu) {}

  /// Applies the items of `batch`, then what ends it. Returns whether it was the last.
  bool apply(Batch& batch) {
    for (const Item& item : batch.items) {
      apply(item, std::string_view(batch.names).substr(item.nameStart, item.nameLength));
    }
    if (batch.refusal) {
      const Refusal& r = *batch.refusal;
      throw NcduImportError(r.offset, r.name && !r.name->empty() ? pathOf(*r.name) : pathOf(), r.problem);
    }
    if (batch.error) std::rethrow_exception(batch.error);
    return batch.last;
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

 private:
  // The path of the innermost open folder, with `name` appended when given.
  [[nodiscard]] std::string pathOf(std::optional<std::string_view> name = std::nullopt) const {
    std::string path;
    for (const Frame& f : frames_) {
      if (!path.empty() && path.back() != '/') path.push_back('/');
      path += f.rawName;
    }
    if (name) {
      // The root's name is a path of its own.
      if (path.empty() ? !name->starts_with('/') : path.back() != '/') path.push_back('/');
      path.append(FileNames::shown(*name));
    }
    return path;
  }

  [[noreturn]] void fail(const Item& item, std::string_view name, const std::string& problem) const {
    throw NcduImportError(item.offset, name.empty() ? pathOf() : pathOf(name), problem);
  }

  void checkName(const Item& item, std::string_view name) const {
    switch (FileNames::problemWith(name)) {
      case FileNames::NameProblem::none:
        return;
      case FileNames::NameProblem::empty:
        fail(item, name, "an empty \"name\"");
      case FileNames::NameProblem::notAName:
        fail(item, name, "\"name\" is not a file name");
      case FileNames::NameProblem::tooLong:
        fail(item, name,
             "\"name\" is " + std::to_string(FileNames::bytesOnDisk(name)) +
                 " bytes long; a name is at most " + std::to_string(FileNames::kMaxNameBytes));
    }
  }

  // The name of an entry of the innermost open folder, kept until the folder
  // closes to find names given twice: a hash, where the entry stands, and
  // which leaf or subfolder it is.
  void remember(const Item& item, std::string_view name, bool folder, std::size_t index) {
    // Writers put U+FFFD for bytes that are not UTF-8, so names that differ
    // only there come out alike: they stay separate entries.
    if (name.find(UTF8::kReplacementCharacter) != std::string_view::npos) return;
    seen_[frames_.size() - 1].push_back(SeenName{.hash = std::hash<std::string_view>()(name),
                                                 .offset = item.offset,
                                                 .index = index,
                                                 .folder = folder});
  }

  // Refuses a name that two entries of the innermost open folder share, at
  // the later one; its leaves are in the block `leaves`. A real folder never
  // holds one name twice, and a scan that did could not be compared by name.
  void checkNamesOnce(const unsigned char* leaves, std::span<const ScanNode> children) {
    std::vector<SeenName>& seen = seen_[frames_.size() - 1];
    if (seen.size() < 2) return;
    std::sort(seen.begin(), seen.end(), [](const SeenName& a, const SeenName& b) {
      return a.hash != b.hash ? a.hash < b.hash : a.offset < b.offset;
    });
    std::vector<std::string_view> leafNames;  // decoded at the first equal hashes, which are rare
    const auto nameOf = [&](const SeenName& n) -> std::string_view {
      if (n.folder) return ScanNodeAccess::rawName(children[n.index]);
      if (leafNames.empty()) {
        for (const ScanLeaf& leaf : LeafRange(leaves)) leafNames.push_back(leaf.rawName);
      }
      return leafNames[n.index];
    };
    std::size_t group = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
      if (seen[i].hash != seen[group].hash) {
        group = i;
        continue;
      }
      const std::string_view name = nameOf(seen[i]);
      for (std::size_t j = group; j < i; ++j) {
        if (nameOf(seen[j]) == name) {
          throw NcduImportError(seen[i].offset, pathOf(name),
                                "another entry of its folder has the same \"name\"");
        }
      }
    }
  }

  void apply(const Item& item, std::string_view name) {
    switch (item.kind) {
      case Item::Kind::open:
        nextIsFolder_ = true;
        return;
      case Item::Kind::close:
        closeFolder();
        return;
      case Item::Kind::object:
        break;
    }
    if (nextIsFolder_) {
      nextIsFolder_ = false;
      openFolder(item, name);
    } else {
      addLeaf(item, name);
    }
  }

  void openFolder(const Item& item, std::string_view name) {
    if (frames_.empty()) {
      if (name.empty()) fail(item, name, "an empty \"name\"");
      if (name.find('\0') != std::string_view::npos) fail(item, name, "\"name\" is not a path");
      rootPath_ = std::string(name);
      if (rootPath_.front() != '/') rootPath_.insert(rootPath_.begin(), '/');
      if (const std::string problem = FileNames::problemWithRoot(rootPath_); !problem.empty()) {
        fail(item, name, "\"name\" " + problem);
      }
    } else {
      checkName(item, name);
      remember(item, name, true, frames_.back().children.size());
      Frame& parent = frames_.back();
      if (!parent.url) {
        parent.url = frames_.size() == 1
                         ? detail::Location::whole(FileURL::directory(rootPath_).absoluteString())
                         : detail::Location::child(frames_[frames_.size() - 2].url, parent.rawName);
      }
    }
    const std::uint64_t inherited = frames_.empty() ? 0 : frames_.back().device;
    const std::uint32_t index =
        frames_.empty() ? 0 : static_cast<std::uint32_t>(frames_.back().children.size());
    Frame& f = frames_.emplace_back();
    f.rawName = frames_.size() == 1 ? rootPath_ : std::string(name);
    f.device = item.hasDev ? item.dev : inherited;
    f.givenSize = item.dsize;
    f.givenApparent = item.asize;
    f.modificationTime = item.mtime;
    f.unreadable = item.readError;
    f.listingIndex = index;
    if (writers_.size() < frames_.size()) writers_.resize(frames_.size());
    if (seen_.size() < frames_.size()) seen_.resize(frames_.size());
    seen_[frames_.size() - 1].clear();
    ++directories_;
    if (item.readError) {
      ++denied_;
      failures_.push_back(ScanFailure{pathOf(), kUnknownErrorNumber});
    }
  }

  void addLeaf(const Item& item, std::string_view name) {
    checkName(item, name);
    remember(item, name, false, writers_[frames_.size() - 1].count());
    Frame& f = frames_.back();
    ScanLeaf leaf{.rawName = name,
                  .kind = item.excluded != Exclusion::none ? LeafKind::excluded
                          : item.notreg                    ? LeafKind::notRegular
                                                           : LeafKind::file,
                  .exclusion = item.excluded,
                  .unreadable = item.readError,
                  .allocatedSize = item.dsize,
                  .apparentSize = item.asize,
                  .modificationTime = item.mtime};
    if (leaf.kind != LeafKind::excluded && item.hasIno && (item.hlnkc || item.nlink > 1)) {
      leaf.shared = true;
      leaf.deviceID = item.hasDev ? item.dev : f.device;
      leaf.fileID = item.ino;
      leaf.linkCount = item.nlink;
      // Such a file counts in every folder that links it, settled once the
      // tree is built; gdu marks only the places it did not count.
      leaf.counted = !fromGdu_;
    }
    if (leaf.kind != LeafKind::excluded && leaf.counted && !leaf.shared) {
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
                          .everyInode = true,
                          .leaves = writer.finish()};
    checkNamesOnce(details.leaves.get(), f.children);
    if (frames_.size() == 1) {
      const FileURL url = FileURL::directory(rootPath_);
      root_ = ScanNode(url, url.lastPathComponent(), true, size, f.files, std::move(f.children));
      ScanNodeAccess::setDetails(root_, std::move(details));
      (void)detail::settleNewTree(root_);
      const std::span<ScanNode> children = ScanNodeAccess::mutableChildren(root_);
      std::stable_sort(children.begin(), children.end(),
                       [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
      frames_.pop_back();
      return;
    }
    Frame& parent = frames_[frames_.size() - 2];
    ScanNode node =
        ScanNodeAccess::scannedDirectory(parent.url, f.rawName, size, f.files, std::move(f.children));
    ScanNodeAccess::setDetails(node, std::move(details));
    parent.bytes = saturatingAdd(parent.bytes, size);
    parent.files += f.files;
    parent.apparent = saturatingAdd(parent.apparent, apparent);
    parent.items += f.items + 1;
    parent.children.push_back(std::move(node));
    frames_.pop_back();
  }

  const bool fromGdu_;
  bool nextIsFolder_ = false;
  std::string rootPath_;
  std::vector<Frame> frames_;
  std::vector<LeafBlockWriter> writers_;  // one per depth, reused
  struct SeenName {
    std::uint64_t hash;
    std::uint64_t offset;
    std::size_t index;  // among the folder's leaves, or its subfolders
    bool folder;
  };
  std::vector<std::vector<SeenName>> seen_;  // one per depth, reused
  std::int64_t directories_ = 0;
  std::int64_t denied_ = 0;
  std::vector<ScanFailure> failures_;
  ScanNode root_;
};

// Fills one batch, catching what ends the text into it.
void produce(Parser& parser, Batch& batch) {
  try {
    parser.next(batch);
  } catch (const Refusal& r) {
    batch.refusal = r;
  } catch (...) {
    batch.error = std::current_exception();
  }
}

[[nodiscard]] bool ends(const Batch& batch) { return batch.last || batch.refusal || batch.error; }

// Runs the parser on a thread of its own, a few batches ahead of the builder.
// The builder's thread takes the batches in order; if it stops early (an
// error), the destructor stops the parser and joins it.
class Pipeline {
 public:
  explicit Pipeline(Parser& parser) : thread_([this, &parser] { run(parser); }) {}
  ~Pipeline() {
    {
      MutexLock lock(mutex_);
      stopped_ = true;
    }
    changed_.notifyAll();
    thread_.join();
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  Batch take() {
    Batch batch;
    {
      MutexLock lock(mutex_);
      while (ready_.empty()) changed_.wait(mutex_);
      batch = std::move(ready_.front());
      ready_.pop_front();
    }
    changed_.notifyAll();
    return batch;
  }

 private:
  void run(Parser& parser) {
    for (;;) {
      Batch batch;
      produce(parser, batch);
      const bool end = ends(batch);
      {
        MutexLock lock(mutex_);
        while (!stopped_ && ready_.size() >= kBatchesInFlight) changed_.wait(mutex_);
        if (stopped_) return;
        ready_.push_back(std::move(batch));
      }
      changed_.notifyAll();
      if (end) return;
    }
  }

  Mutex mutex_;
  CondVar changed_;
  std::deque<Batch> ready_ OSTREL_GUARDED_BY(mutex_);
  bool stopped_ OSTREL_GUARDED_BY(mutex_) = false;
  std::thread thread_;  // last: starts once the rest is made
};

ScanTree readWith(const Source& source, std::size_t window, bool parallel) {
  Parser parser(source, window);
  parser.readHeader();
  Builder builder(parser.fromGdu());
  std::optional<Pipeline> pipeline;
  try {
    if (parallel) pipeline.emplace(parser);
  } catch (const std::system_error&) {
    // No thread to be had: the parser runs on this one, between the batches.
  }
  for (;;) {
    Batch batch;
    if (pipeline) {
      batch = pipeline->take();
    } else {
      produce(parser, batch);
    }
    if (builder.apply(batch)) break;
  }
  pipeline.reset();
  return builder.finish();
}

}  // namespace

ScanTree read(const Source& source) { return readWith(source, kWindow, true); }

ScanTree read(std::string_view text) {
  std::size_t at = 0;
  const Source source = [&text, &at](char* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  };
  // A short text needs no full window (the window still grows for a long
  // entry), and what fits in one window gains nothing from a second thread.
  return readWith(source, std::clamp<std::size_t>(text.size() + 1, 4096, kWindow), text.size() >= kWindow);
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
