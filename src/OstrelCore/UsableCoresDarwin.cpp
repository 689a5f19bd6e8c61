// Apple platforms have no affinity masks: every core is usable.

#include <thread>

#include "OstrelCore/UsableCores.h"

namespace OstrelCore {

unsigned usableCores() noexcept {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 4;
}

}  // namespace OstrelCore
