// The tb_serial row of a serial line (ser_iface its name), read through DataAccess on the
// system database.
#pragma once

#include <string>

#include "platform/com/HResult.h"
#include "platform/devices/SerialSettings.h"

namespace zem {

// S_OK with the row's ser_brate, ser_data, ser_stop and ser_parity; S_FALSE when there is
// no row of that name (each caller reports it in its own words); the DataAccess failure
// when the database cannot be read. The name reaches SQL only as a quoted literal.
HRESULT ReadSerialLineRow(const std::string& iface, devices::SerialLineSetup* setup);

}  // namespace zem
