#include "common/SerialLineRow.h"

#include "common/DataAccessInterface.h"
#include "common/interfaces/DataAccess.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"

namespace zem {

HRESULT ReadSerialLineRow(const std::string& iface, devices::SerialLineSetup* setup) {
  using com::Bstr;
  com::ComPtr<IDAOKX> dao;
  HRESULT hr = com::CreateInstance<IDAOKX>(kProgIdDAOKXIndependent, &dao, CLSCTX_ALL);
  if (FAILED(hr)) return hr;
  if (!dao) return E_POINTER;
  com::ComPtr<IRSKX> rs;
  com::ComPtr<IROWKX> row;
  if (FAILED(hr = GetDataAccessInterface(dao.get(), "IRSKX", &rs)) ||
      FAILED(hr = GetDataAccessInterface(dao.get(), "IROWKX", &row)))
    return hr;
  if (FAILED(hr = dao->Open(Bstr("\\Disk\\ZEM\\Db\\system.db"), Bstr(""), Bstr("")))) return hr;
  hr = dao->Execute(Bstr("SELECT * FROM tb_serial WHERE ser_iface = " + sql::Literal(iface)));
  if (SUCCEEDED(hr) && rs->MoveFirst() == S_OK) {
    Bstr parity;
    row->get_ValueInteger(Bstr("ser_brate"), &setup->baud);
    row->get_ValueInteger(Bstr("ser_data"), &setup->dataBits);
    row->get_ValueInteger(Bstr("ser_stop"), &setup->stopBits);
    row->get_ValueString(Bstr("ser_parity"), &parity);
    setup->parity = parity.str();
    hr = S_OK;
  } else if (SUCCEEDED(hr)) {
    hr = S_FALSE;
  }
  dao->Close();
  return hr;
}

}  // namespace zem
