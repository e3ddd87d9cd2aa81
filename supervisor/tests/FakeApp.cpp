// A program the process manager's tests start: owns a window, writes every message it
// receives to a file, honours or ignores WM_CLOSE, and sleeps or exits with a code.
//   fake_app [--class NAME] [--out FILE] [--exit CODE] [--ignore-close] [--down-closes]
// With --down-closes it also ends on "ZEMDownMessage", as the service host does.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/WindowMessages.h"

int main(int argc, char** argv) {
  std::string windowClass = "fake_app";
  std::string out;
  int exitCode = -1;
  bool ignoreClose = false;
  bool downCloses = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--class" && i + 1 < argc) windowClass = argv[++i];
    else if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--exit" && i + 1 < argc) exitCode = std::atoi(argv[++i]);
    else if (a == "--ignore-close") ignoreClose = true;
    else if (a == "--down-closes") downCloses = true;
  }
  if (exitCode >= 0) return exitCode;
  std::atomic<bool> closed{false};
  auto note = [&out](const std::string& line) {
    if (out.empty()) return;
    if (std::FILE* f = std::fopen(out.c_str(), "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  };
  const UINT down = RegisterWindowMessage("ZEMDownMessage");
  zem::os::MessageWindow window(windowClass, [&](const zem::os::WindowMessage& m) {
    note("msg " + std::to_string(m.msg) + " " + std::to_string(m.wParam));
    if (m.msg == 0x0010 && !ignoreClose) closed.store(true);
    if (m.msg == down && downCloses) closed.store(true);
  });
  note("started " + std::to_string(::getpid()));
  while (!closed.load()) ::usleep(10000);
  return 0;
}
