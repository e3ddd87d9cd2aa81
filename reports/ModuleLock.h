// The module lock: one lock for the whole report module in a process, created when the
// module is loaded and deleted when it is unloaded. A conversion of a spooled document
// holds it for its whole run, so conversions run one at a time. A thread that holds it
// may enter it again (as a critical section).
#pragma once

#include <mutex>

namespace zem::reports {

// Each succeeds once per load: InitModuleLock before any DeleteModuleLock, DeleteModuleLock
// after it; every other call is refused (false) and changes nothing.
bool InitModuleLock();
bool DeleteModuleLock();

// Holds the module lock; owns_lock() is false when the lock is not created (or deleted).
std::unique_lock<std::recursive_mutex> EnterModuleLock();

}  // namespace zem::reports
