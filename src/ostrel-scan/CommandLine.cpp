/*
 * Parses the arguments that follow the program path into an Arguments value and derives the scan
 * options from it. parseArguments walks the list once: "--top", "--tree-json" and
 * "--progress-file" take the next argument as their value, "--json" is a flag, and the first other
 * argument becomes the path. parseCount checks a "--top" value. The path has its tilde expanded
 * only after the whole list has been accepted, so a rejected command line never reaches the home
 * directory lookup.
 */
#include "CommandLine.h"

#include <limits>

#include "UserPath.h"

namespace OstrelScan {

std::optional<std::int64_t> parseCount(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Checks before multiplying, so value * 10 + digit can never pass INT64_MAX. With value
    // 922337203685477580, digit 7 gives a bound of 922337203685477580 and is accepted, reaching
    // INT64_MAX; digit 8 gives 922337203685477579 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // A negative count, "-0" included, is never a valid count.
  if (negative || value == 0) return std::nullopt;
  return value;
}

std::optional<Arguments> parseArguments(const std::vector<std::string>& args) {
  Arguments arguments;
  bool havePath = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      arguments.json = true;
    } else if (arg == "--top" || arg == "--tree-json" || arg == "--progress-file") {
      // An option in last place has no value, so the command line is bad. Otherwise the next
      // argument is consumed as the value, even when it looks like an option.
      if (i + 1 == args.size()) return std::nullopt;
      const std::string& value = args[++i];
      if (arg == "--top") {
        std::optional<std::int64_t> top = parseCount(value);
        if (!top) return std::nullopt;
        arguments.top = *top;
      } else if (arg == "--tree-json") {
        arguments.treeJSON = value;
      } else {
        arguments.progressFile = value;
      }
    } else if (!havePath) {
      arguments.path = arg;
      havePath = true;
    } else {
      return std::nullopt;
    }
  }
  if (!havePath) return std::nullopt;
  arguments.path = OstrelCommon::expandTilde(arguments.path);
  return arguments;
}

OstrelCore::ScanOptions scanOptions(const Arguments& arguments) {
  return OstrelCommon::scanOptionsFor(arguments.path);
}

}  // namespace OstrelScan
