/*
 * Loads a module library and looks up one export in it, leaving the reason for a failure in a
 * string kept per thread.
 */
#include "platform/com/ModuleLibrary.h"

#include <dlfcn.h>

namespace zem::com {

std::string& detail::LastActivationErrorSlot() {
  thread_local std::string text;
  return text;
}

HRESULT ModuleExport(const std::string& path, const char* symbol, void** fn) {
  *fn = nullptr;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror also clears it, so the pointer is kept rather than fetched twice.
    const char* e = dlerror();
    detail::LastActivationErrorSlot() = "cannot load " + path + ": " + (e ? e : "unknown error");
    return HResultFromWin32(126);  // the module could not be found or loaded
  }
  *fn = dlsym(handle, symbol);
  if (!*fn) {
    detail::LastActivationErrorSlot() = path + " has no " + symbol;
    return CO_E_ERRORINDLL;
  }
  // The slot is not cleared on success, so its text means something only after a failure.
  return S_OK;
}

}  // namespace zem::com
