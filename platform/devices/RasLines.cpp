/*
 * Hands out the installed line control or, without one, a default that reports no lines and
 * accepts every request.
 */
#include "platform/devices/RasLines.h"

#include <atomic>

namespace zem::devices {
namespace {

class NoRasServer final : public RasLineControl {
 public:
  DWORD GetLines(std::vector<RasLine>& lines) override {
    // Empties the list so that a caller's earlier entries do not pass for lines.
    lines.clear();
    return ERROR_SUCCESS;
  }
  DWORD DisableLine(const RasLine&) override { return ERROR_SUCCESS; }
  DWORD EnableLine(const RasLine&) override { return ERROR_SUCCESS; }
};

NoRasServer g_platform;
std::atomic<RasLineControl*> g_installed{nullptr};

}  // namespace

RasLineControl& CurrentRasLineControl() {
  RasLineControl* installed = g_installed.load();
  return installed ? *installed : g_platform;
}

// Ownership stays with the caller, who must keep the object alive while it is in use.
void SetRasLineControl(RasLineControl* control) { g_installed.store(control); }

}  // namespace zem::devices
