/*
 * Forwards printf-style calls to two functions looked up in a dynamically loaded library. Binding
 * and unbinding change the library handle under one mutex, while Log and LogW only read atomic
 * pointers, so logging does not wait for a bind.
 */
#include "supervisor/SupervisorLog.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace zem::supervisor {
namespace {

using LogFunction = void (*)(int, const char*, ...);

std::mutex bindLock;
void* library = nullptr;
std::atomic<LogFunction> narrowLog{nullptr};
std::atomic<LogFunction> wideLog{nullptr};

// The bound functions take variadic arguments only, so the text is formatted here.
void Forward(const std::atomic<LogFunction>& target, int priority, const char* format, va_list args) {
  const LogFunction function = target.load(std::memory_order_acquire);
  if (function == nullptr) return;
  char text[1024];
  // Longer messages are cut to 1023 characters plus the terminating zero.
  std::vsnprintf(text, sizeof text, format, args);
  // The text goes through "%s" so that a percent sign in it is not taken as a new conversion.
  function(priority, "%s", text);
}

}  // namespace

bool BindLogLibrary(const char* name) {
  // Called before the guard, because it locks bindLock itself and std::mutex is not recursive.
  UnbindLogLibrary();
  std::lock_guard guard(bindLock);
  library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  narrowLog.store(reinterpret_cast<LogFunction>(::dlsym(library, "logMessage")), std::memory_order_release);
  wideLog.store(reinterpret_cast<LogFunction>(::dlsym(library, "logWMessage")), std::memory_order_release);
  return narrowLog.load() != nullptr && wideLog.load() != nullptr;
}

void UnbindLogLibrary() {
  std::lock_guard guard(bindLock);
  // Both pointers are cleared before dlclose, so a later call finds null instead of an address in
  // an unloaded library.
  narrowLog.store(nullptr);
  wideLog.store(nullptr);
  if (library != nullptr) ::dlclose(library);
  library = nullptr;
}

bool LogFunctionsBound() { return narrowLog.load() != nullptr && wideLog.load() != nullptr; }

void Log(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Forward(narrowLog, priority, format, args);
  va_end(args);
}

void LogW(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Forward(wideLog, priority, format, args);
  va_end(args);
}

}  // namespace zem::supervisor
