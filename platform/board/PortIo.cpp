/*
 * Maps each port number to the byte at the same offset of one file, which the constructor opens
 * and the destructor closes. Reads and writes name their offset explicitly, so no file position is
 * shared between calls. The lock orders the threads that use one object.
 */
#include "platform/board/PortIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/os/Paths.h"

namespace zem::board {

SimulatedPortIo::SimulatedPortIo() {
  const std::filesystem::path path = zem::os::Root() / kPortSpaceFile;
  std::error_code ignored;
  // The error can be ignored here because open then fails too, and that failure is thrown with the
  // path.
  std::filesystem::create_directories(path.parent_path(), ignored);
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path.string());
}

SimulatedPortIo::~SimulatedPortIo() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint8_t SimulatedPortIo::Read(std::uint16_t port) {
  std::lock_guard guard(lock_);
  std::uint8_t value = 0;
  return ::pread(fd_, &value, 1, port) == 1 ? value : 0;  // beyond the file's end: 0
}

void SimulatedPortIo::Write(std::uint16_t port, std::uint8_t value) {
  std::lock_guard guard(lock_);
  [[maybe_unused]] const ssize_t n = ::pwrite(fd_, &value, 1, port);
}

void SimulatedPortIo::Write16(std::uint16_t port, std::uint16_t value) {
  std::lock_guard guard(lock_);
  // The low byte goes first: 0xFC53 written to 0xAC1C puts 0x53 there and 0xFC at 0xAC1D.
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  [[maybe_unused]] const ssize_t n = ::pwrite(fd_, bytes, sizeof bytes, port);
}

}  // namespace zem::board
