/*
 * Holds a nonblocking netlink socket that a wait loop can watch for IPv4 address changes, and
 * empties it on demand. If opening or binding fails, fd_ stays -1 and Drain and the destructor do
 * nothing.
 */
#include "probenet/AddressWatcher.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/log/Log.h"

namespace zem::pnet {

CAddressWatcher::CAddressWatcher() {
  fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_IPV4_IFADDR;
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) logMessage(LOG_PRI_WARNING, "pnethub: no address-change notification, error %d", errno);
}

CAddressWatcher::~CAddressWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

void CAddressWatcher::Drain() {
  char buffer[4096];
  // Message contents are dropped, since the wake-up itself is the news. Unread messages would keep
  // the descriptor readable.
  while (fd_ >= 0 && ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace zem::pnet
