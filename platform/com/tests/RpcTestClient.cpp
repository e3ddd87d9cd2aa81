// A client process of the cross-process tests. It creates RpcThing by ProgID, takes its
// child, subscribes a sink to the server's shared object (which then holds the sink) and
// has the server call one of its own objects, writes "ready" to the file named by its
// second argument and then waits to be killed.
//   rpc_test_client hold <ready-file>   an ordinary sink
//   rpc_test_client hang <ready-file>   a sink whose every event hangs
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/tests/RpcTestObjects.h"

using zem::com::ComPtr;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s hold|hang <ready-file>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  RpcThingSetUp();
  ComPtr<IRpcThing> thing;
  HRESULT hr = zem::com::CreateInstance("ZemTest.RpcThing", &thing, CLSCTX_LOCAL_SERVER);
  if (FAILED(hr)) {
    std::fprintf(stderr, "create: %s\n", zem::com::HResultText(hr).c_str());
    return 1;
  }
  ComPtr<IRpcThing> child, shared;
  auto sink = zem::com::MakeObject<CRpcThingSink>();
  sink->hang_ = mode == "hang";
  DWORD cookie = 0;
  auto mine = zem::com::MakeObject<CRpcThing>();
  zem::com::Bstr answer;
  if (FAILED(hr = thing->get_Child(child.put())) || FAILED(hr = thing->get_Shared(shared.put())) ||
      FAILED(hr = zem::com::AdviseSink(shared.get(), sink->Identity(), IRpcThingEvents::kIid, &cookie)) ||
      FAILED(hr = thing->CallBack(mine->DefaultDispatch(), "mine", &answer))) {
    std::fprintf(stderr, "setup: %s\n", zem::com::HResultText(hr).c_str());
    return 1;
  }
  {
    std::ofstream(argv[2]) << "ready\n";
  }
  for (;;) pause();
}
