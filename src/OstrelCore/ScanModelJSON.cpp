/*
 * Converts ScanStats, ScanFailure and ScanResult to and from compact JSON. The writers send keys
 * to a JSONWriter in a fixed order. The readers look up each required key by name through
 * JSONReading, convert it, and extend the KeyPath at every level, so a thrown error names the
 * exact key, such as "failures[1].errno". The encodeJSON and decode* functions wrap a single
 * record as a whole document. A failure whose absolute path is not well-formed UTF-8 also writes a
 * "url" member, and reading prefers that member so the original bytes come back.
 */
#include "ScanModelJSON.h"

#include <array>
#include <optional>
#include <string>

#include "OstrelCore/FileURL.h"
#include "OstrelCore/JSONWriter.h"
#include "OstrelCore/ScanModel.h"
#include "UTF8.h"

namespace OstrelCore {

namespace {

// Keys follow ScanStats field order; the tests compare this output byte for byte, so reordering
// these calls changes the format.
void write(JSONWriter& w, const ScanStats& stats) {
  w.beginObject();
  w.key("files");
  w.integer(stats.files);
  w.key("directories");
  w.integer(stats.directories);
  w.key("bytes");
  w.integer(stats.bytes);
  w.key("denied");
  w.integer(stats.denied);
  w.endObject();
}

void write(JSONWriter& w, const ScanFailure& failure) {
  w.beginObject();
  w.key("path");
  w.string(failure.path);
  w.key("errno");
  w.integer(failure.errorNumber);
  // A JSON string holds UTF-8 only, so "path" has U+FFFD for ill-formed
  // bytes; the folder's URL keeps them, as a node's URL does.
  if (failure.path.starts_with('/') && !isWellFormedUTF8(failure.path)) {
    w.key("url");
    w.string(FileURL::directory(failure.path).absoluteString());
  }
  w.endObject();
}

using JSONReading::KeyPath;
using simdjson::dom::element;

// members() returns the values in kKeys order, so m[i] always belongs to kKeys[i]. Other keys are
// ignored, and a missing or repeated key throws naming it.
ScanStats readStats(element value, const KeyPath& path) {
  static constexpr std::array<std::string_view, 4> kKeys{"files", "directories", "bytes", "denied"};
  const auto m = JSONReading::members(JSONReading::object(value, path), kKeys, path);
  return ScanStats{.files = JSONReading::int64(m[0], KeyPath{&path, kKeys[0]}),
                   .directories = JSONReading::int64(m[1], KeyPath{&path, kKeys[1]}),
                   .bytes = JSONReading::int64(m[2], KeyPath{&path, kKeys[2]}),
                   .denied = JSONReading::int64(m[3], KeyPath{&path, kKeys[3]})};
}

ScanFailure readFailure(element value, const KeyPath& path) {
  static constexpr std::array<std::string_view, 2> kKeys{"path", "errno"};
  // The object is kept in a variable because the optional "url" is looked up after the required
  // members.
  const simdjson::dom::object object = JSONReading::object(value, path);
  const auto m = JSONReading::members(object, kKeys, path);
  ScanFailure failure{.path = std::string(JSONReading::string(m[0], KeyPath{&path, kKeys[0]})),
                      .errorNumber = JSONReading::int32(m[1], KeyPath{&path, kKeys[1]})};
  // The folder's raw bytes, when "path" could not hold them.
  if (const auto url = JSONReading::optionalMember(object, "url", path)) {
    const KeyPath urlPath{&path, "url"};
    const std::optional<FileURL> parsed = FileURL::parse(JSONReading::string(*url, urlPath));
    // A non-string, unparsable or non-file URL throws with the key "url".
    if (!parsed) JSONReading::fail(urlPath, "is not a valid file URL");
    std::string raw = parsed->path();
    // Compares the URL's path, made lossy, with "path". A URL naming a different folder is refused
    // rather than silently replacing "path".
    if (lossyUTF8(raw) != failure.path) JSONReading::fail(urlPath, "names another folder than \"path\"");
    failure.path = std::move(raw);
  }
  return failure;
}

template <typename Record, typename Read>
Record decode(std::string_view json, Read read) {
  simdjson::dom::parser parser;
  // The root KeyPath is empty, so a root that is not an object, or a parse error, reports the key
  // "".
  const element root = JSONReading::parse(parser, json, kMaxJSONDepth);
  return read(root, KeyPath{});
}

}  // namespace

void writeScanResult(JSONWriter& w, const ScanResult& result, const std::function<void()>& afterFailure) {
  w.beginObject();
  w.key("totalBytes");
  w.integer(result.totalBytes);
  w.key("stats");
  write(w, result.stats);
  w.key("failures");
  w.beginArray();
  for (const ScanFailure& failure : result.failures) {
    write(w, failure);
    // Runs once after each failure object, before the array closes. It never runs when there are
    // no failures or when the function is empty.
    if (afterFailure) afterFailure();
  }
  w.endArray();
  w.endObject();
}

ScanResult readScanResult(element value, const KeyPath& path) {
  static constexpr std::array<std::string_view, 3> kKeys{"totalBytes", "stats", "failures"};
  const auto m = JSONReading::members(JSONReading::object(value, path), kKeys, path);
  ScanResult result{.totalBytes = JSONReading::int64(m[0], KeyPath{&path, kKeys[0]}),
                    .stats = readStats(m[1], KeyPath{&path, kKeys[1]}),
                    .failures = {}};
  const simdjson::dom::array failures = JSONReading::array(m[2], KeyPath{&path, kKeys[2]});
  result.failures.reserve(failures.size());
  // Counts array positions for the KeyPath, so a bad second entry reports "failures[1]…".
  std::int64_t index = 0;
  for (const element failure : failures) {
    result.failures.push_back(readFailure(failure, KeyPath{&path, kKeys[2], index++}));
  }
  return result;
}

// Each overload uses a fresh writer and returns the whole text it produced.
std::string encodeJSON(const ScanStats& stats) {
  JSONWriter w;
  write(w, stats);
  return w.take();
}

std::string encodeJSON(const ScanFailure& failure) {
  JSONWriter w;
  write(w, failure);
  return w.take();
}

std::string encodeJSON(const ScanResult& result) {
  JSONWriter w;
  writeScanResult(w, result);
  return w.take();
}

// decode parses with a local parser and runs the reader before that parser goes out of scope,
// because simdjson elements point into it.
ScanStats decodeScanStats(std::string_view json) { return decode<ScanStats>(json, readStats); }

ScanFailure decodeScanFailure(std::string_view json) { return decode<ScanFailure>(json, readFailure); }

ScanResult decodeScanResult(std::string_view json) { return decode<ScanResult>(json, readScanResult); }

}  // namespace OstrelCore
