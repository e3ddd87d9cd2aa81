/*
 * Lets calls from the own process pass at once and puts remote callers to AllowWriter.
 */
#include "probenet/PNetWriterRule.h"

#include "common/WriterRule.h"
#include "platform/com/CallerIdentity.h"
#include "probenet/PNetSettings.h"

namespace zem::pnet {

bool AllowPNetWriter(const char* member) {
  if (!com::CurrentCaller().remote) return true;
  return AllowWriter(member, kPNetKey);
}

}  // namespace zem::pnet
