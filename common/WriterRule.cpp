/*
 * Logs each request with the calling process, then admits the caller when its program is in a list
 * read from the registry or when that list is empty; the list is looked up again on each check and
 * not kept here.
 */
#include "common/WriterRule.h"

#include "platform/com/CallerIdentity.h"
#include "platform/log/Log.h"
#include "platform/os/AsciiCase.h"
#include "platform/os/Registry.h"

#include <sstream>
#include <string>
#include <vector>

namespace zem {

void LogWriter(const char* member) {
  const com::CallerIdentity c = com::CurrentCaller();
  logMessage(LOG_PRI_INFO, "%s called by process %d (%s)", member, static_cast<int>(c.pid), c.program.c_str());
}

namespace {
std::vector<std::string> AllowedWriters(const char* settingsKey) {
  std::vector<std::string> names;
  os::RegKey key;
  if (os::RegKey::Open(os::Hive::LocalMachine, settingsKey, key) != ERROR_SUCCESS) return names;
  if (key.GetMultiString("Writers", names) == ERROR_SUCCESS) return names;
  std::string text;
  if (key.GetString("Writers", text) != ERROR_SUCCESS) return names;
  std::stringstream in(text);
  for (std::string name; std::getline(in, name, ',');) {
    const auto first = name.find_first_not_of(" \t");
    const auto last = name.find_last_not_of(" \t");
    // For "a.exe, ,b.exe" the middle piece is blank, so first is npos and the piece is dropped;
    // the other two are kept.
    if (first != std::string::npos) names.push_back(name.substr(first, last - first + 1));
  }
  return names;
}
}  // namespace

bool AllowWriter(const char* member, const char* settingsKey) {
  LogWriter(member);
  std::vector<std::string> allowed = AllowedWriters(settingsKey);
  // Only the multi-string form can bring empty names here; once they are gone, a list of nothing
  // else counts as no list.
  std::erase_if(allowed, [](const std::string& n) { return n.empty(); });
  if (allowed.empty()) return true;
  const com::CallerIdentity c = com::CurrentCaller();
  for (const std::string& name : allowed)
    if (os::EqualsIgnoreAsciiCase(name, c.program)) return true;
  logMessage(LOG_PRI_WARNING, "%s refused for process %d (%s)", member, static_cast<int>(c.pid), c.program.c_str());
  return false;
}

}  // namespace zem
