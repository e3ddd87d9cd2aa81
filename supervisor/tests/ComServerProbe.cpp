// A server program for the registration step's tests. Started as "...-hangs" it never
// ends by itself (it leaves when the process that started it has gone); as "...-fails"
// it exits with 3; otherwise "/RegServer" writes HKEY_CLASSES_ROOT\SetupProbe.Server
// (value Program = its start name) and "/UnregServer" removes the key, exit code 0.
#include <unistd.h>

#include <cstring>
#include <string>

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
    const pid_t parent = getppid();
    while (getppid() == parent) usleep(50000);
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
