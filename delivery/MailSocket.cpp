#include "delivery/MailSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/interfaces/SmtpUnit.h"
#include "delivery/MailTls.h"
#include "delivery/SmtpReply.h"
#include "delivery/SmtpSettings.h"
#include "platform/log/Log.h"

namespace zem::delivery {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until the deadline (0 when it has passed), for poll.
int MsLeft(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

CSocket::CSocket()
    : sendTimeout_(kDefaultSendTimeoutMs), replyTimeout_(kDefaultReplyTimeoutMs) {}

CSocket::~CSocket() { Close(); }

void CSocket::SetTimeouts(std::chrono::milliseconds send, std::chrono::milliseconds reply) {
  sendTimeout_ = send;
  replyTimeout_ = reply;
}

HRESULT CSocket::Connect(const std::string& host, std::uint16_t port) {
  Close();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int err = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (err != 0 || !found) {
      logMessage(LOG_PRI_ERR, "gethostbyname (%s) failed, err=%d", host.c_str(), err);
      if (found) freeaddrinfo(found);
      return SMTP_E_SOCKET;
    }
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    logMessage(LOG_PRI_ERR, "Cannot connect to socket (%s), err=%d", host.c_str(), errno);
    if (fd >= 0) ::close(fd);
    return SMTP_E_SOCKET;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  fd_ = fd;
  return S_OK;
}

ssize_t CSocket::SendOnce(const char* data, std::size_t length, short* events) {
  if (tls_) return tls_->Write(data, length, events);
  const ssize_t n = ::send(fd_, data, length, MSG_NOSIGNAL);
  if (n >= 0) return n;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    *events = POLLOUT;
    return -2;
  }
  return -1;
}

ssize_t CSocket::ReceiveOnce(char* data, std::size_t length, short* events) {
  if (tls_) return tls_->Read(data, length, events);
  const ssize_t n = ::recv(fd_, data, length, 0);
  if (n >= 0) return n;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    *events = POLLIN;
    return -2;
  }
  return -1;
}

bool CSocket::Send(std::string_view bytes) {
  if (fd_ < 0) return false;
  const auto deadline = SteadyClock::now() + sendTimeout_;
  std::size_t sent = 0;
  bool first = true;
  while (sent < bytes.size()) {
    short events = 0;
    const ssize_t n = SendOnce(bytes.data() + sent, bytes.size() - sent, &events);
    if (n == -1) {
      logMessage(LOG_PRI_WARNING, first ? "CSocket::Send Socket Error2=%d" : "CSocket::Send Socket Error=%d", errno);
      return false;
    }
    first = false;
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    pollfd p{fd_, events, 0};
    const int left = MsLeft(deadline);
    if (left == 0 || ::poll(&p, 1, left) == 0) {
      logMessage(LOG_PRI_WARNING, "CSocket::Send Socket Timeout");
      return false;
    }
  }
  return true;
}

std::string CSocket::Receive(std::size_t size) {
  if (fd_ < 0 || size < 2) return {};
  const auto deadline = SteadyClock::now() + replyTimeout_;
  ReplyAssembler reply(size - 1);
  char piece[4096];
  for (;;) {
    short events = POLLIN;
    if (!tls_ || !tls_->Pending()) {
      pollfd p{fd_, events, 0};
      const int left = MsLeft(deadline);
      if (left == 0 || ::poll(&p, 1, left) <= 0) return {};
    }
    const ssize_t n = ReceiveOnce(piece, sizeof piece, &events);
    if (n == 0 || n == -1) return {};
    if (n == -2) {
      // TLS may need the socket writable first (a renegotiation); wait for that.
      if (events == POLLOUT) {
        pollfd p{fd_, events, 0};
        const int left = MsLeft(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0) return {};
      }
      continue;
    }
    reply.Feed(std::string_view(piece, static_cast<std::size_t>(n)));
    if (reply.Complete()) return reply.Text();
    if (MsLeft(deadline) == 0) return {};
  }
}

bool CSocket::StartTls(const std::string& serverName, const std::string& caFile, std::string* why) {
  if (fd_ < 0 || tls_) {
    *why = fd_ < 0 ? "not connected" : "already TLS";
    return false;
  }
  tls_ = TlsSession::Start(fd_, serverName, caFile, replyTimeout_, why);
  return tls_ != nullptr;
}

bool CSocket::Close() {
  if (fd_ < 0) return false;
  if (tls_) tls_->Shutdown();
  tls_.reset();
  ::close(fd_);
  fd_ = -1;
  return true;
}

}  // namespace zem::delivery
