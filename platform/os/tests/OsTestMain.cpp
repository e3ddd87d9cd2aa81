// Test main of the OS layer: runs GoogleTest, or one child role when started by
// zem::test::SelfChild as "--child <role> args...". Children report on standard output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/os/NamedMutex.h"
#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"

namespace {

void Say(const std::string& line) {
  std::cout << line << std::endl;
}

std::string Hear() {
  std::string line;
  std::getline(std::cin, line);
  return line;
}

// reg-get <path> <value>: prints the REG_SZ value or "missing <code>".
// reg-set <path> <value> <text>: sets a REG_SZ value.
// reg-fill <path> <prefix> <count>: sets <prefix><i> = i as REG_DWORD, one write each.
int RegistryRole(const std::string& role, char** args, int n) {
  using namespace zem::os;
  if (role == "reg-get" && n == 2) {
    RegKey key;
    std::string text;
    LONG rc = RegKey::Open(Hive::LocalMachine, args[0], key);
    if (rc == ERROR_SUCCESS) rc = key.GetString(args[1], text);
    Say(rc == ERROR_SUCCESS ? "value " + text : "missing " + std::to_string(rc));
    return 0;
  }
  if (role == "reg-set" && n == 3) {
    RegKey key;
    LONG rc = RegKey::Create(Hive::LocalMachine, args[0], key);
    if (rc == ERROR_SUCCESS) rc = key.SetString(args[1], args[2]);
    Say("set " + std::to_string(rc));
    return 0;
  }
  if (role == "reg-fill" && n == 3) {
    int count = std::atoi(args[2]);
    for (int i = 0; i < count; ++i) {
      RegKey key;
      LONG rc = RegKey::Create(Hive::LocalMachine, args[0], key);
      if (rc == ERROR_SUCCESS) rc = key.SetDword(std::string(args[1]) + std::to_string(i), static_cast<DWORD>(i));
      if (rc != ERROR_SUCCESS) {
        Say("fail " + std::to_string(rc));
        return 1;
      }
    }
    Say("filled");
    return 0;
  }
  return -1;
}

// mutex-hold <name>: opens and acquires the mutex, prints "<existed> <wait result>",
// then on the line "release" releases it and prints "released"; stays until killed or EOF.
int MutexRole(const std::string& role, char** args, int n) {
  if (role != "mutex-hold" || n != 1) return -1;
  auto m = zem::os::NamedMutex::Create(args[0]);
  if (!m) {
    Say("failed");
    return 1;
  }
  auto r = m->Wait(3000);
  Say(std::string(m->AlreadyExisted() ? "existed " : "created ") + std::to_string(static_cast<int>(r)));
  for (;;) {
    std::string line = Hear();
    if (!std::cin) return 0;
    if (line == "release") Say(m->Release() ? "released" : "not-owner");
  }
}

// wnd-recv <class> <count>: owns a window, prints "ready <number of ZEMDownMessage>", then
// prints "got <msg> <wParam> <lParam>" for each of up to <count> messages (3 s at most).
// msg-id <name>: prints the registered number of the name.
int WindowRole(const std::string& role, char** args, int n) {
  if (role == "msg-id" && n == 1) {
    Say(std::to_string(RegisterWindowMessage(args[0])));
    return 0;
  }
  if (role != "wnd-recv" || n != 2) return -1;
  zem::os::MessageWindow window(args[0]);
  Say("ready " + std::to_string(RegisterWindowMessage("ZEMDownMessage")));
  int count = std::atoi(args[1]);
  for (int i = 0; i < count; ++i) {
    zem::os::WindowMessage m;
    if (!window.Receive(m, 3000)) break;
    Say("got " + std::to_string(m.msg) + " " + std::to_string(m.wParam) + " " + std::to_string(m.lParam));
  }
  Say("done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    std::string role = argv[2];
    char** args = argv + 3;
    int n = argc - 3;
    for (auto fn : {RegistryRole, MutexRole, WindowRole}) {
      int rc = fn(role, args, n);
      if (rc >= 0) return rc;
    }
    std::fprintf(stderr, "unknown child role %s\n", role.c_str());
    return 2;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
