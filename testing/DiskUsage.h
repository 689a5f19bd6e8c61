#pragma once

// What GNU du says of a path, for tests that hold the numbers to it: the
// allocated bytes (du -sx -B1) or the apparent size (du -sxb) of a folder and
// everything below it on its file system, each inode once. Extra arguments go
// before the path (an --exclude, say). Throws when du fails.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace OstrelTesting {

enum class DuSize { allocated, apparent };

inline std::int64_t du(const std::string& path, DuSize size = DuSize::allocated,
                       const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"du", "-sx", size == DuSize::allocated ? "-B1" : "-b"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("--");
  args.push_back(path);
  const ProgramOutcome o = runProgram(ProgramRun{.args = args});
  if (o.status != 0) throw std::runtime_error("du " + path + " failed: " + o.err);
  return std::stoll(o.out);
}

/// What deleting `folder` (inside `root`) would free, by du: the root's size
/// with it and without it. Holds when every link of the files below `folder`
/// lies below `root`.
inline std::int64_t freedByDeleting(const std::string& root, const std::string& folder,
                                    DuSize size = DuSize::allocated) {
  return du(root, size) - du(root, size, {"--exclude=" + folder});
}

}  // namespace OstrelTesting
