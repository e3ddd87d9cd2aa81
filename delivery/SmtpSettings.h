// Settings of the mail module: registry values under HKEY_LOCAL_MACHINE
// "Software\Brevik\SmtpUnit", read at every Send. An absent value gives the default.
//
//   SendTimeoutMs        DWORD  how long one send may wait for the socket to take its bytes
//                               (default 30000)
//   ReplyTimeoutMs       DWORD  how long the client waits for a complete reply (default 25000)
//   AllowAuthWithoutTls  DWORD  non-zero: AUTH may go over a connection without TLS when the
//                               server offers no STARTTLS (default 0: such a send fails)
//   CaFile               SZ     PEM file of the certificates the server's must chain to
//                               (default: the system's trust store)
#pragma once

#include <cstdint>
#include <string>

namespace zem::delivery {

inline constexpr const char* kSmtpSettingsKey = "Software\\Brevik\\SmtpUnit";
inline constexpr std::uint32_t kDefaultSendTimeoutMs = 30000;
inline constexpr std::uint32_t kDefaultReplyTimeoutMs = 25000;

struct SmtpSettings {
  std::uint32_t sendTimeoutMs = kDefaultSendTimeoutMs;
  std::uint32_t replyTimeoutMs = kDefaultReplyTimeoutMs;
  bool allowAuthWithoutTls = false;
  std::string caFile;
};

SmtpSettings ReadSmtpSettings();

}  // namespace zem::delivery
