/*
 * Prepares a test root for the real host and talks to the host once it runs. The storage and the
 * module lists have to be written before StartHost, since the host is a separate process that
 * finds them in the root. StopHost and GetHostModule then reach it from outside, by a broadcast
 * window message and by COM activation.
 */
#include "tests/support/HostRoot.h"

#include <cstdio>
#include <fstream>

#include "common/interfaces/InterfaceManager.h"
#include "platform/board/Board.h"
#include "platform/com/Activation.h"
#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"
#include "tests/support/TempRoot.h"

namespace zem::test {

void WriteBoardSerial(const TempRoot& root, const zem::host::BoardSerial& serial) {
  std::string text;
  // Two digits and the terminating null; the test serial becomes "2D109A00FF4207C3".
  char hex[3];
  for (std::uint8_t b : serial) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    text += hex;
  }
  root.WriteFile(zem::board::kSerialNumberFile, text + "\n");
}

void PrepareHostStorage(const TempRoot& root) {
  WriteBoardSerial(root);
  // The key is made from kTestSerial, the same serial the call above writes by default; the card
  // is paired with the board only while both agree.
  const zem::host::LogStorageKey key = zem::host::MakeLogStorageKey(kTestSerial, 0x9C, 0x31);
  root.MakeDir("LogCard");
  root.WriteFile(std::string("LogCard/ZEM/Init/") + zem::host::kLogStorageKeyFile, std::string(key.begin(), key.end()));
  // Appending keeps cards that are already listed.
  std::ofstream(root.path() / "storage-cards", std::ios::app) << "LogCard\n";
}

void WriteServiceList(const char* keyPath, const std::vector<std::string>& entries) {
  zem::os::RegKey key;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, keyPath, key);
  for (std::size_t i = 0; i < entries.size(); ++i) key.SetString(std::to_string(i + 1), entries[i]);
}

void WriteRunAndStopLists(const std::vector<std::string>& modules) {
  WriteServiceList(kHostRunListKey, modules);
  // Modules A, B, C are stored as 1=C, 2=B, 3=A, so the last one started is the first one stopped.
  WriteServiceList(kHostStopListKey, {modules.rbegin(), modules.rend()});
  zem::os::CloseRegistryStore();
}

std::unique_ptr<ChildProcess> StartHost(const std::vector<std::string>& args) {
  return std::make_unique<ChildProcess>("zem", args, std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
}

int StopHost(ChildProcess& host, std::chrono::milliseconds timeout) {
  if (::BroadcastMessage(::RegisterWindowMessage("ZEMDownMessage"), 0, 0) < 1) return -2;
  return host.Wait(timeout);
}

HRESULT GetHostModule(const std::string& progId, zem::com::ComPtr<IDispatch>* module) {
  *module = nullptr;
  zem::com::ComPtr<IInterfaceManager> interfaces;
  // CLSCTX_LOCAL_SERVER asks for an object in another process, so the manager is not created
  // inside the test.
  const HRESULT hr = zem::com::CreateInstance("Zem.InterfaceManager", &interfaces, CLSCTX_LOCAL_SERVER);
  if (FAILED(hr)) return hr;
  return interfaces->GetInterfaceVB(zem::com::Bstr(progId), module->put());
}

}  // namespace zem::test
