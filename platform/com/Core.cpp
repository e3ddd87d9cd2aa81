// HRESULT text, GUID text and BSTR lengths.
#include <cstdio>

#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace zem::com {

std::string HResultText(HRESULT hr) {
  char buf[16];
  // The cast gives %X the unsigned value it expects; a failure code is negative as an HRESULT. Ten
  // characters and the null fit in buf.
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

std::string GuidToString(const GUID& g) {
  // The text is 38 characters: 32 digits, 4 hyphens and 2 braces, plus the null.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return buf;
}

std::size_t Bstr::Length() const noexcept { return Utf8Length(s_); }

}  // namespace zem::com

HRESULT CLSIDFromString(const char* text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = CLSID_NULL;
  if (!text) return CO_E_CLASSSTRING;
  const std::string_view t(text);
  // 38 is the length GuidToString writes, so a 36-character text without braces is refused before
  // parsing.
  if (t.size() != 38) return CO_E_CLASSSTRING;
  const auto g = zem::com::ParseGuid(t);
  if (!g) return CO_E_CLASSSTRING;
  *clsid = *g;
  return S_OK;
}

// Differs from CLSIDFromString only in the code for malformed or null text; iid is still set to
// CLSID_NULL then.
HRESULT IIDFromString(const char* text, IID* iid) {
  const HRESULT hr = CLSIDFromString(text, iid);
  return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

std::string StringFromGUID(const GUID& g) { return zem::com::GuidToString(g); }
