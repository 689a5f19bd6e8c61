// Prints ostrel-scan's options as the Options block of a --help would, for
// the check of its manual page and completions: the tool itself has no --help,
// as any argument that is not an option is its path.

#include <algorithm>
#include <cstdio>
#include <string>

#include "ScanCommandLine.h"

int main() {
  std::string text = "Options:\n";
  for (const OstrelScan::OptionEntry& option : OstrelScan::kOptions) {
    std::string left = "  " + std::string(option.name);
    if (!option.value.empty()) left += " " + std::string(option.value);
    left.resize(std::max<std::size_t>(left.size() + 2, 24), ' ');
    text += left + std::string(option.summary) + "\n";
  }
  return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
