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

int ReplaceFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size) noexcept {
  std::filesystem::path temporary = path;
  temporary += ".new";
  int fd = -1;
  do {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int rc = 0;
  const char* p = static_cast<const char*>(data);
  std::size_t left = size;
  while (rc == 0 && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      rc = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (rc == 0 && ::fsync(fd) != 0) rc = errno;
  if (::close(fd) != 0 && rc == 0) rc = errno;
  if (rc == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) {
    ::unlink(temporary.c_str());
    return rc;
  }
  // The rename itself reaches the disk with the folder (best effort).
  const int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

}  // namespace zem::os
