/*
 * Decides short mode once, at the first call; only the exact value "1" enables it.
 */
#include "bench/support/ShortMode.h"

#include <cstdlib>
#include <cstring>

namespace zem::bench {

bool ShortMode() {
  static const bool on = [] {
    const char* value = std::getenv(kShortModeVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return on;
}

}  // namespace zem::bench
