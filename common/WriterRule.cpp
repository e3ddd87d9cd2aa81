#include "common/WriterRule.h"

#include "platform/com/CallerIdentity.h"
#include "platform/log/Log.h"

namespace zem {

void LogWriter(const char* member) {
  const com::CallerIdentity c = com::CurrentCaller();
  logMessage(LOG_PRI_INFO, "%s called by process %d (%s)", member, static_cast<int>(c.pid), c.program.c_str());
}

}  // namespace zem
