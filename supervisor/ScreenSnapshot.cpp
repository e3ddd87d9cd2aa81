/*
 * Draws the layout of the status window into a 24-bit bitmap in memory and writes it to a new
 * file. SaveScreenSnapshot settles the folder and the name and claims the file first, then joins
 * the bytes of SnapshotHeaders with the rows of RenderStatusWindow, so a name already taken costs
 * no rendering. The only input from the live screen is the text rectangle, copied from Screen()
 * during the call.
 */
#include "supervisor/ScreenSnapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/os/Paths.h"
#include "supervisor/DatabaseFiles.h"
#include "supervisor/StatusScreen.h"

namespace zem::supervisor {

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low byte first, as the bitmap format requires: 54 goes out as 36 00 00 00.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The status window as laid out: a dark background, the picture's and the text's
// rectangles in light tones (the texts themselves have no glyphs here). Rows bottom-up.
std::vector<std::uint8_t> RenderStatusWindow() {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSnapshotWidth) * kSnapshotHeight * 3, 0x20);
  {
    const Rect r = Screen().TextRect();
    for (int y = std::max(0, r.top); y < std::min(kSnapshotHeight, r.bottom); ++y) {
      // The bottom row leads: y = 767 starts at offset 0, y = 0 at 767 * 3072 = 2356224. A row of
      // 1024 * 3 = 3072 bytes is a multiple of 4 and needs no padding; another width may need it.
      const std::size_t row = static_cast<std::size_t>(kSnapshotHeight - 1 - y) * kSnapshotWidth * 3;
      for (int x = std::max(0, r.left); x < std::min(kSnapshotWidth, r.right); ++x) {
        pixels[row + static_cast<std::size_t>(x) * 3 + 0] = 0xE0;
        pixels[row + static_cast<std::size_t>(x) * 3 + 1] = 0xE0;
        pixels[row + static_cast<std::size_t>(x) * 3 + 2] = 0xE0;
      }
    }
  }
  return pixels;
}

}  // namespace

std::vector<std::uint8_t> SnapshotHeaders() {
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, 0);   // size
  Put16(out, 0);   // reserved
  Put16(out, 0);
  Put32(out, 54);  // data offset
  Put32(out, 40);
  Put32(out, kSnapshotWidth);
  Put32(out, kSnapshotHeight);
  Put16(out, 1);
  Put16(out, 24);
  for (int i = 0; i < 6; ++i) Put32(out, 0);  // compression, image size, resolutions, colours
  return out;
}

std::filesystem::path SaveScreenSnapshot() {
  const auto folder = zem::os::MapPathInsideRoot(kSnapshotFolder);
  if (!folder) return {};
  const zem::time::CalendarTime t = LocalNow();
  char name[40];
  std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d.bmp", t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  const std::filesystem::path path = *folder / name;
  // O_EXCL makes the open fail when the name exists, so a second snapshot within the same second
  // returns an empty path. A folder that could not be created also ends here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return {};
  std::vector<std::uint8_t> bytes = SnapshotHeaders();
  const std::vector<std::uint8_t> pixels = RenderStatusWindow();
  bytes.insert(bytes.end(), pixels.begin(), pixels.end());
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the rest is offered again from `done`.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == bytes.size() ? path : std::filesystem::path();
}

}  // namespace zem::supervisor
