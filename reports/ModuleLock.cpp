/*
 * A state that only moves forward, from not created to created to deleted, decides whether the
 * module lock can be entered.
 */
#include "reports/ModuleLock.h"

namespace zem::reports {

namespace {

enum class LockState { kNotCreated, kCreated, kDeleted };

std::mutex g_stateLock;
LockState g_state = LockState::kNotCreated;
std::recursive_mutex g_moduleLock;

}  // namespace

bool InitModuleLock() {
  std::lock_guard guard(g_stateLock);
  if (g_state != LockState::kNotCreated) return false;
  g_state = LockState::kCreated;
  return true;
}

bool DeleteModuleLock() {
  std::lock_guard guard(g_stateLock);
  if (g_state != LockState::kCreated) return false;
  g_state = LockState::kDeleted;
  return true;
}

std::unique_lock<std::recursive_mutex> EnterModuleLock() {
  {
    // The state mutex is released before the wait for the module lock, so a long conversion does
    // not block InitModuleLock or DeleteModuleLock.
    std::lock_guard guard(g_stateLock);
    if (g_state != LockState::kCreated) return {};
  }
  return std::unique_lock<std::recursive_mutex>(g_moduleLock);
}

}  // namespace zem::reports
