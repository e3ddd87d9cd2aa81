// The descriptions of the interfaces declared in EventLog.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/EventLog.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& IEventLog::Describe() {
  // Ids 1 to 6 follow the declaration order and identify the members to late-bound callers, so
  // existing numbers must stay as they are. LogTargetList, CurrentMessages and MaxQueueMessages
  // have only a Get entry because the interface declares no setters. LogTargetCopyTo takes the
  // same first two arguments as LogTargetCopy and adds Path as the third.
  static const zem::com::InterfaceInfo& info = zem::com::Describer<IEventLog>("IEventLog")
                                                   .Method<&IEventLog::LogEntry>(1, "LogEntry", {"Identity", "nFacility", "nPriority", "Message"})
                                                   .Get<&IEventLog::get_LogTargetList>(2, "LogTargetList", {"pVal"})
                                                   .Method<&IEventLog::LogTargetCopy>(3, "LogTargetCopy", {"nFiles", "LogTarget"})
                                                   .Method<&IEventLog::LogTargetCopyTo>(4, "LogTargetCopyTo", {"nFiles", "LogTarget", "Path"})
                                                   .Get<&IEventLog::get_CurrentMessages>(5, "CurrentMessages", {"pVal"})
                                                   .Get<&IEventLog::get_MaxQueueMessages>(6, "MaxQueueMessages", {"pVal"})
                                                   .Done();
  return info;
}
