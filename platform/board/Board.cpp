/*
 * Turns the serial-number setting into a board handle and reads the serial back through it. The
 * handle is the file descriptor itself, so no table of open boards is kept here. Each serial query
 * rereads and reparses the text, and the textual form is built from the binary one.
 */
#include "platform/board/Board.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "platform/board/BoardSimulation.h"
#include "platform/os/Paths.h"

namespace {

using zem::board::BoardHandle;

std::optional<std::array<std::uint8_t, 8>> ParseSerial(const char* text, std::size_t length) {
  std::array<std::uint8_t, 8> bytes{};
  std::size_t digits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isxdigit(c)) {
      if (digits == 16) return std::nullopt;
      const int v = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
      // The first digit of a pair is shifted up by the second: "A4" gives 0x0A, then 0xA4.
      bytes[digits / 2] = static_cast<std::uint8_t>((bytes[digits / 2] << 4) | v);
      ++digits;
    } else if (!(std::isspace(c) || c == ':' || c == '-')) {
      return std::nullopt;
    }
  }
  if (digits != 16) return std::nullopt;
  return bytes;
}

}  // namespace

// A handle is the open setting file, so every BoardOpen has its own.
BoardHandle BoardOpen() {
  if (zem::board::SimulatedCallFails("BoardOpen")) return zem::board::kNoBoard;
  const std::string path = (zem::os::Root() / zem::board::kSerialNumberFile).string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? zem::board::kNoBoard : static_cast<BoardHandle>(fd);
}

bool BoardGetBinarySerialNumber(BoardHandle handle, std::uint8_t* buffer, std::size_t size) {
  if (handle < 0 || !buffer) return false;
  char text[128];
  // Reading at offset 0 leaves the descriptor's position alone, so repeated calls on one handle
  // start at the beginning.
  const ssize_t n = ::pread(static_cast<int>(handle), text, sizeof text, 0);
  // A completely filled buffer may mean a cut-off file, so it is refused; at most 127 bytes are
  // accepted.
  if (n < 0 || static_cast<std::size_t>(n) == sizeof text) return false;
  const std::optional<std::array<std::uint8_t, 8>> serial = ParseSerial(text, static_cast<std::size_t>(n));
  if (!serial) return false;
  std::memcpy(buffer, serial->data(), size < serial->size() ? size : serial->size());
  return true;
}

namespace zem::board::detail {
void ReleaseInputEvent(BoardHandle handle);
bool IsOpenBoard(BoardHandle handle) { return handle >= 0 && ::fcntl(static_cast<int>(handle), F_GETFD) != -1; }
}  // namespace zem::board::detail

void BoardClose(BoardHandle handle) {
  if (handle < 0) return;
  // Must precede close: the system may reuse the descriptor number at once, and a new handle would
  // then be mistaken for this holder.
  zem::board::detail::ReleaseInputEvent(handle);
  ::close(static_cast<int>(handle));
}

int BoardGetSerialNumber(BoardHandle handle, char* buffer, std::size_t size) {
  std::uint8_t serial[8];
  if (!BoardGetBinarySerialNumber(handle, serial, sizeof serial)) return 1;
  if (!buffer || size < 13) return 2;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Bytes 1 to 6 are used; 0xA4 becomes 'A', then '4'.
  for (int i = 0; i < 6; ++i) {
    buffer[2 * i] = kDigits[serial[1 + i] >> 4];
    buffer[2 * i + 1] = kDigits[serial[1 + i] & 0xF];
  }
  buffer[12] = '\0';
  return 0;
}
