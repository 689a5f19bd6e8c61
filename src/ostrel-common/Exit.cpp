#include "Exit.h"

#include <unistd.h>

#include "OstrelCore/TerminalText.h"
#include "OutputFile.h"

namespace OstrelCommon {

void reportError(int fd, std::string_view line) noexcept {
  if (::isatty(fd) != 0) {
    try {
      writeLine(fd, OstrelCore::TerminalText::escape(line));
    } catch (...) {
      // No memory for the escaped line: nothing better to write.
    }
    return;
  }
  writeLine(fd, line);
}

}  // namespace OstrelCommon
