/*
 * Logs a failed COM call as a warning and, in the longer form, abandons the operation by throwing.
 */
#include "common/ComErrorHook.h"

#include <string>

#include "platform/com/Guid.h"
#include "platform/log/Log.h"

namespace zem {

void ComErrorHook(const char* tag, HRESULT hr) {
  logWMessage(LOG_PRI_WARNING, "%s: chance of exception hr=%d", tag, static_cast<int>(hr));
}

void ComErrorHook(const char* tag, HRESULT hr, IUnknown*, REFIID iid) {
  const std::string text = zem::com::GuidToString(iid);
  // The two-argument form returns, so the throw below is reached either way.
  if (text.empty()) ComErrorHook(tag, hr);
  else logWMessage(LOG_PRI_WARNING, "%s: chance of exception hr=x%X, %s", tag, static_cast<unsigned>(hr), text.c_str());
  throw ComOperationAbandoned(hr);
}

}  // namespace zem
