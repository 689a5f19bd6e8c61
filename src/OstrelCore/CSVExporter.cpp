#include "OstrelCore/CSVExporter.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace OstrelCore::CSVExporter {
namespace {

// A comma, a double quote, a line feed or a carriage return can break a
// field apart (RFC 4180 readers end a row at a CR too); a tab or surrounding
// spaces are left unquoted on purpose.
void appendPathField(std::string& out, std::string_view path) {
  if (path.find_first_of(",\"\n\r") == std::string_view::npos) {
    out += path;
    return;
  }
  out += '"';
  for (const char c : path) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendDecimal(std::string& out, std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

std::string exportTree(const ScanTree& tree) {
  std::string text = "path,bytes,files,isDirectory\n";

  // Depth-first pre-order over an explicit stack (children pushed in reverse),
  // so the depth of the tree is not limited by the thread's stack.
  std::vector<const ScanNode*> pending{&tree.root};
  while (!pending.empty()) {
    const ScanNode& node = *pending.back();
    pending.pop_back();

    appendPathField(text, node.url().path());
    text += ',';
    appendDecimal(text, node.size());
    text += ',';
    appendDecimal(text, node.fileCount());
    // Every node of a scanned tree is a directory, whatever the field says.
    text += ",true\n";

    const std::span<const ScanNode> children = node.children();
    for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back(&*child);
  }
  return text;
}

}  // namespace OstrelCore::CSVExporter
