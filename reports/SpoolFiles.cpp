/*
 * Carries out single file operations on console paths. MapSpoolPath turns each path into a real
 * one first, and an operation ends before it touches the file system when a path is refused.
 * Failures come back as false without a reason, since the std::error_code overloads report file
 * system errors instead of throwing them. No state is kept between calls, but a target folder must
 * exist before a file is copied, moved or appended into it.
 */
#include "reports/SpoolFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/os/Fd.h"
#include "platform/os/Paths.h"

namespace zem::reports {

std::optional<std::filesystem::path> MapSpoolPath(std::string_view consolePath) {
  if (consolePath.empty()) return std::nullopt;
  return zem::os::MapPath(consolePath);
}

std::optional<std::string> FileNameOf(std::string_view path) {
  // A backslash wins even when a slash follows it: "\a\b/c.xml" gives "b/c.xml". A path that ends
  // in the separator gives an empty name, not nullopt.
  std::size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) cut = path.rfind('/');
  if (cut == std::string_view::npos) return std::nullopt;
  return std::string(path.substr(cut + 1));
}

bool SpoolFileExists(std::string_view consolePath) {
  const auto path = MapSpoolPath(consolePath);
  std::error_code ec;
  return path && std::filesystem::exists(*path, ec);
}

bool CopySpoolFile(std::string_view from, std::string_view to) {
  const auto source = MapSpoolPath(from);
  const auto target = MapSpoolPath(to);
  if (!source || !target) return false;
  std::error_code ec;
  return std::filesystem::copy_file(*source, *target, std::filesystem::copy_options::overwrite_existing, ec);
}

bool MoveSpoolFile(std::string_view from, std::string_view to) {
  const auto source = MapSpoolPath(from);
  const auto target = MapSpoolPath(to);
  if (!source || !target) return false;
  std::error_code ec;
  std::filesystem::rename(*source, *target, ec);
  return !ec;
}

bool MoveSpoolFileNoReplace(std::string_view from, std::string_view to) {
  const auto source = MapSpoolPath(from);
  const auto target = MapSpoolPath(to);
  if (!source || !target) return false;
  // The new name is linked first, which fails when it exists; then the old one goes.
  if (::link(source->c_str(), target->c_str()) != 0) return false;
  // When this step fails the result is false, although both names now refer to the same file.
  return ::unlink(source->c_str()) == 0;
}

bool DeleteSpoolFile(std::string_view consolePath) {
  const auto path = MapSpoolPath(consolePath);
  if (!path) return false;
  return ::unlink(path->c_str()) == 0;
}

bool AppendSpoolFile(std::string_view consolePath, std::string_view bytes) {
  const auto path = MapSpoolPath(consolePath);
  if (!path) return false;
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
  zem::os::Fd fd(::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    // An interrupted write is tried again. A short one goes on from done: 60 of 100 bytes written
    // leave 40 for the next round.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool MakeSpoolFolder(std::string_view consolePath) {
  const auto path = MapSpoolPath(consolePath);
  if (!path) return false;
  std::error_code ec;
  std::filesystem::create_directories(*path, ec);
  return !ec;
}

}  // namespace zem::reports
