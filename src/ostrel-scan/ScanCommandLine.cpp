/*
 * Parses the arguments that follow the program path into an Arguments value, with kOptions as the
 * only source of which words are options and which of them take a value. parseCount checks "--top"
 * values, and scanOptions derives the scan options from the path. The tilde in the path is
 * expanded only after the whole list has been accepted.
 */
#include "ScanCommandLine.h"

#include <algorithm>
#include <limits>
#include <utility>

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
    // Refuses a value before value * 10 + digit can pass INT64_MAX; "9223372036854775807" is the
    // largest count accepted.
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
    // Exact, case-sensitive comparison with each listed name; "--top=5" or "--JSON" finds no entry
    // and is treated as the path.
    const auto option = std::find_if(kOptions.begin(), kOptions.end(),
                                     [&](const OptionEntry& entry) { return entry.name == arg; });
    if (option == kOptions.end()) {
      if (havePath) return std::nullopt;
      arguments.path = arg;
      havePath = true;
      continue;
    }
    std::string value;
    // An entry that names a value consumes the next argument, whatever it looks like; an option in
    // last place makes the command line bad.
    if (!option->value.empty()) {
      if (i + 1 == args.size()) return std::nullopt;
      value = args[++i];
    }
    // A listed option without a branch here would be accepted and silently ignored; the
    // EveryListedOptionIsParsed test catches that.
    if (option->name == "--json") {
      arguments.json = true;
    } else if (option->name == "--top") {
      std::optional<std::int64_t> top = parseCount(value);
      if (!top) return std::nullopt;
      arguments.top = *top;
    } else if (option->name == "--tree-json") {
      arguments.treeJSON = std::move(value);
    } else if (option->name == "--progress-file") {
      arguments.progressFile = std::move(value);
    }
  }
  if (!havePath) return std::nullopt;
  // Only the path is expanded, never the option values.
  arguments.path = OstrelCommon::expandTilde(arguments.path);
  return arguments;
}

OstrelCore::ScanOptions scanOptions(const Arguments& arguments) {
  return OstrelCommon::scanOptionsFor(arguments.path);
}

}  // namespace OstrelScan
