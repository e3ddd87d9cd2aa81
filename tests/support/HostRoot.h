// A root in which the real service host starts its modules: a board serial number and a
// storage card paired with it (the host starts modules only with its LOG storage in
// place), and the Run and Stop lists. The host's own tests and the subsystem tests that
// run the real zem use it.
#pragma once

#include <string>
#include <vector>

#include "host/CardLogStorage.h"

namespace zem::test {

class TempRoot;

// The board serial number of the test roots (family code 0x2D).
inline constexpr zem::host::BoardSerial kTestSerial = {0x2D, 0x10, 0x9A, 0x00, 0xFF, 0x42, 0x07, 0xC3};

// Writes the board serial number file below the root.
void WriteBoardSerial(const TempRoot& root, const zem::host::BoardSerial& serial = kTestSerial);
// Writes the board serial number and a paired card "LogCard" below the root.
void PrepareHostStorage(const TempRoot& root);
// Writes a module list key (Run or Stop below): values "1", "2", … in order.
void WriteServiceList(const char* keyPath, const std::vector<std::string>& entries);

inline constexpr const char* kHostRunListKey = "Software\\Brevik\\Services\\Run";
inline constexpr const char* kHostStopListKey = "Software\\Brevik\\Services\\Stop";

}  // namespace zem::test
