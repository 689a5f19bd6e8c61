#include "OptionParser.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "WholeNumber.h"

namespace Ostrel {
namespace {

// The long options whose names begin with `name` (getopt takes any
// unambiguous beginning).
std::vector<const option*> longMatches(std::string_view name, const option* longOptions) {
  std::vector<const option*> matches;
  for (const option* o = longOptions; !name.empty() && o->name != nullptr; ++o) {
    const std::string_view full = o->name;
    if (full == name) return {o};
    if (full.starts_with(name)) matches.push_back(o);
  }
  return matches;
}

// How getopt reads the arguments of one command line, enough to tell an
// option's name from an option's value.
struct Grammar {
  std::string_view shortOptions;  // without the leading ':'
  const option* longOptions;

  // "--name", "--name=value" or "-c..." for an option there is; "--" too.
  [[nodiscard]] bool isOptionName(std::string_view arg) const {
    if (arg == "--") return true;
    if (arg.size() < 2 || arg[0] != '-') return false;
    if (arg[1] == '-') return !longMatches(arg.substr(2, arg.find('=') - 2), longOptions).empty();
    return arg[1] != ':' && shortOptions.find(arg[1]) != std::string_view::npos;
  }

  // Whether the option `arg` names takes its value from the next argument.
  [[nodiscard]] bool valueFollows(std::string_view arg) const {
    if (arg == "--") return false;
    if (arg[1] == '-') {
      if (arg.find('=') != std::string_view::npos) return false;
      const std::vector<const option*> matches = longMatches(arg.substr(2), longOptions);
      return matches.size() == 1 && matches.front()->has_arg == required_argument;
    }
    for (std::size_t i = 1; i < arg.size(); ++i) {
      const std::size_t at = shortOptions.find(arg[i]);
      if (at == std::string_view::npos || arg[i] == ':') return false;
      if (at + 1 < shortOptions.size() && shortOptions[at + 1] == ':') return i + 1 == arg.size();
    }
    return false;
  }
};

// The arguments with each option that takes a value followed by it. An
// option's name is never another option's value: an option followed by one
// takes the first operand not yet taken ("--sizes --history FILE DIR" sizes
// DIR), and one that finds none goes last, where getopt says it needs a value.
std::vector<std::string> valuesAfterTheirOptions(const std::vector<std::string>& args,
                                                 const Grammar& grammar) {
  std::vector<std::vector<std::string>> groups;
  std::deque<std::size_t> waiting;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && grammar.isOptionName(arg)) {
      optionsEnded = arg == "--";
      groups.push_back({arg});
      if (!grammar.valueFollows(arg)) continue;
      if (i + 1 < args.size() && !grammar.isOptionName(args[i + 1])) {
        groups.back().push_back(args[++i]);
      } else {
        waiting.push_back(groups.size() - 1);
      }
    } else if (!waiting.empty()) {
      groups[waiting.front()].push_back(arg);
      waiting.pop_front();
    } else {
      groups.push_back({arg});
    }
  }
  std::vector<std::string> ordered;
  std::vector<std::string> unanswered;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<std::string>& into =
        std::find(waiting.begin(), waiting.end(), g) != waiting.end() ? unanswered : ordered;
    into.insert(into.end(), groups[g].begin(), groups[g].end());
  }
  // Before "--", or getopt would take them for operands.
  const auto end = std::find(ordered.begin(), ordered.end(), "--");
  ordered.insert(end, unanswered.begin(), unanswered.end());
  return ordered;
}

}  // namespace

OptionParser::OptionParser(const char* command, const std::vector<std::string>& args,
                           std::string_view shortOptions, const option* longOptions)
    // ":" first: a missing value is told apart from an unknown option.
    : shortOptions_(":" + std::string(shortOptions)), longOptions_(longOptions) {
  storage_.reserve(args.size() + 1);
  storage_.emplace_back(command);
  const std::vector<std::string> ordered = valuesAfterTheirOptions(args, Grammar{shortOptions, longOptions});
  storage_.insert(storage_.end(), ordered.begin(), ordered.end());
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
