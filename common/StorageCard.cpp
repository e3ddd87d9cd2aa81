/*
 * Decides which folders directly below the root are cards, tests folders for marker entries and
 * empties folders. A CardRule object serves one call of IsStorageCard or ListStorageCards: it
 * reads the list file when built and the mount table at most once, so later changes show in the
 * next call. FindBackupCard turns each listed name into a console path before testing it.
 * DeleteFolderContents opens the folder and hands the descriptor to a recursion that works
 * relative to open folders.
 */
#include "common/StorageCard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

#include "platform/os/Paths.h"

namespace zem {
namespace {

namespace fs = std::filesystem;

// Accepts a single path component only, so that root / name is an entry directly below the root.
bool ValidName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string Trim(std::string s) {
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

std::set<std::string> ListedCards(const fs::path& root) {
  std::set<std::string> names;
  // A list file that cannot be opened yields no lines; then only mount points count as cards.
  std::ifstream in(root / std::string(kStorageCardList));
  std::string line;
  while (std::getline(in, line)) {
    std::string name = Trim(line);
    if (ValidName(name)) names.insert(name);
  }
  return names;
}

// Mount points as the kernel lists them, octal escapes (\040 for a blank) decoded.
std::set<std::string> MountPoints() {
  std::set<std::string> points;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // Fields: id parent major:minor root mount-point ...
    std::size_t pos = 0;
    // Steps past four blanks, which leaves pos at the fifth field; a line with fewer fields is
    // skipped.
    for (int field = 0; field < 4 && pos != std::string::npos; ++field) {
      pos = line.find(' ', pos);
      if (pos != std::string::npos) ++pos;
    }
    if (pos == std::string::npos) continue;
    std::size_t end = line.find(' ', pos);
    std::string raw = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    std::string decoded;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // An escape needs three octal digits after the backslash: \040 gives (0 * 8 + 4) * 8 + 0 =
      // 32, a blank. Otherwise the backslash is kept as it stands.
      if (raw[i] == '\\' && i + 3 < raw.size()) {
        int v = 0;
        bool ok = true;
        for (std::size_t k = 1; k <= 3; ++k) {
          char c = raw[i + k];
          if (c < '0' || c > '7') ok = false;
          v = v * 8 + (c - '0');
        }
        if (ok) {
          decoded.push_back(static_cast<char>(v));
          i += 3;
          continue;
        }
      }
      decoded.push_back(raw[i]);
    }
    points.insert(decoded);
  }
  return points;
}

class CardRule {
 public:
  CardRule() : root_(zem::os::Root()), listed_(ListedCards(root_)) {
    struct stat st{};
    if (::stat(root_.c_str(), &st) == 0) rootDev_ = st.st_dev;
  }

  bool IsCard(const std::string& name) {
    if (!ValidName(name)) return false;
    fs::path path = root_ / name;
    struct stat st{};
    // lstat describes a link itself, so a link to a folder fails the S_ISDIR test even when its
    // name is listed.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (listed_.count(name)) return true;
    if (st.st_dev != rootDev_) return true;
    // A bind mount from the root's own file system has the root's device number, so only the mount
    // table reveals it. The table is read for the first name that gets this far.
    if (!mounts_) mounts_ = MountPoints();
    std::error_code ec;
    // The kernel lists resolved paths, so links in the root's own path must be resolved before the
    // comparison.
    fs::path real = fs::weakly_canonical(path, ec);
    return !ec && mounts_->count(real.string()) > 0;
  }

  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  std::set<std::string> listed_;
  dev_t rootDev_ = 0;
  std::optional<std::set<std::string>> mounts_;
};

bool HoldsEntry(std::string_view folder, const char* name) {
  if (folder.empty()) return false;
  std::optional<fs::path> dir = folder.find_first_not_of("\\/") == std::string_view::npos
                                    ? std::optional<fs::path>(zem::os::Root())
                                    : zem::os::MapPath(folder);
  if (!dir) return false;
  struct stat st{};
  return ::lstat((*dir / name).c_str(), &st) == 0;
}

// Deletes the contents of the open folder dirFd. Returns false when any deletion failed.
bool DeleteContentsAt(int dirFd, bool removeSubfolders, bool stopAtFirstFailure) {
  std::vector<std::string> names;
  {
    // closedir closes the descriptor it works on, so it gets a duplicate and dirFd stays open for
    // the deletions below.
    int listFd = ::dup(dirFd);
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
      ::close(listFd);
      return false;
    }
    while (dirent* e = ::readdir(dir)) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(dir);
  }
  bool allDone = true;
  for (const std::string& name : names) {
    bool done;
    struct stat st{};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      done = errno == ENOENT;  // gone meanwhile
    } else if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      done = sub >= 0 && DeleteContentsAt(sub, removeSubfolders, stopAtFirstFailure);
      if (sub >= 0) ::close(sub);
      // After a failure inside, removal is still tried unless the first failure ends the run; the
      // final && done keeps the earlier failure in the result.
      if (removeSubfolders && (done || !stopAtFirstFailure)) {
        done = ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 && done;
      }
    } else {
      // Files, links, sockets: unlinked as they are. A symbolic link is never followed.
      done = ::unlinkat(dirFd, name.c_str(), 0) == 0;
    }
    if (!done) {
      allDone = false;
      if (stopAtFirstFailure) break;
    }
  }
  return allDone;
}

}  // namespace

bool IsStorageCard(std::string_view name) {
  CardRule rule;
  return rule.IsCard(std::string(name));
}

std::vector<std::string> ListStorageCards() {
  CardRule rule;
  std::vector<std::string> cards;
  std::error_code ec;
  for (fs::directory_iterator it(rule.root(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (rule.IsCard(name)) cards.push_back(name);
  }
  std::sort(cards.begin(), cards.end());
  return cards;
}

bool HasLogStorageKey(std::string_view folder) { return HoldsEntry(folder, "Kelda.sys"); }

bool HasCollectionSwitch(std::string_view folder) { return HoldsEntry(folder, "SLDdata.col"); }

bool WrapInBackslashes(std::string& text) {
  if (text.empty()) return false;
  text = "\\" + text + "\\";
  return true;
}

bool FindBackupCard(std::string& out) {
  out.clear();
  std::string chosen;
  for (const std::string& name : ListStorageCards()) {
    // Names come in ascending order, so the last fitting one wins: with A, B and C present and the
    // key in C, B is chosen.
    if (name == "Network" || name <= chosen) continue;
    std::string folder = "\\" + name + "\\";
    if (!HasLogStorageKey(folder) && !HasCollectionSwitch(folder)) chosen = name;
  }
  out = chosen;
  return WrapInBackslashes(out);
}

int DeleteFolderContents(std::string_view folder, bool removeSubfolders, bool stopAtFirstFailure) {
  std::optional<fs::path> dir = zem::os::MapPath(folder);
  if (!dir) return 0;
  struct stat st{};
  // Linux answers the open below with ENOTDIR for a link, which would count as a missing folder
  // and give 1, so a link is caught here first.
  if (::lstat(dir->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return 0;
  int fd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 1 : 0;
  bool done = DeleteContentsAt(fd, removeSubfolders, stopAtFirstFailure);
  ::close(fd);
  return done ? 1 : 0;
}

}  // namespace zem
