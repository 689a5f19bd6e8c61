/*
 * Wraps simdjson's DOM parser with typed accessors that turn each failure into a JSONDecodingError
 * carrying a key path. parse sizes the parser, parses, and after a syntax error reads the text
 * again with locateJSONError to report a byte offset and a reason. The accessors check an
 * element's type and report a mismatch through fail, which names the path that KeyPath::text
 * builds from the chain of parents.
 */
#include "JSONReading.h"

#include <algorithm>
#include <vector>

#include "JSONErrorLocator.h"

namespace OstrelCore::JSONReading {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

std::string_view describe(element_type type) {
  switch (type) {
    case element_type::ARRAY:
      return "an array";
    case element_type::OBJECT:
      return "an object";
    case element_type::INT64:
    case element_type::UINT64:
      return "an integer";
    case element_type::DOUBLE:
      return "a number with a fraction or an exponent";
    case element_type::STRING:
      return "a string";
    case element_type::BOOL:
      return "a boolean";
    case element_type::NULL_VALUE:
      return "null";
  }
  return "a value";
}

[[noreturn]] void wrongType(element value, const KeyPath& path, std::string_view expected) {
  std::string problem = "is ";
  problem += describe(value.type());
  problem += "; expected ";
  problem += expected;
  fail(path, problem);
}

}  // namespace

// Walks from this link up through parent, then builds the text from the root down. A link with an
// empty key adds only its index, and a negative index adds nothing: the links "a", index 2 and "b"
// give "a[2].b".
std::string KeyPath::text() const {
  std::vector<const KeyPath*> chain;
  for (const KeyPath* p = this; p != nullptr; p = p->parent) chain.push_back(p);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const KeyPath& p = **it;
    if (!p.key.empty()) {
      if (!out.empty()) out.push_back('.');
      out += p.key;
    }
    if (p.index >= 0) out += '[' + std::to_string(p.index) + ']';
  }
  return out;
}

void fail(const KeyPath& path, std::string_view problem) {
  std::string key = path.text();
  // With an empty path, the message begins "the document" and the error's key stays empty.
  std::string message = key.empty() ? "the document" : '"' + key + '"';
  message += ' ';
  message += problem;
  throw JSONDecodingError(std::move(key), std::move(message));
}

simdjson::dom::element parse(simdjson::dom::parser& parser, std::string_view json, std::size_t maxDepth) {
  element root;
  // A document nests at most one level per byte: a small one needs no room
  // for the deepest nesting accepted.
  simdjson::error_code error = parser.allocate(json.size(), std::min(maxDepth, json.size() + 1));
  // An empty view may have a null data(), so "" is passed in its place.
  if (!error) error = parser.parse(json.empty() ? "" : json.data(), json.size(), true).get(root);
  if (!error) return root;
  // These errors are about resources, not syntax, so the locator would find nothing to point at.
  if (error == simdjson::MEMALLOC || error == simdjson::CAPACITY) {
    throw JSONDecodingError("", std::string("cannot parse the document: ") + simdjson::error_message(error));
  }
  // The locator may accept text that simdjson refused; the fallback below then uses simdjson's own
  // message.
  if (auto problem = locateJSONError(json, maxDepth)) {
    const std::string where = "at byte " + std::to_string(problem->offset);
    // For a number out of range under a key, the message reads like "\"root.size\" holds a number
    // out of range at byte 17".
    if (problem->namesKey && !problem->key.empty()) {
      throw JSONDecodingError(
          problem->key, '"' + problem->key + "\" holds a " + problem->reason + " " + where, problem->offset);
    }
    throw JSONDecodingError(problem->namesKey ? problem->key : "",
                            "invalid JSON " + where + ": " + problem->reason, problem->offset);
  }
  throw JSONDecodingError("", std::string("invalid JSON: ") + simdjson::error_message(error));
}

simdjson::dom::object object(element value, const KeyPath& path) {
  simdjson::dom::object result;
  if (value.get(result)) wrongType(value, path, "an object");
  return result;
}

simdjson::dom::array array(element value, const KeyPath& path) {
  simdjson::dom::array result;
  if (value.get(result)) wrongType(value, path, "an array");
  return result;
}

std::string_view string(element value, const KeyPath& path) {
  std::string_view result;
  if (value.get(result)) wrongType(value, path, "a string");
  return result;
}

bool boolean(element value, const KeyPath& path) {
  bool result = false;
  if (value.get(result)) wrongType(value, path, "a boolean");
  return result;
}

std::int64_t int64(element value, const KeyPath& path) {
  const element_type type = value.type();
  if (type == element_type::INT64) return value.get_int64().value_unsafe();
  // simdjson gives UINT64 only for an integer above the int64 range, so this is reported as a
  // range problem and not as a wrong type.
  if (type == element_type::UINT64) fail(path, "is out of range for a signed 64-bit integer");
  wrongType(value, path, "an integer");
}

std::int32_t int32(element value, const KeyPath& path) {
  const std::int64_t wide = int64(value, path);
  // The type check is done by int64; this only narrows it, so 3000000000 passes there and fails
  // here.
  if (wide < INT32_MIN || wide > INT32_MAX) fail(path, "is out of range for a signed 32-bit integer");
  return static_cast<std::int32_t>(wide);
}

// Scans every member instead of stopping at the first match, so that a duplicate name is reported
// under a path that names it. It returns nothing when the name is absent.
std::optional<element> optionalMember(simdjson::dom::object object, std::string_view name,
                                      const KeyPath& path) {
  std::optional<element> value;
  for (const simdjson::dom::key_value_pair member : object) {
    if (member.key != name) continue;
    if (value) fail(KeyPath{&path, name}, "appears twice");
    value = member.value;
  }
  return value;
}

}  // namespace OstrelCore::JSONReading
