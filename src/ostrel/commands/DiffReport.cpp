/*
 * Turns a ScanDifference and its two DiffSides into the report of the diff command, either as text
 * for a terminal or as a pretty-printed JSON document. diffText puts a heading above a table of
 * changes. The heading holds the roots, the size and file totals and where each side came from,
 * and the table's size columns widen to fit the widest cell. diffJSON writes one object per side,
 * the totals, and one object per listed change with sizes as plain byte counts. Both walk the
 * changes in the order the difference holds them and list no others. Paths are escaped for the
 * terminal in the text but written as they are in the JSON.
 */
#include "DiffReport.h"

#include <algorithm>
#include <array>
#include <vector>

#include "OstrelCore/JSONWriter.h"
#include "OstrelCore/TerminalText.h"
#include "ReportText.h"

namespace Ostrel {

using OstrelCore::SizeText::formatFiles;
using OstrelCore::SizeText::formatSize;
using OstrelCore::SizeText::SizeStyle;
using OstrelCore::TerminalText::escape;

namespace {

// A history entry takes precedence: it reads as "scan <id>, <local start time>". A saved scan
// shows the file as the user gave it, and anything else is "scanned now".
std::string describe(const DiffSide& side) {
  if (side.entry)
    return "scan " + std::to_string(side.entry->id) + ", " + localTime(side.entry->circumstances.startTime);
  if (side.source == "saved") return "saved scan " + side.given;
  return "scanned now";
}

std::string signedSize(std::int64_t change, SizeStyle style, bool plain) {
  // The magnitude is taken in unsigned arithmetic so that negating a negative change involves no
  // signed overflow.
  const std::uint64_t magnitude =
      change < 0 ? 0 - static_cast<std::uint64_t>(change) : static_cast<std::uint64_t>(change);
  std::string text = formatSize(static_cast<std::int64_t>(magnitude), style, plain);
  const std::size_t first = text.find_first_not_of(' ');
  const char sign = change < 0 ? '-' : '+';
  // The sign takes the place of the last padding space, so a cell such as "  1.5 MiB" becomes "
  // +1.5 MiB" at the same width. Text with no leading space, or only spaces, gets the sign in
  // front instead and grows by one.
  if (first == std::string::npos || first == 0) return std::string(1, sign) + text;
  text[first - 1] = sign;
  return text;
}

std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

// A size out of its column: "0.0   B" keeps its unit aligned in a table, but
// reads as "0.0 B" in a sentence.
std::string inText(const std::string& text) {
  std::string out;
  for (const char c : trimmed(text)) {
    // After the leading spaces are trimmed, each run of spaces shrinks to a single space, so "0.0
    // B" becomes "0.0 B".
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

// "id" and "started" appear only for a history entry and "file" only for a saved scan. The size
// and file counts are the totals passed in, not values read from the side.
void sideJSON(OstrelCore::JSONWriter& w, const DiffSide& side, std::int64_t size, std::int64_t files) {
  w.beginObject();
  w.key("source");
  w.string(side.source);
  if (side.entry) {
    w.key("id");
    w.integer(side.entry->id);
    w.key("started");
    w.integer(side.entry->circumstances.startTime);
  }
  if (side.source == "saved") {
    w.key("file");
    w.string(side.given);
  }
  w.key("root");
  w.string(side.root);
  w.key("size");
  w.integer(size);
  w.key("files");
  w.integer(files);
  w.endObject();
}

// The roots, their totals and where each side came from.
std::string heading(const DiffSide& old, const DiffSide& now, const OstrelCore::ScanDifference& d,
                    SizeStyle style, bool plain) {
  // A single root is shown when both sides scanned the same folder; otherwise it reads "old ->
  // new".
  const std::string root =
      old.root == now.root ? escape(now.root) : escape(old.root) + " -> " + escape(now.root);
  std::string out = root + ": " + inText(formatSize(d.before, style, plain)) + " -> " +
                    inText(formatSize(d.after, style, plain)) + " (" +
                    inText(signedSize(d.after - d.before, style, plain)) + "), " +
                    formatFiles(d.filesBefore, style) + " -> " + formatFiles(d.filesAfter, style) + "\n";
  out += "  old: " + escape(describe(old)) + "\n";
  out += "  new: " + escape(describe(now)) + "\n";
  // When filesCompared is false, only folders were compared, and the heading says so.
  if (!d.filesCompared) out += "  (folders only: a side holds no files)\n";
  return out;
}

// The changes, one a row, the size columns as wide as their widest cell.
std::string changeTable(const OstrelCore::ScanDifference& d, SizeStyle style, bool plain) {
  std::vector<std::array<std::string, 3>> rows;
  // The width starts at 6, the length of "before" and "change", so a heading never overflows its
  // column. Cells are measured in terminal columns with TerminalText::width, not in bytes.
  std::size_t width = 6;
  for (const OstrelCore::SizeChange& c : d.changes) {
    // "-" stands for the side on which the entry does not exist.
    rows.push_back({c.before ? formatSize(*c.before, style, plain) : "-",
                    c.after ? formatSize(*c.after, style, plain) : "-", signedSize(c.change, style, plain)});
    for (const std::string& cell : rows.back())
      width = std::max(width, static_cast<std::size_t>(OstrelCore::TerminalText::width(cell)));
  }
  std::string out = padLeft("before", width) + "  " + padLeft("after", width) + "  " +
                    padLeft("change", width) + "  path\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OstrelCore::SizeChange& c = d.changes[i];
    out += padLeft(rows[i][0], width) + "  " + padLeft(rows[i][1], width) + "  " +
           padLeft(rows[i][2], width) + "  " + escape(c.path) + (c.isFolder ? "/" : "") +
           (c.isNew()       ? "  [new]"
            : c.isRemoved() ? "  [removed]"
                            : "") +
           "\n";
  }
  // changedEntries counts every changed entry, while changes holds only the listed ones. For
  // example, 40 changed and 10 listed prints "(30 smaller changes left out; --top 0 lists all)".
  if (d.changedEntries > d.changes.size()) {
    out += "(" + std::to_string(d.changedEntries - d.changes.size()) +
           " smaller changes left out; --top 0 lists all)\n";
  }
  return out;
}

}  // namespace

std::string diffText(const DiffSide& old, const DiffSide& now, const OstrelCore::ScanDifference& difference,
                     SizeStyle style, bool plainBytes) {
  const std::string top = heading(old, now, difference, style, plainBytes);
  // With nothing listed, the heading is followed by "no changes" and there is no table.
  if (difference.changes.empty()) return top + "\nno changes\n";
  return top + "\n" + changeTable(difference, style, plainBytes);
}

std::string diffJSON(const DiffSide& old, const DiffSide& now, const OstrelCore::ScanDifference& d,
                     bool apparent) {
  OstrelCore::JSONWriter w(OstrelCore::JSONWriter::Style::pretty);
  w.beginObject();
  w.key("old");
  sideJSON(w, old, d.before, d.filesBefore);
  w.key("new");
  sideJSON(w, now, d.after, d.filesAfter);
  w.key("sizes");
  w.string(apparent ? "apparent" : "disk");
  w.key("change");
  // The overall change is after minus before in bytes, so a shrinking tree gives a negative
  // number.
  w.integer(d.after - d.before);
  w.key("filesCompared");
  w.boolean(d.filesCompared);
  w.key("changedEntries");
  w.integer(static_cast<std::int64_t>(d.changedEntries));
  w.key("entries");
  w.beginArray();
  for (const OstrelCore::SizeChange& c : d.changes) {
    w.beginObject();
    w.key("path");
    w.string(c.path);
    w.key("kind");
    w.string(c.isFolder ? "folder" : "file");
    w.key("status");
    w.string(c.isNew() ? "new" : c.isRemoved() ? "removed" : c.change > 0 ? "grown" : "shrunk");
    // "before" and "after" are written only when that side holds the entry, so each key is simply
    // left out otherwise.
    if (c.before) {
      w.key("before");
      w.integer(*c.before);
    }
    if (c.after) {
      w.key("after");
      w.integer(*c.after);
    }
    w.key("change");
    w.integer(c.change);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.text() + "\n";
}

}  // namespace Ostrel
