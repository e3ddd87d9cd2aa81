// TLS over a connected, non-blocking mail socket (after STARTTLS): TLS 1.2 or later, the
// server's certificate checked against the trust store (the CaFile setting, else the
// system's) and against the server name the client was configured with (a DNS name, or
// an IP address in its dotted form).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <sys/types.h>

namespace zem::delivery {

class TlsSession {
 public:
  // The handshake on fd within the time-out; nullptr on failure, with the reason in *why.
  static std::unique_ptr<TlsSession> Start(int fd, const std::string& serverName, const std::string& caFile,
                                           std::chrono::milliseconds timeout, std::string* why);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // As send and recv: bytes moved (> 0), 0 when the peer closed (Read), -1 on failure, or
  // -2 when the call must wait for *events (POLLIN or POLLOUT) first.
  ssize_t Write(const void* data, std::size_t length, short* events);
  ssize_t Read(void* data, std::size_t length, short* events);
  // Bytes already decrypted and waiting to be read.
  bool Pending() const;
  // Sends the close notice (not waiting for the peer's).
  void Shutdown();

 private:
  struct State;
  explicit TlsSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zem::delivery
