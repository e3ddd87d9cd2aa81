/*
 * Opens Unix-domain sockets by path for clients and servers. Both openers build the address before
 * they make a socket, so a path that does not fit costs no descriptor. A descriptor then goes
 * either to the caller, who must close it, or is closed here with the failing call's errno kept.
 */
#include "platform/os/UnixSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zem::os {

bool FillUnixAddress(std::string_view path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // One byte stays free for the terminating zero that the memset left: with Linux's 108-byte
  // sun_path, 107 bytes fit and 108 do not.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

int ConnectUnix(std::string_view path, int type) {
  sockaddr_un addr;
  if (!FillUnixAddress(path, addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // close may overwrite errno, so the reason for the failed connect is saved across it.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int BindUnix(std::string_view path, int type, void (*setOptions)(int fd)) {
  sockaddr_un addr;
  if (!FillUnixAddress(path, addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (setOptions) setOptions(fd);
  ::unlink(addr.sun_path);
  const mode_t old = ::umask(0177);  // the file is never wider than 0600
  const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc != 0 || ::chmod(addr.sun_path, 0600) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace zem::os
