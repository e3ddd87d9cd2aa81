// zeminit, the system supervisor: registers its classes on every start, keeps one
// instance per installation, shows its status window, keeps the database (cold start,
// restore, upgrade scripts, daily backup), serves the watchdog service and keeps the
// hardware watchdog alive until the system goes down.
//   zeminit                     run with \Disk\ZEM\Init\init.xml
//   zeminit -fin:"<path>"       run with another installation description
//   zeminit -RegServer | -UnregServer
// SIGTERM and SIGINT act as WM_CLOSE: a down request, not an exit.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "common/AppWindowClass.h"
#include "common/interfaces/PowerSupply.h"
#include "common/interfaces/Watchdog.h"
#include "common/interfaces/ZemTime.h"
#include "platform/board/PortIo.h"
#include "platform/com/Activation.h"
#include "platform/com/Object.h"
#include "platform/log/Log.h"
#include "platform/os/ClockSetting.h"
#include "supervisor/Backlight.h"
#include "supervisor/BoardControlPort.h"
#include "supervisor/BoardType.h"
#include "supervisor/CommandLine.h"
#include "supervisor/DatabaseCare.h"
#include "supervisor/GroupExecutor.h"
#include "supervisor/ProcessManager.h"
#include "supervisor/HardwareWatchdog.h"
#include "supervisor/ContinuousTime.h"
#include "supervisor/InitDescription.h"
#include "supervisor/PowerSupervision.h"
#include "supervisor/PowerSupplyObject.h"
#include "supervisor/ResetSource.h"
#include "supervisor/StatusScreen.h"
#include "supervisor/SupervisorLog.h"
#include "supervisor/SupervisorThread.h"
#include "supervisor/SupervisorWindow.h"
#include "supervisor/WatchdogObject.h"
#include "supervisor/WatchdogService.h"
#include "supervisor/WdtThread.h"
#include "supervisor/ZeminitTypeLibrary.h"
#include "supervisor/ZemTimeObject.h"

namespace {

using namespace zem::supervisor;

constexpr const char* kDefaultInitXml = "\\Disk\\ZEM\\Init\\init.xml";

// A wake-up of the main thread from another thread.
class Wake {
 public:
  Wake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Wake() {
    if (fd_ >= 0) close(fd_);
  }
  int Fd() const { return fd_; }
  void Post() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
  }
  void Drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

// The board firmware call that disables the NMI; the operands it takes from the
// processor's registers cannot be given on the simulated board, so only the port writes
// are made.
void DisableNmi(zem::board::PortIo& ports) {
  ports.Write16(0xAC1C, 0xFC53);
  ports.Write16(0xAC1C, 0x0007);
  ports.Write16(0xAC1E, 0x0000);
  Log(LOG_PRI_ERR, "NMI disabled.");
}

}  // namespace

int main(int argc, char** argv) {
  const SupervisorCommand command = ParseCommandLine(JoinArguments(argc, argv));
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  BindLogLibrary();
  // The supervisor starts the log server: what it logs before the server listens goes to
  // its terminal instead of being lost.
  zem::log::MirrorUnheardToStderr(true);

  HRESULT registration = S_OK;
  if (command.kind == SupervisorCommand::kUnregServer) {
    registration = UnregisterZeminit();
  } else {
    registration = RegisterZeminit();
  }
  if (command.kind != SupervisorCommand::kRun) {
    CoUninitialize();
    UnbindLogLibrary();
    return static_cast<int>(registration);
  }

  // Signals are read on the main thread only, so they arrive as window messages.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

  Log(LOG_PRI_INFO, "------------------ START SYSTEM ------------------ ");
  std::unique_ptr<zem::board::SimulatedPortIo> ports;
  try {
    ports = std::make_unique<zem::board::SimulatedPortIo>();
  } catch (const std::exception& e) {
    Log(LOG_PRI_ERR, "Board ports not available: %s", e.what());
  }
  std::shared_ptr<CWdtSelector> wdt;
  if (ports) wdt = CreateWdtSelector(DetectBoardType(), *ports);

  if (FindWindow(kWindowClass)) {
    Log(LOG_PRI_ERR, "already running.");
    CoUninitialize();
    UnbindLogLibrary();
    return 0;
  }

  SupervisorStatus status;
  const SupervisorMessages messages = SupervisorMessages::Register();
  SupervisorWindow procedure(status, messages, wdt.get());
  Wake quit;
  Wake destroyRequest;
  bool quitPosted = false;
  procedure.SetOnDestroy([&] {
    if (wdt) wdt->Stop();  // the simulated board's, or the kernel device disarmed
    wdt.reset();
    quitPosted = true;
    quit.Post();
  });
  zem::RegisterAppWindowClass(nullptr, kWindowClass,
                         [&procedure](zem::AppWindow& w, const zem::os::WindowMessage& m) { return procedure.Procedure(w, m); });
  std::unique_ptr<zem::AppWindow> window = zem::AppWindow::Create(kWindowClass, kWindowCaption);
  if (!window) {
    CoUninitialize();
    UnbindLogLibrary();
    return 0;
  }
  Screen().ClearTextRect();
  window->Send(WM_PAINT);

  std::string initXml = kDefaultInitXml;
  if (command.alternativePath) {
    initXml = command.path;
    Log(LOG_PRI_INFO, "Alternative init XML file.");
  }

  InitDescription description;
  WdtThread pinger(wdt);
  ScreenShowMessage show;
  ScreenTextRefresh statusText;
  OwnBoard board;
  DatabaseCare database;
  database.wdt = wdt.get();
  database.show = &show;
  database.status = &status;
  database.pinger = &pinger;
  database.board = &board;
  ProcessManager processes({.status = &status, .watchdog = nullptr, .care = &database, .statusText = &statusText});
  GroupExecutor groups(processes, description, &database, ReadGroupSettings());
  WatchdogService::Options options;
  options.runner = &groups;
  options.groupExists = [&description](const std::string& name) {
    for (const CommandGroup& group : description.groups()) {
      if (group.name == name) return true;
    }
    return false;
  };
  PowerSupervision power(status, {.notify = [&messages](LPARAM lParam) { BroadcastMessage(messages.powerNotify, 0, lParam); },
                                  .pause = nullptr});
  options.power = &power;
  WatchdogService watchdog(status, options);
  SetWatchdogService(&watchdog);
  processes.SetWatchdog(&watchdog);
  groups.SetWatchdog(&watchdog);
  SetGroupExecutor(&groups);
  // Tests and the demo record clock settings instead of making them (ZEM_CLOCK_SETTER=record).
  if (zem::os::InstallClockSetterFromEnvironment()) Log(LOG_PRI_INFO, "Clock settings are recorded, not made.");
  CTimeZemInit time(&show, WrapCheckMsSetting());
  SetZemTimeService(&time);
  SetPowerSupplyStatus(&status);
  DWORD classCookie = 0;
  CoRegisterClassObject(CLSID_Watchdog, zem::com::ClassFactory<CWatchdog>::Instance(), CLSCTX_LOCAL_SERVER,
                        REGCLS_MULTIPLEUSE, &classCookie);
  DWORD zemTimeCookie = 0;
  CoRegisterClassObject(CLSID_ZemTime, zem::com::ClassFactory<CZemTimeObject>::Instance(), CLSCTX_LOCAL_SERVER,
                        REGCLS_MULTIPLEUSE, &zemTimeCookie);
  DWORD powerSupplyCookie = 0;
  CoRegisterClassObject(CLSID_PowerSupply, zem::com::ClassFactory<CPowerSupply>::Instance(), CLSCTX_LOCAL_SERVER,
                        REGCLS_MULTIPLEUSE, &powerSupplyCookie);

  std::thread supervisor;
  try {
    supervisor = std::thread([&] {
      if (ports) WriteBoardControlPort(*ports, kBoardControlStart);
      BacklightControl backlight;
      if (!wdt || wdt->kind() == CWdtSelector::kNone) Log(LOG_PRI_WARNING, "Device type is unknown.");
      power.SetLowBatteryThreshold(wdt && wdt->kind() == CWdtSelector::kW83627 ? kLowBatteryMvW83627 : kLowBatteryMvSch3114);
      Log(LOG_PRI_INFO, "Low battery threshold %d.", wdt && wdt->kind() == CWdtSelector::kW83627 ? 7100 : 7600);
      SupervisorThread thread({.status = status,
                               .watchdog = watchdog,
                               .pinger = pinger,
                               .description = description,
                               .show = show,
                               .initXmlPath = initXml,
                               .downWaitMs = DownWaitMsSetting(),
                               .destroyWindow = [&destroyRequest] { destroyRequest.Post(); },
                               .systemInfoMessage = messages.systemInfo,
                               .downMessage = messages.down,
                               .database = &database,
                               .time = &time,
                               .power = &power,
                               .processes = &processes,
                               .groups = &groups});
      thread.Run();
      power.CloseBoard();
    });
  } catch (const std::exception&) {
    Log(LOG_PRI_ERR, "create thread error. close system.");
    quitPosted = true;
  }
  if (ports) DisableNmi(*ports);

  while (!quitPosted) {
    pollfd fds[4] = {{window->Fd(), POLLIN, 0}, {quit.Fd(), POLLIN, 0}, {destroyRequest.Fd(), POLLIN, 0},
                     {signalFd, POLLIN, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) window->Dispatch();
    if (fds[3].revents & POLLIN) {
      signalfd_siginfo info{};
      while (read(signalFd, &info, sizeof info) == sizeof info) {
        zem::os::WindowMessage close;
        close.msg = WM_CLOSE;
        close.senderPid = static_cast<pid_t>(info.ssi_pid);  // logged as the sender
        procedure.Procedure(*window, close);
      }
    }
    if (fds[2].revents & POLLIN) {
      destroyRequest.Drain();
      window->Destroy();
    }
  }
  CoRevokeClassObject(classCookie);
  CoRevokeClassObject(zemTimeCookie);
  CoRevokeClassObject(powerSupplyCookie);
  if (supervisor.joinable()) supervisor.join();
  SetGroupExecutor(nullptr);
  SetWatchdogService(nullptr);
  SetZemTimeService(nullptr);
  SetPowerSupplyStatus(nullptr);
  window.reset();
  if (signalFd >= 0) close(signalFd);
  CoUninitialize();
  UnbindLogLibrary();
  return 0;
}
