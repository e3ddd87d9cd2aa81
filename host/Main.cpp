// The service host zem: registers its class, keeps one instance per installation,
// receives the system's registered messages on its window "ZEM_APP" and runs the service
// thread that drives the modules of the Run list.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "common/ModuleVersion.h"
#include "common/StorageMonitor.h"
#include "host/CardLogStorage.h"
#include "host/CommandLine.h"
#include "host/HostAlarms.h"
#include "host/HostContext.h"
#include "host/HostWindow.h"
#include "host/InterfaceManager.h"
#include "host/ServiceThread.h"
#include "platform/com/Activation.h"
#include "platform/com/Registration.h"
#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"

namespace {

using namespace zem::host;

constexpr const char* kBuildDate = "2015.05.13";

// The AppID keys of the program, besides the class registration.
HRESULT RegisterAppId(bool add) {
  const std::string appId = zem::com::GuidToString(APPID_zem);
  if (!add) {
    HKEY appIds = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, "AppID", 0, KEY_ALL_ACCESS, &appIds) == ERROR_SUCCESS) {
      RegDeleteKey(appIds, appId.c_str());
      RegDeleteKey(appIds, "zem.EXE");
      RegCloseKey(appIds);
    }
    return S_OK;
  }
  zem::os::RegKey key;
  if (zem::os::RegKey::Create(zem::os::Hive::ClassesRoot, "AppID\\" + appId, key) != ERROR_SUCCESS ||
      key.SetString("", "zem") != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  zem::os::RegKey exe;
  if (zem::os::RegKey::Create(zem::os::Hive::ClassesRoot, "AppID\\zem.EXE", exe) != ERROR_SUCCESS ||
      exe.SetString("AppID", appId) != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  return S_OK;
}

// The main thread's quit message: an eventfd the message loop polls beside the window.
class QuitSignal {
 public:
  QuitSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~QuitSignal() {
    if (fd_ >= 0) close(fd_);
  }
  int Fd() const { return fd_; }
  void Post() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof(one));
  }

 private:
  int fd_;
};

// A number from the environment within [0, highest], else the default.
unsigned long EnvNumber(const char* name, unsigned long highest, unsigned long otherwise) {
  if (const char* text = std::getenv(name)) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end != text && *end == '\0' && value <= highest) return value;
  }
  return otherwise;
}

// Test seams: how long the service thread pauses in state 0 before the process ends,
// and how many seconds of grace the modules get after the LOG storage was removed.
std::uint32_t ExitDelayMs() { return static_cast<std::uint32_t>(EnvNumber("ZEM_HOST_EXIT_DELAY_MS", 10000, 10000)); }
int StorageLostSeconds() { return static_cast<int>(EnvNumber("ZEM_HOST_STORAGE_GRACE_S", 20, 20)); }

// Test seam: with ZEM_HOST_SPACE_FILE set, the LOG storage's size and free space are the
// two numbers in that file ("total free", bytes), read at every check.
CardLogStorage::Options StorageOptions() {
  CardLogStorage::Options options;
  if (const char* file = std::getenv("ZEM_HOST_SPACE_FILE")) {
    const std::string path = file;
    options.querySpace = [path](const std::string&) -> std::optional<StorageSpace> {
      std::ifstream in(path);
      StorageSpace space;
      if (!(in >> space.total >> space.available)) return std::nullopt;
      return space;
    };
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string commandLine = JoinCommandLine(argc, argv);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  switch (FindSwitch(commandLine)) {
    case HostSwitch::kUnregServer: {
      HRESULT hr = RegisterAppId(false);
      const HRESULT classes = zem::com::UnregisterServer(ZemTypeLibrary());
      if (SUCCEEDED(hr)) hr = classes;
      logMessage(LOG_PRI_INFO, "UnregisterServer ret: %x", static_cast<unsigned>(hr));
      CoUninitialize();
      return hr;
    }
    case HostSwitch::kRegServer: {
      HRESULT hr = zem::com::RegisterServer(ZemTypeLibrary(), zem::com::ProgramPath(), zem::com::ServerKind::Local);
      if (SUCCEEDED(hr)) hr = RegisterAppId(true);
      logMessage(LOG_PRI_INFO, "RegisterServer ret: %x", static_cast<unsigned>(hr));
      CoUninitialize();
      return hr;
    }
    case HostSwitch::kEmbedding:
      logMessage(LOG_PRI_WARNING, "DCOM runs by no Kelda system. exit");
      CoUninitialize();
      return E_FAIL;
    case HostSwitch::kNone:
      break;
  }

  debugMessage(1, "ZEM starting.\n");
  logOpen("zem", kLogOptions, LOG_FAC_USER);
  debugMessage(1, "ZEM ready to run.\n");

  {
    zem::ModuleVersion version(nullptr);
    version.Load();
    logMessage(LOG_PRI_INFO, "version %s - %s", version.QueryValue(3), kBuildDate);
  }

  HostContext host;
  host.SetWatchdogTimeoutMs(WatchdogTimeoutMs(commandLine));
  host.SetStorage(std::make_unique<CardLogStorage>(host, StorageOptions()));

  const HostMessages messages = HostMessages::Register();

  // One host per installation: a second one finds the window and leaves quietly.
  if (FindWindow(kHostWindowClass)) {
    CoUninitialize();
    return 0;
  }
  std::unique_ptr<zem::os::MessageWindow> window;
  try {
    window = std::make_unique<zem::os::MessageWindow>(kHostWindowClass);
  } catch (const std::exception&) {
    CoUninitialize();
    return 0;
  }

  QuitSignal quit;
  host.SetPostQuit([&quit] { quit.Post(); });
  SetCurrentHost(&host);
  debugMessage(1, "ZEM init instance.\n");

  DWORD classCookie = 0;
  RegisterInterfaceManagerClass(&classCookie);

  // Cards that come or go from now on reach the main thread as device notices; those
  // present now are examined by the start of the LOG storage supervision.
  DeviceNotices notices;
  zem::StorageMonitor cards([&notices](unsigned event, const std::string& card) { notices.Push(event, card); });
  host.Storage().Start();
  host.Alarms().LookupOpenAlarms();

  ServiceMachine::Options options;
  options.exitDelayMs = ExitDelayMs();
  options.storageLostTimeouts = StorageLostSeconds();
  std::thread serviceThread;
  try {
    serviceThread = std::thread([&host, options] {
      ServiceMachine machine(host, options);
      machine.Run();
    });
  } catch (const std::exception&) {
    debugMessage(1, "ZEM - creating thread error\n");
  }

  if (serviceThread.joinable()) {
    const auto handler = [&](const zem::os::WindowMessage& m) { HostWindowProc(host, messages, m); };
    for (;;) {
      pollfd fds[3] = {{window->Fd(), POLLIN, 0}, {quit.Fd(), POLLIN, 0}, {notices.Fd(), POLLIN, 0}};
      const int n = poll(fds, 3, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents & POLLIN) window->Dispatch(handler);
      if (fds[1].revents & POLLIN) break;
      if (fds[2].revents & POLLIN) {
        for (const auto& [event, card] : notices.Take())
          HostDeviceChange(host, event, DBT_DEVTYP_PORT, CardDeviceName(card));
      }
    }
    serviceThread.join();
  }

  RevokeInterfaceManagerClass(classCookie);
  logMessage(LOG_PRI_INFO, "shutting down");
  debugMessage(1, "ZEM closing.");
  SetCurrentHost(nullptr);
  window.reset();
  CoUninitialize();
  return 0;
}
