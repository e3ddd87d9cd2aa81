/*
 * Deletes the files that belong to an ended session, recognized by names that begin with its id.
 * The id is checked first, since it alone decides what is deleted; then a fixed table of folders
 * and extensions is walked, without entering subfolders. A folder that cannot be mapped or listed,
 * or a file that cannot be removed, does not stop the rest.
 */
#include "reports/SessionFiles.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/log/Log.h"
#include "reports/SpoolFiles.h"

namespace zem::reports {
namespace {

struct SessionFolder {
  const char* folder;
  const char* extension;
};
// A folder is listed once per extension, so the data folder is walked three times.
constexpr SessionFolder kSessionFolders[] = {{"\\Disk\\ZEM\\Spool\\httpd", "xml"},
                                             {"\\Disk\\ZEM\\Tmp\\report\\data", "xml"},
                                             {"\\Disk\\ZEM\\Tmp\\report\\data", "bmp"},
                                             {"\\Disk\\ZEM\\Tmp\\report\\data", "gif"}};

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The platform's file match: the name begins with the session and ends in ".<extension>",
// case ignored.
bool MatchesSession(std::string_view name, std::string_view session, std::string_view extension) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto equal = [&](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (lower(a[i]) != lower(b[i])) return false;
    return true;
  };
  // Guards the substr calls below and keeps session and extension from overlapping. For "ab12" and
  // "xml" the shortest match has 8 characters: "AB12.XML" fits, "ab12xml" does not.
  if (name.size() < session.size() + extension.size() + 1) return false;
  return equal(name.substr(0, session.size()), session) &&
         equal(name.substr(name.size() - extension.size()), extension) &&
         name[name.size() - extension.size() - 1] == '.';
}

}  // namespace

bool IsSessionId(std::string_view sessionId) {
  // An empty id would be a prefix of every name and so match all files with the extension.
  if (sessionId.empty()) return false;
  for (char c : sessionId)
    if (!IsAsciiAlnum(c)) return false;
  return true;
}

void DeleteSessionFiles(std::string_view sessionId) {
  if (!IsSessionId(sessionId)) {
    logMessage(LOG_PRI_WARNING, "report: SessionExpired ignored for a session id that is not alphanumeric");
    return;
  }
  for (const SessionFolder& f : kSessionFolders) {
    const auto folder = MapSpoolPath(f.folder);
    if (!folder) continue;
    std::error_code ec;
    // If the folder cannot be opened, ec is set and the loop has no entries, instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(*folder, ec)) {
      std::error_code typeError;
      if (entry.is_directory(typeError)) continue;
      const std::string name = entry.path().filename().string();
      if (!MatchesSession(name, sessionId, f.extension)) continue;
      std::filesystem::remove(entry.path(), typeError);
    }
  }
}

}  // namespace zem::reports
