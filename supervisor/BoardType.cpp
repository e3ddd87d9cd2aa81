/*
 * Reads BoardType first and consults Baud only when that read fails, so a stored BoardType of 0 is
 * returned as it is. A key that cannot be opened also gives 0.
 */
#include "supervisor/BoardType.h"

#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {
namespace {

int AskTheBoard() {
  Log(LOG_PRI_ERR, "JIDA DLL open error");
  return 0;
}

}  // namespace

int DetectBoardType() {
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kBoardKey, key) != ERROR_SUCCESS) return 0;
  DWORD type = 0;
  if (key.GetDword("BoardType", type) == ERROR_SUCCESS) return type == 1 ? AskTheBoard() : static_cast<int>(type);
  DWORD baud = 0;
  if (key.GetDword("Baud", baud) != ERROR_SUCCESS || baud == 115200) return 0;
  return AskTheBoard();
}

}  // namespace zem::supervisor
