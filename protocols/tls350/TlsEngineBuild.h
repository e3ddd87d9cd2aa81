// What tells the two builds of the TLS engine apart (vrproto350 and pexa2000).
#pragma once

#include <cstdint>
#include <string_view>

namespace zem::protocols {

struct TlsEngineBuild {
  const char* name;           // the frame's name, the banner's and the log identity "zem/<name>"
  const char* clientsPrefix;  // the prefix of the module connection messages
  const char* buildText;      // the banner's build text
  std::uint16_t defaultPort;
  std::string_view unknownReply;
};

// Not inline: an inline variable becomes a process-wide unique symbol of the plug-in that
// uses it, and such a library is never unloaded.
constexpr TlsEngineBuild kVrproto350Build{"vrproto350", "vrproto350", "2018.03.26 10:22", 2374,
                                                 std::string_view{"\x01" "9999FF1B" "\x03", 10}};
// The prefix is spelt so in this build's messages.
constexpr TlsEngineBuild kPexa2000Build{"pexa2000", "pxea2000", "2018.03.26 10:22", 2379,
                                               std::string_view{"\x01" "???FF42" "\x03", 9}};

}  // namespace zem::protocols
