// The supervisor's log calls: logMessage and logWMessage of the logging client, looked up
// by name in the library at start. A call is skipped while its function is not bound.
// The supervisor never calls logOpen; besides 1 to 6 it logs watchdog time-outs at
// priority 0.
#pragma once

namespace zem::supervisor {

inline constexpr const char* kLogLibrary = "libzem_log.so";

// Loads the library and looks up both functions (a missing one stays unbound); true
// when both are bound. Binding again first unbinds.
bool BindLogLibrary(const char* library = kLogLibrary);
void UnbindLogLibrary();
bool LogFunctionsBound();

void Log(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogW(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zem::supervisor
