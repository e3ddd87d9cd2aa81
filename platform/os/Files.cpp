#include "platform/os/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zem::os {

int CreatePrivateFile(const std::filesystem::path& path) noexcept {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // The mode asked for passes the umask; set it exactly.
  const int rc = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

}  // namespace zem::os
