/*
 * Turns a template or image name into a console path by building candidates in order and testing
 * them with FileExists. FindTemplateFile joins the name as plain text, while FindImageFile goes
 * through ResolveRelativePath, which applies climbs to the folder's text without touching the
 * disk. The current language is shared by all threads under a mutex and read anew by each lookup,
 * so a change takes effect from the next lookup on.
 */
#include "reports/ReportFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/os/Fd.h"
#include "reports/ConsoleFile.h"

namespace zem::reports {

namespace {

// Guards g_language. ReportLanguage returns a copy because a reference would be read after the
// lock is gone.
std::mutex g_languageLock;
std::u16string g_language;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::size_t LastSeparator(std::u16string_view text) { return text.find_last_of(u"\\/"); }

// The first "../" or "..\" at or after from.
std::size_t FindClimb(std::u16string_view reference, std::size_t from) {
  // The search moves on by one character, not two, so overlapping dots are seen: in ".../x" the
  // pair at 0 is followed by a dot, and the pair at 1 is the climb.
  for (std::size_t at = reference.find(u"..", from); at != std::u16string_view::npos;
       at = reference.find(u"..", at + 1)) {
    if (at + 2 < reference.size() && IsSeparator(reference[at + 2])) return at;
  }
  return std::u16string_view::npos;
}

}  // namespace

bool SetReportLanguage(std::u16string_view language) {
  if (language.size() > kMaxLanguageLength) return false;
  std::lock_guard lock(g_languageLock);
  g_language.assign(language);
  return true;
}

std::u16string ReportLanguage() {
  std::lock_guard lock(g_languageLock);
  return g_language;
}

bool FileExists(std::u16string_view consolePath) {
  const auto path = MapReportPath(consolePath);
  if (!path) return false;
  // Opened as the platform's lookup does: a folder is not a file that can be read.
  zem::os::Fd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st{};
  // A directory can be opened read-only too, so the type decides. fstat asks about the descriptor
  // just opened rather than looking the path up again, and O_NONBLOCK keeps the open from waiting
  // on a FIFO without a writer.
  return ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

int FindTemplateFile(std::u16string_view name, std::u16string* path) {
  if (path == nullptr) return -1;
  // name must not be a view into *path, since the text is cleared before name is used.
  path->clear();
  if (name.empty()) return -1;
  const std::u16string base(kReportBaseFolder);
  const std::u16string candidates[] = {
      base + u"\\" + ReportLanguage() + u"\\" + std::u16string(name),
      base + u"\\OEM\\" + std::u16string(name),
      base + u"\\C\\" + std::u16string(name),
  };
  for (const std::u16string& candidate : candidates) {
    if (FileExists(candidate)) {
      *path = candidate;
      return 0;
    }
  }
  return -1;
}

std::u16string FindImageFile(std::u16string_view reference) {
  const std::u16string base(kReportBaseFolder);
  for (const std::u16string& folder : {base + u"\\" + ReportLanguage(), base + u"\\OEM"}) {
    std::u16string resolved = ResolveRelativePath(folder, reference);
    if (!resolved.empty() && FileExists(resolved)) return resolved;
  }
  return ResolveRelativePath(base + u"\\C", reference);
}

std::u16string ResolveRelativePath(std::u16string_view base, std::u16string_view reference) {
  if (base.empty()) return {};
  std::u16string folder(base);
  if (IsSeparator(folder.back())) {
    folder.pop_back();
  } else if (folder.find(u'.') != std::u16string::npos) {
    // The base names a file: its folder remains (a bare file name stays as it is).
    const std::size_t cut = LastSeparator(folder);
    if (cut != std::u16string::npos) folder.resize(cut);
  }
  // rest marks where the unread reference begins. With base "\a\b\c" and "../../x.bmp", the first
  // climb leaves "\a\b" and rest 3, the second "\a" and rest 6, giving "\a/x.bmp".
  std::size_t rest = 0;
  for (std::size_t climb = FindClimb(reference, rest); climb != std::u16string_view::npos;
       climb = FindClimb(reference, rest)) {
    const std::size_t cut = LastSeparator(folder);
    // A base of "\a" still allows one climb, which leaves an empty folder and "/x"; a second climb
    // finds no separator and ends here.
    if (cut == std::u16string::npos) return {};  // above the root of the console's files
    folder.resize(cut);
    rest = climb + 3;
  }
  return folder + u"/" + std::u16string(reference.substr(rest));
}

}  // namespace zem::reports
