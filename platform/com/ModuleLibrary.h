// The one loader of module libraries: class objects (DllGetClassObject) and type library
// descriptions (ZemGetTypeLibInfo) of a module are found through the same open.
//
// A module library is opened with RTLD_NOW | RTLD_LOCAL and stays loaded for the life of
// the process: its objects and descriptions may be in use anywhere.
#pragma once

#include <string>

#include "platform/com/HResult.h"

namespace zem::com {

// The export `symbol` of the module library at `path`. Failures:
// HRESULT_FROM_WIN32(126) with "cannot load <path>: <reason>" when the file cannot be
// loaded, CO_E_ERRORINDLL with "<path> has no <symbol>" when the export is missing; the
// text becomes this thread's LastActivationError (Activation.h).
HRESULT ModuleExport(const std::string& path, const char* symbol, void** fn);

namespace detail {
// This thread's last activation failure in words.
std::string& LastActivationErrorSlot();
}  // namespace detail

}  // namespace zem::com
