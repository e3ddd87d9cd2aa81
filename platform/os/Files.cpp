/*
 * Creates owner-only files and replaces file contents so that readers never meet a half-written
 * file. A replacement writes its blocks to a temporary file beside the target, flushes and closes
 * it, then renames it over the target and flushes the folder. The first error stops the sequence,
 * removes the temporary file and is reported with the step reached.
 */
#include "platform/os/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zem::os {

int CreatePrivateFile(const std::filesystem::path& path) noexcept {
  int fd = -1;
  do {
    // O_EXCL makes the existence test and the creation one step, so of two callers racing for a
    // path one gets EEXIST.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // The mode asked for passes the umask; set it exactly.
  const int rc = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

int ReplaceFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size) noexcept {
  const FileBlock block{data, size};
  return ReplaceFileAtomically(path, std::span<const FileBlock>(&block, 1));
}

namespace {

// Writes the block whole; 0 or the errno (EIO when the file takes no more bytes).
int WriteBlock(int fd, const FileBlock& block, std::size_t* written) {
  const char* p = static_cast<const char*>(block.data);
  std::size_t left = block.size;
  *written = 0;
  while (left > 0) {
    // A write may take only part of the block, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    left -= static_cast<std::size_t>(n);
    *written += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int ReplaceFileAtomically(const std::filesystem::path& path, std::span<const FileBlock> blocks,
                          FileReplaceFailure* failure) noexcept {
  FileReplaceFailure where;
  std::filesystem::path temporary = path;
  temporary += ".new";
  int fd = -1;
  do {
    // O_TRUNC clears what an interrupted replacement may have left under this name.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int rc = errno;
    where.step = FileReplaceFailure::kCreate;
    if (failure) *failure = where;
    return rc;
  }
  int rc = 0;
  for (std::size_t i = 0; rc == 0 && i < blocks.size(); ++i) {
    // WriteBlock restarts the count for each block: with blocks of 10 and 20 bytes, a failure 5
    // bytes into the second reports block 1, written 5.
    rc = WriteBlock(fd, blocks[i], &where.written);
    if (rc != 0) {
      where.step = FileReplaceFailure::kWrite;
      where.block = i;
    }
  }
  // The data must be on the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  if (rc == 0 && ::fsync(fd) != 0) rc = errno;
  // The descriptor is closed even after an error, but the first error is the one kept.
  if (::close(fd) != 0 && rc == 0) rc = errno;
  if (rc == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) {
    // No step recorded yet means that all blocks were written and the flush, close or rename
    // failed.
    if (where.step == FileReplaceFailure::kNone) where.step = FileReplaceFailure::kCommit;
    if (failure) *failure = where;
    ::unlink(temporary.c_str());
    return rc;
  }
  // The rename itself reaches the disk with the folder (best effort).
  const int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  if (failure) *failure = where;
  return 0;
}

}  // namespace zem::os
