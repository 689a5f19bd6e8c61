/*
 * Turns a finished scan into the tool's output. textReport writes a header with the root, total
 * size, file count and seconds, then one line per top child with its size right-aligned. On a
 * terminal, names are escaped through TerminalText. jsonReport writes the same figures as pretty
 * JSON with its keys in a fixed order. progressDocument is the compact snapshot that
 * writeProgressFile puts in place of the progress file, never throwing.
 */
#include "ScanReport.h"

#include <unistd.h>

#include <cstdio>

#include "OstrelCore/ByteFormatting.h"
#include "OstrelCore/JSONWriter.h"
#include "OstrelCore/TerminalText.h"
#include "OutputFile.h"

namespace OstrelScan {

using OstrelCore::JSONWriter;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;

namespace {

constexpr std::size_t kSizeFieldWidth = 10;

// Code points in UTF-8 text: every byte that does not continue a sequence.
std::size_t characterCount(std::string_view text) {
  // A two-byte letter such as "Б" counts once, so the size column lines up by characters rather
  // than by bytes.
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

TextDestination destinationOf(int fd) noexcept {
  // Anything isatty does not confirm, including an error, counts as a file, and names then go out
  // unescaped.
  return ::isatty(fd) == 1 ? TextDestination::terminal : TextDestination::file;
}

std::string textReport(std::string_view rootPath, const ScanTree& tree, double elapsed, std::int64_t top,
                       TextDestination destination) {
  const auto shown = [destination](std::string_view name) {
    return destination == TextDestination::terminal ? OstrelCore::TerminalText::escape(name)
                                                    : std::string(name);
  };
  char seconds[64];
  // Two decimals: an elapsed time of 1.234 shows as "1.23".
  std::snprintf(seconds, sizeof seconds, "%.2f", elapsed);
  std::string out = "Ostrel: ";
  out += shown(rootPath);
  out += " — ";
  out += OstrelCore::ByteFormatting::human(tree.result.totalBytes);
  out += ", " + std::to_string(tree.result.stats.files) + " файлов, " + seconds + " с\n";

  for (const ScanNode& child : tree.root.topChildren(top)) {
    std::string size = OstrelCore::ByteFormatting::human(child.size());
    std::size_t width = characterCount(size);
    out += "  ";
    // A size of 6 characters gets 4 spaces. A size of 10 or more gets none and pushes the name to
    // the right.
    if (width < kSizeFieldWidth) out.append(kSizeFieldWidth - width, ' ');
    out += size;
    out += "  ";
    // On a terminal, the name's own bytes, escaped (the tree's name has
    // U+FFFD where the bytes are not UTF-8); its URL keeps them.
    out += destination == TextDestination::terminal ? shown(child.url().lastPathComponent())
                                                    : std::string(child.name());
    out += '\n';
  }
  return out;
}

std::string jsonReport(std::string_view rootPath, const ScanTree& tree, double elapsed, std::int64_t top) {
  JSONWriter writer(JSONWriter::Style::pretty);
  writer.beginObject();
  writer.key("bytes");
  writer.integer(tree.result.totalBytes);
  writer.key("children");
  writer.beginArray();
  for (const ScanNode& child : tree.root.topChildren(top)) {
    writer.beginObject();
    writer.key("bytes");
    writer.integer(child.size());
    writer.key("name");
    writer.string(child.name());
    writer.endObject();
  }
  writer.endArray();
  writer.key("elapsed");
  writer.number(elapsed);
  writer.key("files");
  writer.integer(tree.result.stats.files);
  writer.key("path");
  writer.string(rootPath);
  writer.endObject();
  // The JSON text ends without a newline, so one is added to finish the last output line.
  std::string out = writer.take();
  out.push_back('\n');
  return out;
}

std::string progressDocument(const OstrelCore::ScanProgress& progress) {
  JSONWriter writer;
  writer.beginObject();
  writer.key("files");
  writer.integer(progress.files);
  writer.key("bytes");
  writer.integer(progress.bytes);
  writer.endObject();
  return writer.take();
}

bool writeProgressFile(const std::string& file, const OstrelCore::ScanProgress& progress) noexcept {
  // The function is noexcept, so any exception while building the document must be caught here and
  // reported as failure.
  try {
    return OstrelCommon::replaceFile(file, progressDocument(progress));
  } catch (...) {
    // Out of memory while building the document: skip this report.
    return false;
  }
}

}  // namespace OstrelScan
