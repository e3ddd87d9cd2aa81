// The command table of the TLS engine: 99 rows and the terminating row, tried in order.
// It is where the command families (commands/) meet the engine: a row's slots run the
// family's handlers on the engine's report service.
#pragma once

#include <cstddef>

#include "common/interfaces/PosEngine.h"

namespace zem::protocols {

inline constexpr std::size_t kTlsCommandRows = 99;

// The rows and the terminating row (pattern null).
extern const TlsCommandRow kTlsCommandTable[kTlsCommandRows + 1];

// Whether the row is one of the commands that change data: clear alarms ("s00300",
// "003"), erase deliveries ("s051??"), set the time ("s50100??????????", "500??????????").
bool IsSetCommandRow(const TlsCommandRow* row);

}  // namespace zem::protocols
