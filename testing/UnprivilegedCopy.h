#pragma once

// A program run as user 65534 must be reachable by that user, but the build
// folder may lie below one closed to others (a checkout in a private
// temporary folder). copyForUnprivileged() copies the program once per test
// process into a folder open to everyone and returns the copy's path; the
// copies go when the process ends.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace OstrelTesting {

inline std::string copyForUnprivileged(const std::string& program) {
  if (program.find('/') == std::string::npos) return program;  // looked up in PATH
  struct Copies {
    std::mutex mutex;
    std::map<std::string, std::string> byProgram;
    std::string folder;
    ~Copies() {
      std::error_code ec;
      if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
  };
  static Copies copies;
  const std::lock_guard lock(copies.mutex);
  if (const auto it = copies.byProgram.find(program); it != copies.byProgram.end()) return it->second;
  if (copies.folder.empty()) {
    std::string name = (std::filesystem::temp_directory_path() / "ostrel-programs-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr || ::chmod(name.c_str(), 0755) != 0)
      throw std::runtime_error("cannot make a folder for program copies");
    copies.folder = name;
  }
  const std::string copy =
      copies.folder + "/" + std::to_string(copies.byProgram.size()) + "-" +
      std::filesystem::path(program).filename().string();
  std::filesystem::copy_file(program, copy);
  if (::chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("cannot open " + copy + " to everyone");
  copies.byProgram.emplace(program, copy);
  return copy;
}

}  // namespace OstrelTesting
