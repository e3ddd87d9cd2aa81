// CPOS: reading the service rows of tb_zemservice (or of the old tb_pos) and applying
// each to the channel list.
#include <string>

#include "common/DataAccessSession.h"
#include "platform/log/Log.h"
#include "protocols/posgate/Pos.h"

namespace zem::posgate {

using zem::com::Bstr;

namespace {

constexpr const char* kServiceQuery = "SELECT * FROM tb_zemservice WHERE srv_name='pos' OR srv_name='cons';";
constexpr const char* kOldQuery = "SELECT * FROM tb_pos;";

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
  DataAccessSession db;
  HRESULT hr = db.Create();
  if (FAILED(hr)) {
    logMessage(LOG_PRI_CRIT, "pos: DB access error: %x", static_cast<unsigned>(hr));
    return hr;
  }
  hr = db.Open();
  if (FAILED(hr)) return hr;
  HRESULT rows = db.Query(kServiceQuery);
  if (FAILED(rows)) {
    logMessage(LOG_PRI_WARNING, "pos: SYSTEM.DB 3.04 or higher required, try to use old config");
    rows = db.Query(kOldQuery);
  }
  for (; rows == S_OK; rows = db.Next()) ApplyServiceRow(db.Row());
  db.Close();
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
