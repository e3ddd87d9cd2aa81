// The export of an engine library. This one source makes both builds: ZEM_TLS_BUILD_PEXA2000
// chooses the second.
#include "common/interfaces/PosEngine.h"
#include "protocols/tls350/TlsEngine.h"

namespace {
#ifdef ZEM_TLS_BUILD_PEXA2000
constexpr const zem::protocols::TlsEngineBuild& kBuild = zem::protocols::kPexa2000Build;
#else
constexpr const zem::protocols::TlsEngineBuild& kBuild = zem::protocols::kVrproto350Build;
#endif
}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT CreatePOSEngine(IPOSEngine** out) {
  return zem::protocols::CreateTlsEngine(kBuild, out);
}
