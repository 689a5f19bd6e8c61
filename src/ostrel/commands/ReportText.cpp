/*
 * Formats report pieces: seconds as local time through localtime_r and strftime, and text
 * right-aligned by terminal columns.
 */
#include "ReportText.h"

#include <ctime>

#include "OstrelCore/TerminalText.h"

namespace Ostrel {

std::string localTime(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // Stays "?" when localtime_r fails, since strftime is then never called.
  char text[32] = "?";
  if (::localtime_r(&t, &tm) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

std::string padLeft(std::string text, std::size_t width) {
  const auto columns = static_cast<std::size_t>(OstrelCore::TerminalText::width(text));
  if (columns < width) text.insert(0, width - columns, ' ');
  return text;
}

}  // namespace Ostrel
