// Settings of the probe network host: registry values under HKEY_LOCAL_MACHINE
// "Software\Brevik\pnethub". An absent value gives the built-in behaviour.
//
//   Speed        DWORD  UDP pacing rate in baud (default 9600; 0: no pause)
//   Address      SZ     own IPv4 address of the UDP line (default: the host name's first address)
//   Netmask      SZ     its mask (default: the mask of the interface holding the address,
//                       else 255.255.255.0)
//   BindAddress  SZ     local address the UDP socket binds (default: the own address)
//   Port         DWORD  local UDP port (default 3200)
//   PeerPort     DWORD  units' UDP port (default 3200)
//   AnswerDeadline    DWORD  ms without a good answer after which a silent unit is lost (30000)
//   ReconnectInterval DWORD  ms between the polls of a lost unit (31000)
//   subkey Peers, value "<a1a2>" SZ: IPv4 address pinned for that unit address
//   subkey Ports, value "COMn:" SZ: the tty device of that COM name (default /dev/ttyS<n-1>),
//                       read by the platform's mapping (platform/devices/ComPorts.h)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zem::pnet {

inline constexpr const char* kPNetKey = "Software\\Brevik\\pnethub";

inline constexpr std::uint32_t kDefaultAnswerDeadlineMs = 30000;
inline constexpr std::uint32_t kDefaultReconnectMs = 31000;

struct LineTimings {
  std::uint32_t answerDeadlineMs = kDefaultAnswerDeadlineMs;
  std::uint32_t reconnectMs = kDefaultReconnectMs;
};
LineTimings ReadLineTimings();

std::optional<std::uint32_t> ReadSettingDword(const char* name, const char* subKey = nullptr);
std::optional<std::string> ReadSettingString(const char* name, const char* subKey = nullptr);
// Every value of a subkey with its text (REG_SZ values only).
std::vector<std::pair<std::string, std::string>> ReadSettingStrings(const char* subKey);

}  // namespace zem::pnet
