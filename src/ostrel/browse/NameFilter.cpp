#include "NameFilter.h"

#include <fnmatch.h>

namespace Ostrel {

bool NameFilter::matches(std::string_view rawName) const {
  if (pattern_.empty()) return true;
  name_.assign(rawName);
  return ::fnmatch(pattern_.c_str(), name_.c_str(), 0) == 0;
}

}  // namespace Ostrel
