// CPOS: reading the service rows of tb_zemservice (or of the old tb_pos) and applying
// each to the channel list.
#include <string>

#include "common/interfaces/DataAccess.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "protocols/posgate/Pos.h"

namespace zem::posgate {

using zem::com::Bstr;
using zem::com::ComPtr;

namespace {

constexpr const char* kDatabase = "\\Disk\\ZEM\\Db\\system.db";
constexpr const char* kServiceQuery = "SELECT * FROM tb_zemservice WHERE srv_name='pos' OR srv_name='cons';";
constexpr const char* kOldQuery = "SELECT * FROM tb_pos;";

template <class T>
HRESULT Fetch(IDAOKX* dao, const char* name, ComPtr<T>* out) {
  ComPtr<IDispatch> d;
  HRESULT hr = dao->GetInterface(Bstr(name), d.put());
  if (FAILED(hr)) return hr;
  if (!d) return E_NOINTERFACE;
  return d.As(out);
}

bool ReadText(IROWKX* row, const std::string& column, std::string* out) {
  Bstr value;
  if (FAILED(row->get_ValueString(Bstr(column), &value))) return false;
  *out = value.str();
  return true;
}

std::string TextOrEmpty(IROWKX* row, const std::string& column) {
  std::string text;
  ReadText(row, column, &text);
  return text;
}

}  // namespace

HRESULT CPOS::LoadConfiguration() {
  row_ = 1;
  ComPtr<IDAOKX> dao;
  HRESULT hr = CoCreateInstance(CLSID_DAOKX, nullptr, CLSCTX_ALL, IDAOKX::kIid, dao.put_void());
  if (hr == S_OK && !dao) hr = E_POINTER;
  if (FAILED(hr)) {
    logMessage(LOG_PRI_CRIT, "pos: DB access error: %x", static_cast<unsigned>(hr));
    return hr;
  }
  ComPtr<IRSKX> rs;
  ComPtr<IROWKX> row;
  if (FAILED(hr = Fetch(dao.get(), "IRSKX", &rs)) || FAILED(hr = Fetch(dao.get(), "IROWKX", &row))) {
    logMessage(LOG_PRI_CRIT, "pos: DB access error: %x", static_cast<unsigned>(hr));
    return hr;
  }
  hr = dao->Open(Bstr(kDatabase), Bstr(""), Bstr(""));
  if (FAILED(hr)) return hr;
  if (FAILED(dao->Execute(Bstr(kServiceQuery)))) {
    logMessage(LOG_PRI_WARNING, "pos: SYSTEM.DB 3.04 or higher required, try to use old config");
    dao->Execute(Bstr(kOldQuery));
  }
  for (HRESULT move = rs->MoveFirst(); move == S_OK; move = rs->MoveNext()) ApplyServiceRow(row.get());
  dao->Close();
  logMessage(LOG_PRI_INFO, "pos: configured");
  return S_OK;
}

void CPOS::ApplyServiceRow(IROWKX* row) {
  // The form of the row's first column names the other five.
  std::string proto;
  std::string prefix = "srv_";
  if (!ReadText(row, "srv_proto", &proto)) {
    prefix = "pos_";
    if (!ReadText(row, "pos_proto", &proto)) return;
  }
  std::string visible;
  const bool inUse = ReadText(row, prefix + "visible", &visible) && !visible.empty() && visible[0] == 'Y';
  const std::string iface = TextOrEmpty(row, prefix + "iface");
  const std::string listen = TextOrEmpty(row, prefix + "listen");
  const std::string units = TextOrEmpty(row, prefix + "units");
  const std::string extras = TextOrEmpty(row, prefix + "extras");
  const PosEngineConfig record{sizeof(PosEngineConfig), row_, iface.c_str(), listen.c_str(), units.c_str(),
                               extras.c_str(), nullptr, nullptr};

  if (CPosChannel* channel = FindChannel(iface, proto)) {
    channel->ClearStale();
    channel->UnloadEngine();
    if (!inUse || channel->LoadEngine(proto, record) != S_OK) RemoveChannel(channel);
  } else if (inUse) {
    AddChannel(proto, record);
  }
  // The texts go with this scope: an engine keeps its own copies from Init.
  ++row_;
}

}  // namespace zem::posgate
