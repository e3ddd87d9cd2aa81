// The local server of the cross-process tests: serves RpcThing when started with
// "-Embedding" (as activation starts it) until SIGTERM or 5 s without clients;
// "-RegServer" registers it.
// ZEM_RPC_TEST_CALLBACK_MS sets the time-out of its calls into client objects.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/Activation.h"
#include "platform/com/Registration.h"
#include "platform/com/tests/RpcTestObjects.h"

int main(int argc, char** argv) {
  bool embedding = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-RegServer" || a == "/RegServer")
      return SUCCEEDED(zem::com::RegisterServer(RpcThingTypeLibrary(), zem::com::ProgramPath(),
                                                zem::com::ServerKind::Local))
                 ? 0
                 : 1;
    if (a == "-Embedding" || a == "/Embedding") embedding = true;
  }
  if (!embedding) {
    std::fprintf(stderr, "usage: %s -Embedding | -RegServer\n", argv[0]);
    return 2;
  }
  // Blocked before any thread starts, so that only sigwait takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  if (const char* ms = std::getenv("ZEM_RPC_TEST_CALLBACK_MS"))
    zem::com::SetRpcCallbackTimeout(std::chrono::milliseconds(std::atoi(ms)));
  RpcThingSetUp();
  DWORD cookie = 0;
  const HRESULT hr = CoRegisterClassObject(CLSID_RpcThing, zem::com::ClassFactory<CRpcThing>::Instance(),
                                           CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(hr)) {
    std::fprintf(stderr, "CoRegisterClassObject: %s\n", zem::com::HResultText(hr).c_str());
    return 1;
  }
  // As a server started for its clients, it also ends once no client has held any of
  // its objects for a while (so that a test that died leaves no server behind).
  const timespec tick{0, 100 * 1000 * 1000};
  int idleTicks = 0;
  while (sigtimedwait(&stop, nullptr, &tick) < 0) {
    idleTicks = zem::com::RpcExportedObjectCount() == 0 ? idleTicks + 1 : 0;
    if (idleTicks >= 50) break;
  }
  CoRevokeClassObject(cookie);
  return 0;
}
