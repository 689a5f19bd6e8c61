#pragma once

// A program run as user 65534 must be reachable by that user, but the build
// folder may lie below one closed to others (a checkout in a private
// temporary folder). copyForUnprivileged() copies the program once per test
// process into a folder open to everyone and returns the copy's path; the
// copies go when the process ends. The same holds for the files a
// sanitizer's options name (a suppressions file in the source tree):
// environmentForUnprivileged() points them at copies.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace OstrelTesting {

namespace detail {

// Copies `file` once into the open folder; the copy's path.
inline std::string copyIntoOpenFolder(const std::string& file) {
  struct Copies {
    std::mutex mutex;
    std::map<std::string, std::string> byFile;
    std::string folder;
    ~Copies() {
      std::error_code ec;
      if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
  };
  static Copies copies;
  const std::lock_guard lock(copies.mutex);
  if (const auto it = copies.byFile.find(file); it != copies.byFile.end()) return it->second;
  if (copies.folder.empty()) {
    std::string name = (std::filesystem::temp_directory_path() / "ostrel-programs-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr || ::chmod(name.c_str(), 0755) != 0)
      throw std::runtime_error("cannot make a folder for program copies");
    copies.folder = name;
  }
  const std::string copy = copies.folder + "/" + std::to_string(copies.byFile.size()) + "-" +
                           std::filesystem::path(file).filename().string();
  std::filesystem::copy_file(file, copy);
  if (::chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("cannot open " + copy + " to everyone");
  copies.byFile.emplace(file, copy);
  return copy;
}

}  // namespace detail

inline std::string copyForUnprivileged(const std::string& program) {
  if (program.find('/') == std::string::npos) return program;  // looked up in PATH
  return detail::copyIntoOpenFolder(program);
}

/// `environment` ("NAME=value" strings) with every sanitizer's
/// "suppressions=FILE" pointing at a copy that user 65534 can read.
inline std::vector<std::string> environmentForUnprivileged(std::vector<std::string> environment) {
  for (std::string& entry : environment) {
    const bool sanitizerOptions = entry.rfind("TSAN_OPTIONS=", 0) == 0 || entry.rfind("ASAN_OPTIONS=", 0) == 0 ||
                                  entry.rfind("UBSAN_OPTIONS=", 0) == 0 || entry.rfind("LSAN_OPTIONS=", 0) == 0;
    if (!sanitizerOptions) continue;
    const std::string key = "suppressions=";
    for (std::size_t at = entry.find(key); at != std::string::npos; at = entry.find(key, at + 1)) {
      const std::size_t start = at + key.size();
      const std::size_t end = std::min(entry.find(':', start), entry.size());
      const std::string file = entry.substr(start, end - start);
      if (file.empty() || !std::filesystem::is_regular_file(file)) continue;
      entry.replace(start, end - start, detail::copyIntoOpenFolder(file));
    }
  }
  return environment;
}

}  // namespace OstrelTesting
