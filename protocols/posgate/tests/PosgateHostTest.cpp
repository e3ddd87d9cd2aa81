// The gateway in the real zem: the tank, sensor and line managers (the stand-ins of the
// tank and line managers under their real ProgIDs, the real SensorUnit over the probe
// network stand-in) and posgate in the Run list, the two TLS engine builds on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/WindowMessages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace {

void WriteList(const std::string& key, const std::vector<std::string>& entries) {
  zem::os::RegKey k;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, key, k), ERROR_SUCCESS);
  for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(k.SetString(std::to_string(i + 1), entries[i]), ERROR_SUCCESS);
}

std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Sends the request and reads up to ETX (or what came within 10 s).
std::string Ask(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reply.find('\x03') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

TEST(PosgateHostTest, BothEnginesAnswerInTheRealHostAndEndReleased) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  zem::test::TestDatabase db(root);
  root.MakeDir("Disk/ZEM/Tmp");
  const std::filesystem::path demo = ZEM_DEMO_DIR;
  root.MakeDir("board");
  root.MakeDir("LogCard/ZEM/Init");
  std::filesystem::copy_file(demo / "board/serial-number", root.path() / "board/serial-number");
  std::filesystem::copy_file(demo / "LogCard/ZEM/Init/Kelda.sys", root.path() / "LogCard/ZEM/Init/Kelda.sys");
  root.WriteFile("storage-cards", "LogCard\n");
  const std::filesystem::path engines = root.MakeDir("Disk/ZEM/Lib/POS");
  std::filesystem::copy_file(ZEM_VRPROTO350_LIBRARY, engines / "vrproto350.so");
  std::filesystem::copy_file(ZEM_PEXA2000_LIBRARY, engines / "pexa2000.so");
  ASSERT_TRUE(zem::test::RegisterModules(
      root, {"DataAccess", "EventUnit", "test_fake_pnethost", "test_fake_tank_manager", "SensorUnit",
             "test_fake_lld_manager", "posgate", "test_fake_watchdog", "zem"}));
  WriteList("Software\\Brevik\\Services\\Run",
            {"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost", "TankUnit.TankManager:ITankManager",
             "SensorUnit.SensorManager:ISensorManager", "LldUnit.LldManager:ILldManager", "Posgate.POS:IPOS"});
  WriteList("Software\\Brevik\\Services\\Stop",
            {"Posgate.POS:IPOS", "LldUnit.LldManager:ILldManager", "SensorUnit.SensorManager:ISensorManager",
             "TankUnit.TankManager:ITankManager", "Pnethub.PNetHost:IPNetHost", "EventUnit.EventManager:IEventManager"});
  {
    zem::os::RegKey k;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\protocols", k), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("ListenAddress", "127.0.0.1"), ERROR_SUCCESS);
  }
  const std::uint16_t vrPort = FreePort();
  std::uint16_t pexaPort = FreePort();
  while (pexaPort == vrPort) pexaPort = FreePort();
  db.Exec("INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto, srv_listen) VALUES "
          "('pos', 'Y', 'NET1', 'vrproto350', ':" + std::to_string(vrPort) + "'), "
          "('pos', 'Y', 'NET1', 'pexa2000', ':" + std::to_string(pexaPort) + "')");
  zem::os::CloseRegistryStore();

  zem::test::ChildProcess host("zem", {}, {"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log.WaitFor("pos: register POS1 [vrproto350] on NET1 :" + std::to_string(vrPort), std::chrono::seconds(30)));
  ASSERT_TRUE(log.WaitFor("pos: register POS2 [pexa2000] on NET1 :" + std::to_string(pexaPort), std::chrono::seconds(30)));
  ASSERT_TRUE(log.WaitFor(" ====================================", std::chrono::seconds(30)));
  EXPECT_EQ(log.TextsStartingWith("pos: activating").size(), 0u);
  EXPECT_EQ(Ask(vrPort, "\x01" "x12345"), std::string("\x01" "9999FF1B\x03", 10));
  EXPECT_EQ(Ask(pexaPort, "\x01" "x12345"), std::string("\x01???FF42\x03", 9));

  const HWND window = FindWindow("ZEM_APP");
  ASSERT_TRUE(window && PostMessage(window, RegisterWindowMessage("ZEMDownMessage"), 0, 0));
  EXPECT_EQ(host.Wait(std::chrono::seconds(20)), 0);
  EXPECT_TRUE(log.WaitFor("pos: unregister POS1 [vrproto350]"));
  EXPECT_TRUE(log.WaitFor("pos: unregister POS2 [pexa2000]"));
}

}  // namespace
