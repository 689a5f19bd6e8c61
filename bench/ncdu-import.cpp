// Times ncdu reading an export into its browser, which only runs on a
// terminal: ncdu -f FILE runs in a pseudo-terminal, and the time is from the
// start until its screen shows the totals; the peak resident memory is ncdu's
// own (VmHWM) at that moment. Prints "SECONDS MIB".
//
//   ncdu-import EXPORT.json [RUNS]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PseudoTerminal.h"

namespace {

// Peak resident memory of a process in KiB, from /proc.
long peakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ncdu-import EXPORT.json [RUNS]\n");
    return 1;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  for (int run = 0; run < runs; ++run) {
    const auto started = std::chrono::steady_clock::now();
    OstrelTesting::PseudoTerminal ncdu({.binary = "ncdu", .args = {"-f", argv[1]}, .environment = {{"HOME", "/tmp"}}});
    if (!ncdu.waitForText("Total disk usage", std::chrono::seconds(120))) {
      std::fprintf(stderr, "ncdu did not show the totals:\n%s\n", ncdu.screen().c_str());
      return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%.3f %.1f\n", seconds, static_cast<double>(peakKiB(ncdu.pid())) / 1024.0);
    ncdu.type("q");
    if (!ncdu.waitForExit()) {
      std::fprintf(stderr, "ncdu did not leave\n");
      return 1;
    }
  }
  return 0;
}
