// The reads behind the input records: a pump line from the pump line control, a VLLD
// sensor's reading and its parameters from the probe network host. Each failed COM call
// stops the read: no record then.
#pragma once

#include <cstdint>
#include <optional>

#include "common/interfaces/Pnethub.h"
#include "common/interfaces/VORNLib.h"
#include "lld/LldInput.h"

namespace zem::lld {

// status: the OnChange status (bit 0x20000000: interface unit error).
std::optional<LldInput> ReadVornLine(IVORND* vornd, std::int32_t lineId, std::uint32_t status);
// lost: the event reported the sensor lost.
std::optional<LldInput> ReadVlldData(IPNetHost* host, std::int32_t pnetId, bool lost);
std::optional<LldInput> ReadVlldParameters(IPNetHost* host, std::int32_t pnetId);

}  // namespace zem::lld
