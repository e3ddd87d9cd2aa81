// A root in which the real service host starts its modules: a board serial number and a
// storage card paired with it (the host starts modules only with its LOG storage in
// place), and the Run and Stop lists; the host started and asked down, and its modules
// reached from the test's process. The host's own tests and the subsystem tests that run
// the real zem use it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/HostPublic.h"
#include "platform/com/ComPtr.h"
#include "tests/support/ChildProcess.h"

namespace zem::test {

class TempRoot;

// The board serial number of the test roots (family code 0x2D).
inline constexpr zem::host::BoardSerial kTestSerial = {0x2D, 0x10, 0x9A, 0x00, 0xFF, 0x42, 0x07, 0xC3};

// Writes the board serial number file below the root.
void WriteBoardSerial(const TempRoot& root, const zem::host::BoardSerial& serial = kTestSerial);
// Writes the board serial number and a paired card "LogCard" below the root.
void PrepareHostStorage(const TempRoot& root);
// Writes a module list key (Run or Stop below): values "1", "2", … in order.
void WriteServiceList(const char* keyPath, const std::vector<std::string>& entries);

inline constexpr const char* kHostRunListKey = zem::host::kRunListKey;
inline constexpr const char* kHostStopListKey = zem::host::kStopListKey;

// The Run list of "ProgID:Interface" entries and the Stop list in reverse order; the
// registry store is closed after, so the host reads what was written.
void WriteRunAndStopLists(const std::vector<std::string>& modules);

// The real zem in the test's root, without the pause before it ends.
std::unique_ptr<ChildProcess> StartHost(const std::vector<std::string>& args = {});

// Sends the host's down message to every window and waits for the host's exit code (-1
// when it did not end in time, -2 when no window took the message).
int StopHost(ChildProcess& host, std::chrono::milliseconds timeout);

// The running host's module of that ProgID through its InterfaceManager, as its IDispatch.
HRESULT GetHostModule(const std::string& progId, zem::com::ComPtr<IDispatch>* module);

// The same as I (its description made known, so the proxy gives out the typed form).
template <class I>
HRESULT GetHostModule(const std::string& progId, zem::com::ComPtr<I>* module) {
  *module = nullptr;
  I::Describe();
  zem::com::ComPtr<IDispatch> dispatch;
  const HRESULT hr = GetHostModule(progId, &dispatch);
  if (FAILED(hr)) return hr;
  return dispatch->QueryInterface(I::kIid, module->put_void());
}

}  // namespace zem::test
