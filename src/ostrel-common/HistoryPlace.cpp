/*
 * Works out where the scan history file lives and gathers what a recording keeps beside the tree:
 * the host's name, the start time, how long the scan took and its options. Both functions are
 * independent of each other and are called by the programs before writing to the history.
 */
#include "HistoryPlace.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "InputFile.h"
#include "UserPath.h"

namespace OstrelCommon {

std::string historyPath(const std::optional<std::string>& given) {
  if (given) {
    const std::string expanded = expandTilde(*given);
    const std::optional<std::string> absolute = absolutePath(expanded);
    // absolutePath gives nothing when the current folder no longer exists, so a relative name
    // cannot be resolved.
    if (!absolute) throw InputError("cannot find the history " + expanded + ": the current folder is gone");
    return *absolute;
  }
  const std::optional<std::string> place =
      OstrelCore::defaultHistoryPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  if (!place)
    throw InputError("no place for the history: set HOME or XDG_STATE_HOME, or give --history FILE");
  return *place;
}

OstrelCore::ScanCircumstances circumstancesOf(const OstrelCore::ScanOptions& options,
                                              std::chrono::system_clock::time_point start,
                                              std::chrono::steady_clock::duration took) {
  char host[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps its last byte zero, so a truncated name still
  // ends; on failure the host is recorded as empty.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return OstrelCore::ScanCircumstances{
      .host = host,
      .startTime = std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count(),
      .durationMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
      .options = options};
}

}  // namespace OstrelCommon
