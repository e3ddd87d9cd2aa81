// The manager's lock, shared by the manager, its lines, their tests and the tables. It is
// recursive: a line calls its tests, and a test its line, with it held.
#pragma once

#include <mutex>

namespace zem::lld {

using LldLock = std::recursive_mutex;

}  // namespace zem::lld
