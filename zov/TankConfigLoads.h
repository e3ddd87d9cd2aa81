// The three loads of a tank's configuration from the tables of other modules into its
// CZovTankRow, each on its own connection. Each first empties what it fills, so a
// failure leaves that part empty; S_OK, or the failure of create, open or execute.
#pragma once

#include "platform/com/HResult.h"
#include "zov/ZovTankRow.h"

namespace zem::zov {

// The tank's tb_tctable rows whose tct_visible begins with "Y", in the database's order.
HRESULT LoadCorrectionTable(CZovTankRow& tank);
// The tb_strapex points of the tank's newest tb_strap chart (latest stp_datetime_tc; of
// equal ones the first read); none when the tank has no chart.
HRESULT LoadLearnedChart(CZovTankRow& tank);
// The first two tb_stp rows of the tank with a pump line (stp_line), each with whether
// it has a probe (stp_probe not 0).
HRESULT LoadStpLines(CZovTankRow& tank);

}  // namespace zem::zov
