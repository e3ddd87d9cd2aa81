// The EventLog coclass: clients write records, list and copy the file targets, and watch
// the queue's fill. It keeps no state: every call works on the process's log server.
#pragma once

#include "common/interfaces/EventLog.h"
#include "platform/com/Object.h"
#include "platform/com/SafeArray.h"
#include "platform/com/TypeLib.h"

namespace zem::logserver {

class LogServer;

// The server the EventLog objects of this process work on (set while it runs).
void SetEventLogServer(LogServer* server);

class CEventLog : public zem::com::Object<CEventLog, IEventLog> {
 public:
  HRESULT LogEntry(const zem::com::Bstr& Identity, std::int32_t nFacility, std::int32_t nPriority,
                   const zem::com::Bstr& Message) override;
  HRESULT get_LogTargetList(zem::com::Variant* pVal) override;
  HRESULT LogTargetCopy(std::int32_t nFiles, const zem::com::Bstr& LogTarget) override;
  HRESULT LogTargetCopyTo(std::int32_t nFiles, const zem::com::Bstr& LogTarget, const zem::com::Bstr& Path) override;
  HRESULT get_CurrentMessages(std::int32_t* pVal) override;
  HRESULT get_MaxQueueMessages(std::int32_t* pVal) override;

 protected:
  ~CEventLog() override = default;
};

const zem::com::TypeLibInfo& LogkeeperTypeLibrary();

// Builds the record LogEntry writes: "<PRI>stamp identity: message" or, without an
// identity, "<PRI>stamp message", with both NULs, at most 1024 bytes.
std::string BuildLogEntry(const std::string& identity, int facility, int priority, const std::string& message);

// Copies the files of a file target (nFiles -1: all, 0: the file, n: rotated file n) into
// a console folder; the HRESULTs of LogTargetCopyTo.
HRESULT CopyLogTargets(LogServer& server, int nFiles, const std::string& targetName, const std::string& destination);

}  // namespace zem::logserver
