// CSocket: the mail client's TCP connection. Connect resolves the host (a dotted IPv4
// address or a name, the first IPv4 address) and connects; the socket is then
// non-blocking, and Send and Receive wait for it with poll, each within its bound.
// StartTls turns the connection into a TLS one (after the server agreed to STARTTLS);
// Send and Receive then go through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"

namespace zem::delivery {

class TlsSession;

class CSocket {
 public:
  CSocket();
  ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // How long one Send may wait for the socket, and Receive for a complete reply.
  void SetTimeouts(std::chrono::milliseconds send, std::chrono::milliseconds reply);

  // S_OK, or 0x80040D02 when the host cannot be resolved or connected (both logged).
  HRESULT Connect(const std::string& host, std::uint16_t port);
  // Sends every byte, or gives up (logged at priority 4) on a socket error or when the
  // send time-out passes; true when all went.
  bool Send(std::string_view bytes);
  // One complete reply (see SmtpReply.h) of at most size - 1 bytes; "" when none is
  // complete within the reply time-out or the connection ends first.
  std::string Receive(std::size_t size);
  // The TLS handshake over the connection; false (the reason in *why) when it fails.
  bool StartTls(const std::string& serverName, const std::string& caFile, std::string* why);
  bool IsTls() const { return tls_ != nullptr; }
  // True when a socket was open.
  bool Close();

 private:
  // One send or recv: > 0 bytes, 0 peer closed (read), -1 failure (errno or the TLS
  // error), -2 wait for *events first.
  ssize_t SendOnce(const char* data, std::size_t length, short* events);
  ssize_t ReceiveOnce(char* data, std::size_t length, short* events);

  int fd_ = -1;
  std::unique_ptr<TlsSession> tls_;
  std::chrono::milliseconds sendTimeout_;
  std::chrono::milliseconds replyTimeout_;
};

}  // namespace zem::delivery
