/*
 * Maps a console path to a real path and then reads, replaces or deletes that file. MapReportPath
 * is the common first step, so a path it refuses never reaches a file system call. Failures come
 * back as nullopt or false, without a reason.
 */
#include "reports/ConsoleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/Fd.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "platform/os/Utf8.h"

namespace zem::reports {

std::optional<std::filesystem::path> MapReportPath(std::u16string_view consolePath) {
  if (consolePath.empty()) return std::nullopt;
  return zem::os::MapPath(zem::os::Utf16ToUtf8(consolePath));
}

std::optional<std::string> ReadConsoleFile(std::u16string_view consolePath, std::size_t maxBytes) {
  const auto path = MapReportPath(consolePath);
  if (!path) return std::nullopt;
  zem::os::Fd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));  // a pipe does not hold it up
  if (fd.get() < 0) return std::nullopt;
  struct stat st{};
  // Checks the opened descriptor, not the path, so the file tested is the very one read below.
  // Folders, pipes and devices are turned away.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return std::nullopt;
  std::string content;
  char buffer[8192];
  // Reads until end of file instead of relying on st_size, because the size can change meanwhile.
  // A read interrupted by a signal is simply repeated.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // The file may grow while it is read; the limit holds for what is returned.
    if (content.size() + static_cast<std::size_t>(n) > maxBytes) return std::nullopt;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

bool ReplaceConsoleFile(std::u16string_view consolePath, std::string_view content) {
  const auto path = MapReportPath(consolePath);
  if (!path) return false;
  return zem::os::ReplaceFileAtomically(*path, content.data(), content.size()) == 0;
}

bool DeleteReportFile(std::u16string_view consolePath) {
  const auto path = MapReportPath(consolePath);
  return path && ::unlink(path->c_str()) == 0;
}

}  // namespace zem::reports
