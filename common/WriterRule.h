// The writer rule: a member that changes state logs who asked for it, so that every
// change can be traced to the process that made it.
#pragma once

namespace zem {

// Logs "<member> called by process <pid> (<program>)" for the caller of the member
// running on this thread (CurrentCaller: the calling process, or this one).
void LogWriter(const char* member);

}  // namespace zem
