// A server program for the registration step's tests. Started as "...-hangs" it writes
// its pid to "<root>/run/probe-hangs.pid", lets go of the test's output and waits (30 s
// at most) to be ended; as "...-fails" it exits with 3; otherwise "/RegServer" writes
// HKEY_CLASSES_ROOT\SetupProbe.Server (value Program = its start name) and
// "/UnregServer" removes the key, exit code 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/os/Paths.h"
#include "platform/os/Registry.h"

namespace {

bool EndsWith(const std::string& text, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argv[0];
  if (EndsWith(name, "-hangs")) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    const std::string pidFile = (zem::os::RunDir() / "probe-hangs.pid").string();
    {
      std::ofstream(pidFile + ".new") << getpid() << "\n";
    }
    std::rename((pidFile + ".new").c_str(), pidFile.c_str());
    sleep(30);
    return 0;
  }
  if (EndsWith(name, "-fails")) return 3;
  if (argc < 2) return 1;
  const std::string command = argv[1];
  zem::os::RegKey root(zem::os::Hive::ClassesRoot);
  if (command == "/RegServer") {
    zem::os::RegKey key;
    if (zem::os::RegKey::Create(zem::os::Hive::ClassesRoot, "SetupProbe.Server", key) != ERROR_SUCCESS) return 2;
    return key.SetString("Program", name) == ERROR_SUCCESS ? 0 : 2;
  }
  if (command == "/UnregServer") return root.DeleteKey("SetupProbe.Server") == ERROR_SUCCESS ? 0 : 2;
  return 1;
}
