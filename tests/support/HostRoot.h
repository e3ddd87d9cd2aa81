// A root in which the real service host starts its modules: a board serial number and a
// storage card paired with it (the host starts modules only with its LOG storage in
// place), and the Run and Stop lists. Subsystem tests that run the real zem use it.
#pragma once

#include <string>
#include <vector>

namespace zem::test {

class TempRoot;

// Writes the board serial number and a paired card "LogCard" below the root.
void PrepareHostStorage(const TempRoot& root);
// Writes a module list key (Run or Stop below): values "1", "2", … in order.
void WriteServiceList(const char* keyPath, const std::vector<std::string>& entries);

inline constexpr const char* kHostRunListKey = "Software\\Brevik\\Services\\Run";
inline constexpr const char* kHostStopListKey = "Software\\Brevik\\Services\\Stop";

}  // namespace zem::test
