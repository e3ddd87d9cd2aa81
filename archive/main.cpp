// dbguard: the archive keeper. Keeps the archive \Disk\ZEM\Db\system.dbw in step with the
// live database on one low-priority worker (nice 10) and ends when its window "dbguard"
// gets WM_APP with wParam 2, on SIGTERM or SIGINT. A second start tells the running one
// (wParam 8 when its command line holds "C", else 0) and ends at once.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "archive/ArchiveKeeper.h"
#include "archive/KeeperSettings.h"
#include "archive/KeeperWindow.h"
#include "platform/com/Activation.h"

namespace {

bool CommandLineHoldsC(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strchr(argv[i], 'C') != nullptr) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zem::archive;
  if (const HWND running = FindWindow(kKeeperWindowClass)) {
    PostMessage(running, WM_APP, CommandLineHoldsC(argc, argv) ? kSecondStartWithC : kSecondStart, 0);
    return 0;
  }

  // Signals are read on the main thread only, and close the window as WM_APP 2 does.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

  bool quit = false;
  int quitCode = 0;
  zem::RegisterAppWindowClass(nullptr, kKeeperWindowClass,
                              [&](zem::AppWindow& window, const zem::os::WindowMessage& message) {
                                return KeeperWindowProcedure(window, message, [&](int code) {
                                  quit = true;
                                  quitCode = code;
                                });
                              });
  std::unique_ptr<zem::AppWindow> window = zem::AppWindow::Create(kKeeperWindowClass, kKeeperWindowClass);
  if (!window) return 0;

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CArchiveKeeper keeper(ReadKeeperTiming(), KeeperPaths::Installation());
  keeper.Start(zem::kThreadPriorityLowest);

  while (!quit) {
    pollfd fds[2] = {{window->Fd(), POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (poll(fds, signalFd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) window->Dispatch();
    if (signalFd >= 0 && (fds[1].revents & POLLIN)) {
      signalfd_siginfo info{};
      while (read(signalFd, &info, sizeof info) == sizeof info) {
        if (!quit) window->Send(WM_APP, kCloseKeeper);
      }
    }
  }
  keeper.StopWorker(INFINITE);
  CoUninitialize();
  window.reset();
  if (signalFd >= 0) close(signalFd);
  return quitCode;
}
