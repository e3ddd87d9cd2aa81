/*
 * Reads, replaces and finds database files for the supervisor and supplies the local time. A
 * replacement is prepared completely under a ".part" name beside the destination, and a rename
 * then switches it in one step, so a reader opens either the old file or the new one. Errors
 * travel as errno values, picked up before cleanup can change them. A folder that cannot be opened
 * gives an empty list of names.
 */
#include "supervisor/DatabaseFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/AsciiCase.h"
#include "platform/os/Clock.h"
#include "platform/os/Fd.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace zem::supervisor {
namespace {

using zem::os::Fd;

int CopyContents(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked: of 65536 it may store 40000, and the next round sends
    // the remaining 25536 from that offset.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && zem::os::EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

DatabaseHeader ReadDatabaseHeader(const std::filesystem::path& file, int* error) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (error) *error = errno;
    return DatabaseHeader::kUnreadable;
  }
  if (error) *error = 0;
  char header[16];
  std::size_t got = 0;
  // A read may return fewer than 16 bytes before the end of the file, so one call is not enough.
  while (got < sizeof header) {
    const ssize_t n = ::read(fd.get(), header + got, sizeof header - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof header && std::memcmp(header, "SQLite format", 13) == 0 ? DatabaseHeader::kSqlite
                                                                               : DatabaseHeader::kOther;
}

int ReplaceDatabaseFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return errno;
  const std::filesystem::path part = destination.string() + ".part";
  ::unlink(part.c_str());
  if (const int rc = zem::os::CreatePrivateFile(part); rc != 0) return rc;
  int rc = 0;
  {
    Fd out(::open(part.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (out.get() < 0) {
      rc = errno;
    } else {
      rc = CopyContents(in.get(), out.get());
      // The data has to be on disk before the rename, or a power loss could leave the
      // destination's name on an incomplete file.
      if (rc == 0 && ::fsync(out.get()) != 0) rc = errno;
      // Release hands the descriptor over so that close runs once and its error, such as a late
      // write failure, is seen.
      if (::close(out.Release()) != 0 && rc == 0) rc = errno;
    }
  }
  if (rc == 0) {
    for (const char* side : {"-journal", "-wal", "-shm"}) {
      const std::string file = destination.string() + side;
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        rc = errno;
        break;
      }
    }
  }
  if (rc == 0 && ::rename(part.c_str(), destination.c_str()) != 0) rc = errno;
  if (rc != 0) {
    ::unlink(part.c_str());
    return rc;
  }
  // The rename changes the folder's entries, so the folder is synced as well; a failure here is
  // not reported, as the new file is already in place.
  Fd folder(::open(destination.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return 0;
}

std::vector<std::string> FindFilesLike(const std::filesystem::path& folder, std::string_view prefix,
                                       std::string_view suffix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    // The length test keeps prefix and suffix from overlapping: "system_A_" and ".db" need at
    // least 12 characters. It also keeps the substr position from running below zero.
    if (name.size() < prefix.size() + suffix.size() || !StartsWithNoCase(name, prefix) ||
        !zem::os::EqualsIgnoreAsciiCase(name.substr(name.size() - suffix.size()), suffix))
      continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

zem::time::CalendarTime LocalNow() {
  zem::os::ClockSource& clock = zem::os::CurrentClock();
  const std::uint64_t utc = clock.UtcFileTime();
  zem::time::CalendarTime out;
  // A negative offset turns into a large unsigned value and the sum wraps back to the right
  // result: 1000 plus -300 gives 700.
  zem::time::FileTimeToCalendar(utc + static_cast<std::uint64_t>(clock.LocalOffset(utc)), &out);
  return out;
}

std::filesystem::path HostPath(std::string_view consolePath) {
  const auto mapped = zem::os::MapPath(consolePath);
  return mapped ? *mapped : std::filesystem::path();
}

}  // namespace zem::supervisor
