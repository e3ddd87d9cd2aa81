/*
 * Carries out the EventLog calls: records go to the log queue, while listing, copying and the fill
 * counts work on the server set with SetEventLogServer. LogEntry needs no server here; it checks
 * its numbers, has BuildLogEntry format the record and queues it. Both copy calls end in
 * CopyLogTargets, which checks the destination, finds the target by name and copies the matching
 * files. Without a server the list of targets is empty and the copy and count calls fail.
 */
#include "logserver/EventLog.h"

#include <sys/statvfs.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "common/StorageCard.h"
#include "logserver/LogRecord.h"
#include "logserver/LogServer.h"
#include "platform/log/TimeStamp.h"
#include "platform/os/Paths.h"

namespace zem::logserver {
namespace {

// Not owned here. The calls load it once into a local, so that the null check and the later use
// see the same pointer.
std::atomic<LogServer*> g_server{nullptr};

}  // namespace

void SetEventLogServer(LogServer* server) { g_server = server; }

std::string BuildLogEntry(const std::string& identity, int facility, int priority, const std::string& message) {
  // The priority takes the low three bits, which is why LogEntry limits it to 0..7: facility 16
  // with priority 3 gives 16 * 8 + 3 = 131, written as <131>.
  std::string record = "<" + std::to_string(facility * 8 + priority) + ">" + zem::log::LocalTimeStamp();
  if (!identity.empty()) record += identity + ":";
  record += " ";
  record += message;
  // The cut leaves room for the two NULs: a longer record keeps its first 1022 bytes, loses its
  // end and comes to exactly 1024.
  if (record.size() > 1024 - 2) record.resize(1024 - 2);
  record.append(2, '\0');
  return record;
}

HRESULT CEventLog::LogEntry(const zem::com::Bstr& Identity, std::int32_t nFacility, std::int32_t nPriority,
                            const zem::com::Bstr& Message) {
  if (nFacility < 0 || nFacility > 127 || nPriority < 0 || nPriority > 7) return E_INVALIDARG;
  WriteLogQueue(BuildLogEntry(Identity.str(), nFacility, nPriority, Message.str()));
  return S_OK;  // also when the queue write failed
}

HRESULT CEventLog::get_LogTargetList(zem::com::Variant* pVal) {
  if (pVal == nullptr) return E_POINTER;
  LogServer* server = g_server;
  std::vector<std::pair<std::string, std::string>> files;
  // No server is not an error: the array then has no elements and the call still returns S_OK.
  if (server != nullptr) files = server->Receiver().FileTargets();
  auto array = zem::com::SafeArray::Vector(VT_VARIANT, static_cast<ULONG>(files.size()));
  for (std::size_t i = 0; i < files.size(); ++i) {
    array.PutElement({static_cast<LONG>(i)}, zem::com::Variant(files[i].first));
  }
  *pVal = zem::com::Variant(std::move(array));
  return S_OK;
}

HRESULT CopyLogTargets(LogServer& server, int nFiles, const std::string& targetName, const std::string& destination) {
  // LOG storage and ZOV data cards are never written.
  if (zem::HasLogStorageKey(destination) || zem::HasCollectionSwitch(destination)) return E_INVALIDARG;
  std::string path;
  // A target's name is also the path of its file, so the exact match found here is what gets
  // mapped and copied.
  for (const auto& [name, file] : server.Receiver().FileTargets()) {
    if (name == targetName) {
      path = name;
      break;
    }
  }
  if (path.empty()) return E_INVALIDARG;
  // Keeps a file from being copied onto itself. This compares text, not folders: a destination
  // that occurs anywhere in the path is refused, and so is an empty one that gets this far.
  if (path.find(destination) != std::string::npos) return E_FAIL;
  auto destFolder = zem::os::MapPath(destination);
  auto sourceFile = zem::os::MapPath(path);
  if (!destFolder || !sourceFile) return E_INVALIDARG;  // outside the installation root

  // Pattern: the file and every name that begins with it (-1), the file (0), rotated file n.
  std::string base = sourceFile->filename().string();
  // For a base of sys.log, -1 takes sys.log, sys.log.1 and also sys.log.old, 0 takes just sys.log,
  // and 2 takes just sys.log.2.
  auto matches = [&](const std::string& name) {
    if (nFiles < 0) return name.rfind(base, 0) == 0;
    if (nFiles == 0) return name == base;
    return name == base + "." + std::to_string(nFiles);
  };
  std::error_code ec;
  std::vector<std::filesystem::path> found;
  // A folder that cannot be opened sets ec and yields no entries, so it ends in E_FAIL below
  // instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(sourceFile->parent_path(), ec)) {
    if (entry.is_regular_file(ec) && matches(entry.path().filename().string())) found.push_back(entry.path());
  }
  if (found.empty()) return E_FAIL;
  // Directory order is unspecified; sorting fixes which files are copied first when space runs
  // out. It goes by text, so sys.log.10 comes before sys.log.2.
  std::sort(found.begin(), found.end());
  for (const auto& source : found) {
    struct statvfs fs{};
    // Asked again for each file, because the copies before it have used up space.
    if (::statvfs(destFolder->c_str(), &fs) != 0) return E_NOINTERFACE;
    auto freeBytes = static_cast<std::uintmax_t>(fs.f_bavail) * fs.f_frsize;
    auto size = std::filesystem::file_size(source, ec);
    // The full size must be free even if an older copy is about to be overwritten. Files copied
    // before this return stay at the destination.
    if (!ec && freeBytes < size) {
      errno = 0;
      server.Receiver().ReportInternal("insufficient space on destination folder to copy %s",
                                       source.filename().c_str());
      return E_OUTOFMEMORY;
    }
    std::filesystem::copy_file(source, *destFolder / source.filename(), std::filesystem::copy_options::overwrite_existing,
                               ec);
  }
  return S_OK;
}

HRESULT CEventLog::LogTargetCopy(std::int32_t nFiles, const zem::com::Bstr& LogTarget) {
  LogServer* server = g_server;
  std::string card;
  // The card is looked for only when there is a server; it then becomes the destination and passes
  // the same checks as a caller's path.
  if (server == nullptr || !zem::FindBackupCard(card)) return E_INVALIDARG;
  return CopyLogTargets(*server, nFiles, LogTarget.str(), card);
}

HRESULT CEventLog::LogTargetCopyTo(std::int32_t nFiles, const zem::com::Bstr& LogTarget, const zem::com::Bstr& Path) {
  LogServer* server = g_server;
  if (server == nullptr) return E_INVALIDARG;
  return CopyLogTargets(*server, nFiles, LogTarget.str(), Path.str());
}

HRESULT CEventLog::get_CurrentMessages(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = -1;
  // From here on a failing call leaves -1 in *pVal, so the caller does not read an old count.
  LogServer* server = g_server;
  if (server == nullptr || !server->Queue().IsOpen()) return E_FAIL;
  *pVal = static_cast<std::int32_t>(server->Queue().CurrentMessages());
  return S_OK;
}

HRESULT CEventLog::get_MaxQueueMessages(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = -1;
  LogServer* server = g_server;
  if (server == nullptr || !server->Queue().IsOpen()) return E_FAIL;
  *pVal = static_cast<std::int32_t>(server->Queue().MaxMessages());
  return S_OK;
}

const zem::com::TypeLibInfo& LogkeeperTypeLibrary() {
  // Built once on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_LOGKEEPERLib,
      .name = "LOGKEEPERLib",
      .helpString = "logkeeper 1.0 Type Library",
      .interfaces = {&IEventLog::Describe()},
      .coclasses = {{.clsid = CLSID_EventLog,
                     .name = "EventLog",
                     .description = "EventLog Class",
                     .progId = "Logkeeper.EventLog.1",
                     .versionIndependentProgId = "Logkeeper.EventLog",
                     .interfaces = {&IEventLog::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CEventLog>::Instance}}};
  return lib;
}

}  // namespace zem::logserver
