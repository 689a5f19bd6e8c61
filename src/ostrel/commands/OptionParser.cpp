#include "OptionParser.h"

#include <optional>

#include "WholeNumber.h"

namespace Ostrel {

OptionParser::OptionParser(const char* command, const std::vector<std::string>& args,
                           std::string_view shortOptions, const option* longOptions)
    // ":" first: a missing value is told apart from an unknown option.
    : shortOptions_(":" + std::string(shortOptions)), longOptions_(longOptions) {
  storage_.reserve(args.size() + 1);
  storage_.emplace_back(command);
  storage_.insert(storage_.end(), args.begin(), args.end());
  for (std::string& s : storage_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
  // 0 starts getopt afresh; it prints nothing itself.
  optind = 0;
  opterr = 0;
}

int OptionParser::next() {
  return ::getopt_long(static_cast<int>(storage_.size()), argv_.data(), shortOptions_.c_str(), longOptions_,
                       nullptr);
}

std::int64_t OptionParser::wholeNumberValue(std::string_view option, std::string_view what) {
  const std::string given = value();
  const std::optional<std::int64_t> number = OstrelCommon::wholeNumber(given);
  if (!number) {
    throw BadCommandLine(std::string(option) + " takes " + std::string(what) + ", not " +
                         OstrelCommon::notAWholeNumber(given));
  }
  return *number;
}

std::vector<std::string> OptionParser::operands() const {
  // getopt moved the operands after the options, in argv only.
  return {argv_.begin() + optind, argv_.end() - 1};
}

std::string OptionParser::offendingOption() const {
  // The argument getopt has just passed (its index is never 0 there).
  const std::string_view typed = argv_[static_cast<std::size_t>(optind - 1)];
  if (typed.starts_with("--")) return std::string(typed.substr(0, typed.find('=')));
  return std::string("-") + static_cast<char>(optopt);
}

bool OptionParser::valueGivenToFlag() const {
  const std::string_view typed = argv_[static_cast<std::size_t>(optind - 1)];
  if (!typed.starts_with("--") || typed.find('=') == std::string_view::npos) return false;
  const std::string name = offendingOption();
  for (const option* o = longOptions_; o->name != nullptr; ++o) {
    if (name == std::string("--") + o->name) return o->has_arg == no_argument;
  }
  return false;
}

std::string OptionParser::problem(int returned) const {
  return returned == ':' ? "option " + offendingOption() + " needs a value"
                         : "unknown option " + offendingOption();
}

}  // namespace Ostrel
