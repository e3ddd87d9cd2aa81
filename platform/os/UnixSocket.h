#pragma once
// Unix-domain socket addresses and the two ways this system opens them: connecting
// to a path, and binding a path only the system's user may reach.

#include <sys/types.h>
#include <sys/un.h>

#include <string_view>

namespace zem::os {

// Fills addr for path; false when the path does not fit sun_path (addr is zeroed).
bool FillUnixAddress(std::string_view path, sockaddr_un& addr);

// A socket of the given type (SOCK_STREAM, SOCK_DGRAM, with SOCK_NONBLOCK and the
// like or'ed in; SOCK_CLOEXEC is always added) connected to path, or -1 with errno
// set (ENAMETOOLONG for a path that does not fit).
int ConnectUnix(std::string_view path, int type);

// A socket of the given type bound to path with mode 0600 (no moment with a wider
// mode), or -1 with errno set. A file left at path is removed first. setOptions,
// when given, runs on the socket before bind (options that must hold for every
// datagram that can arrive, such as SO_PASSCRED).
int BindUnix(std::string_view path, int type, void (*setOptions)(int fd) = nullptr);

}  // namespace zem::os
