// The tag that the tank inventory's log lines and debug records carry.
#pragma once

namespace zem::tanks {

inline constexpr const char* kTankLogTag = "TNKU";

}  // namespace zem::tanks
