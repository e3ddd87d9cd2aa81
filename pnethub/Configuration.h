// The probe network's configuration from "\Disk\ZEM\Db\system.db": the lines
// (tb_zemservice, or the older tb_pnet), the units known in advance (tb_peripherial) and
// the devices (tb_probe, tb_sensor, tb_mdensity). A row with an error is logged and
// skips only itself.
#pragma once

#include "platform/com/HResult.h"

namespace zem::pnethub {

class CPNetNetwork;

// S_OK also when no line is configured; the failure of DataAccess or of the open.
HRESULT LoadConfiguration(CPNetNetwork& network);

}  // namespace zem::pnethub
