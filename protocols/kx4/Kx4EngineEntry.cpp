// The export of the kx4 engine library.
#include "common/interfaces/PosEngine.h"
#include "protocols/kx4/Kx4Engine.h"

extern "C" __attribute__((visibility("default"))) HRESULT CreatePOSEngine(IPOSEngine** out) {
  return zem::protocols::CreateKx4Engine(out);
}
