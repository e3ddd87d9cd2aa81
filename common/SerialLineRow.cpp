/*
 * Looks up one row by its quoted name and copies its columns into the caller's setup.
 */
#include "common/SerialLineRow.h"

#include "common/DataAccessSession.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/Bstr.h"

namespace zem {

HRESULT ReadSerialLineRow(const std::string& iface, devices::SerialLineSetup* setup) {
  using com::Bstr;
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return hr;
  hr = db.Query("SELECT * FROM tb_serial WHERE ser_iface = " + sql::Literal(iface));
  // S_FALSE passes the FAILED macro, so the test is against S_OK; without a row the setup stays as
  // the caller left it.
  if (hr != S_OK) return hr;
  IROWKX* row = db.Row();
  Bstr parity;
  row->get_ValueInteger(Bstr("ser_brate"), &setup->baud);
  row->get_ValueInteger(Bstr("ser_data"), &setup->dataBits);
  row->get_ValueInteger(Bstr("ser_stop"), &setup->stopBits);
  row->get_ValueString(Bstr("ser_parity"), &parity);
  setup->parity = parity.str();
  return S_OK;
}

}  // namespace zem
