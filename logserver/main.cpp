// logkeeper: the log server. Reads every process's records from the "LOG" queue and
// writes them to the targets its rules select.
//   logkeeper        run (a second start brings nothing but ends)
//   logkeeper /R     ask the running instance to reload its rules
//   logkeeper -RegServer | -UnregServer   (un)register the EventLog local server
#include <signal.h>

#include <cstring>
#include <thread>

#include "logserver/EventLog.h"
#include "logserver/LogServer.h"
#include "platform/com/Activation.h"
#include "platform/com/Registration.h"
#include "platform/os/WindowMessages.h"

namespace {

bool HasSwitch(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if ((arg[0] == '-' || arg[0] == '/') && ::strcasecmp(arg + 1, name) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const auto& library = zem::logserver::LogkeeperTypeLibrary();
  if (HasSwitch(argc, argv, "UnregServer")) return FAILED(zem::com::UnregisterServer(library)) ? 1 : 0;
  if (HasSwitch(argc, argv, "RegServer")) {
    return FAILED(zem::com::RegisterServer(library, zem::com::ProgramPath(), zem::com::ServerKind::Local)) ? 1 : 0;
  }
  if (auto running = FindWindow(zem::logserver::kWindowClass)) {
    if (HasSwitch(argc, argv, "R")) PostMessage(running, zem::logserver::kReloadMessage, 0, 0);
    return 0;
  }

  // SIGTERM and SIGINT end the process the way destroying its window does.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  zem::logserver::LogServer server;
  if (!server.Start()) return 1;  // no queue to read: the console would run without a log
  zem::logserver::SetEventLogServer(&server);
  zem::com::RegisterServer(library, zem::com::ProgramPath(), zem::com::ServerKind::Local);
  DWORD cookie = 0;
  CoRegisterClassObject(CLSID_EventLog, zem::com::ClassFactory<zem::logserver::CEventLog>::Instance(),
                        CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.Stop();
  });
  waiter.detach();
  server.Run();
  CoRevokeClassObject(cookie);
  zem::logserver::SetEventLogServer(nullptr);
  CoUninitialize();
  return 0;
}
