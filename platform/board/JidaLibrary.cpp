// The simulated JIDA library (Jida.h), built as the module jida.so.
#include <string>

#include "platform/board/BoardSimulation.h"
#include "platform/board/Jida.h"

namespace {

constexpr zem::board::JidaHandle kVgaBoard = 1;

// Turns the simulation's "fails" into JIDA's 0 and anything else into 1. Each call may use up one
// count of a fail line, so an entry point must ask only once.
int Answer(const char* entry) { return zem::board::SimulatedCallFails(entry) ? 0 : 1; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int JidaDllInitialize() { return Answer("JidaDllInitialize"); }

__attribute__((visibility("default"))) int JidaDllUninitialize() { return Answer("JidaDllUninitialize"); }

__attribute__((visibility("default"))) int JidaBoardOpenW(const char16_t* boardClass, std::uint32_t, std::uint32_t,
                                                          zem::board::JidaHandle* board) {
  // The arguments are tested before Answer, so a bad call costs no count. On failure *board is
  // left as it was.
  if (!boardClass || !board || std::u16string(boardClass) != u"VGA" || !Answer("JidaBoardOpenW")) return 0;
  *board = kVgaBoard;
  return 1;
}

__attribute__((visibility("default"))) int JidaBoardClose(zem::board::JidaHandle board) {
  return board == kVgaBoard ? Answer("JidaBoardClose") : 0;
}

__attribute__((visibility("default"))) int JidaVgaSetBacklightEnable(zem::board::JidaHandle board, std::uint32_t enable) {
  if (board != kVgaBoard || !Answer("JidaVgaSetBacklightEnable")) return 0;
  // Any non-zero enable is recorded as 1, and only after Answer has let the call succeed.
  zem::board::RecordSimulatedCall("JidaVgaSetBacklightEnable", enable ? 1 : 0);
  return 1;
}

}  // extern "C"
