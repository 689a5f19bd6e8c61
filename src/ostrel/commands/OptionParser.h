#pragma once

// The getopt set-up of ostrel's command lines, written once: the program's
// own (CommandLine.h) and those of its commands (diff, history). getopt wants
// a program name first and writable strings, keeps its state in globals and
// moves the operands after the options ("DIR -x" works); this class hides
// that. An option's name is never taken for another option's value: an
// option followed by one takes the first operand left ("--sizes --history
// FILE DIR" is "--sizes DIR --history FILE"). A bad command line is thrown
// as BadCommandLine, which runCommand reports as "ostrel: <problem>" with
// status 1. Main thread: getopt is not reentrant, so one parser runs at a
// time.

#include <getopt.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Exit.h"

namespace Ostrel {

/// A bad command line. what() is "ostrel: <problem>"; the program's own
/// command line adds the usage line, which goes to standard error after it.
class BadCommandLine : public OstrelCommon::CommandFailure {
 public:
  explicit BadCommandLine(const std::string& problem, std::string_view usageLine = {})
      : CommandFailure("ostrel: " + problem, OstrelCommon::kExitBadInput),
        problem_(problem),
        usageLine_(usageLine) {}
  [[nodiscard]] const std::string& problem() const noexcept { return problem_; }
  /// Empty, or the line that says how the command is used.
  [[nodiscard]] std::string_view usageLine() const noexcept { return usageLine_; }

 private:
  std::string problem_;
  std::string_view usageLine_;
};

class OptionParser {
 public:
  /// `command` stands first for getopt ("ostrel diff"); `shortOptions` as
  /// getopt takes them ("xX:"); `longOptions` ends with an entry of zeros
  /// and must outlive the parser.
  OptionParser(const char* command, const std::vector<std::string>& args, std::string_view shortOptions,
               const option* longOptions);
  OptionParser(const OptionParser&) = delete;
  OptionParser& operator=(const OptionParser&) = delete;

  /// The next option: its letter, or the code of a long option; -1 after the
  /// last; ':' when an option lacks its value and '?' for one that is unknown
  /// or given a value it does not take (see problem()).
  [[nodiscard]] int next();
  /// The value of the option that next() returned; empty for one without.
  [[nodiscard]] static std::string value() { return optarg != nullptr ? optarg : ""; }
  /// That value as a whole number (WholeNumber.h); anything else throws
  /// BadCommandLine: "--top takes a number, not 1e3".
  [[nodiscard]] static std::int64_t wholeNumberValue(std::string_view option, std::string_view what);
  /// What follows the options, in order, once next() has returned -1.
  [[nodiscard]] std::vector<std::string> operands() const;

  /// The option next() stopped at, as typed: a long one without its value
  /// ("--exclude"), a short one by its letter ("-X").
  [[nodiscard]] std::string offendingOption() const;
  /// Whether that option is a long one given a value that it takes none of
  /// ("--record=yes").
  [[nodiscard]] bool valueGivenToFlag() const;
  /// What is wrong with the option next() returned ':' or '?' for:
  /// "option --exclude needs a value" or "unknown option -q".
  [[nodiscard]] std::string problem(int returned) const;

 private:
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
  std::string shortOptions_;
  const option* longOptions_;
};

}  // namespace Ostrel
