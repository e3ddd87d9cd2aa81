/*
 * Turns a complete request into at most an acknowledgement and a reply, and owns the module
 * connections that commands draw on. Dispatch clears the shared reply text, finds the table row by
 * the first character and calls its handler; AccessChallenge, for one, fills that text and sends
 * it through the framer. OpenClients builds the connections in order of need, and CloseClients
 * undoes them, also after an open that stopped halfway.
 */
#include "protocols/kx4/Kx4Command.h"

#include "common/ConvertUnit.h"
#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "protocols/kx4/Kx4Request.h"

namespace zem::protocols {
namespace {

using zem::com::Bstr;
using zem::com::ComPtr;

constexpr const char* kPumpsOfHoseMap = "SELECT DISTINCT hsm_pumpid FROM tb_hosemap ";

}  // namespace

// Gets the module by its ProgID as IDispatch, then asks that for the wanted interface. A success
// without a pointer becomes E_NOINTERFACE, and other success codes become S_OK, so callers may
// compare with S_OK and then use the pointer.
HRESULT CKX4Command::OpenModule(IInterfaceManager* manager, const char* progId, const IID& iid, void** out) {
  ComPtr<IDispatch> dispatch;
  HRESULT hr = manager->GetInterfaceVB(Bstr(progId), dispatch.put());
  if (SUCCEEDED(hr) && !dispatch) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = dispatch->QueryInterface(iid, out);
  if (SUCCEEDED(hr) && !*out) hr = E_NOINTERFACE;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CKX4Command::OpenSalesManager(IInterfaceManager* manager) {
  ISalesManager::Describe();
  HRESULT hr = OpenModule(manager, kSalesManagerProgId, ISalesManager::kIid, sales_.put_void());
  if (hr == S_OK) {
    hr = sales_->SetProtocol(0);
    // Refused: another engine feeds the pump data; the claim is not ours to give back.
    if (FAILED(hr)) sales_ = nullptr;
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CKX4Command::OpenClients() {
  // Starting from nothing returns a claim held from an earlier open before a new one is requested.
  CloseClients();
  HRESULT hr = db_.Create();
  if (FAILED(hr)) {
    logWMessage(LOG_PRI_WARNING, "kx4: can not open DB, error %X", static_cast<unsigned>(hr));
    db_.Reset();
    return hr;
  }
  if (FAILED(hr = db_.Open())) {
    db_.Reset();
    return hr;
  }
  IInterfaceManager::Describe();
  ComPtr<IInterfaceManager> manager;
  hr = CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager, manager.put_void());
  if (SUCCEEDED(hr) && !manager) hr = E_NOINTERFACE;
  if (FAILED(hr)) {
    logWMessage(LOG_PRI_WARNING, "kx4: can not open InterfaceManager. error %X", static_cast<unsigned>(hr));
    // From here on a failure leaves the database and any modules already obtained in place;
    // CKX4Engine::Start calls CloseClients to release them.
    return hr;
  }
  ITankManager::Describe();
  ITank::Describe();
  if ((hr = OpenModule(manager.get(), kTankManagerProgId, ITankManager::kIid, tanks_.put_void())) != S_OK) {
    logWMessage(LOG_PRI_WARNING, "kx4: can not open Tank interface error %X", static_cast<unsigned>(hr));
    return hr;
  }
  // Outside acr mode sales_ stays null, which also makes NotifyPumps do nothing.
  if (acr_ && (hr = OpenSalesManager(manager.get())) != S_OK) {
    logWMessage(LOG_PRI_WARNING, "kx4: can not open Sales interface. Error %X", static_cast<unsigned>(hr));
    return hr;
  }
  ISensorManager::Describe();
  // From this module on a failure is only logged: hr is overwritten by the next step and the
  // function still ends with S_OK, leaving the pointer for users to check.
  if ((hr = OpenModule(manager.get(), kSensorManagerProgId, ISensorManager::kIid, sensors_.put_void())) != S_OK)
    logWMessage(LOG_PRI_WARNING, "kx4: can not open Sensor interface error %X", static_cast<unsigned>(hr));
  IPNetHost::Describe();
  if ((hr = OpenModule(manager.get(), kPNetHostProgId, IPNetHost::kIid, pnet_.put_void())) != S_OK)
    logWMessage(LOG_PRI_WARNING, "kx4: can not open PNet interface. Error %X", static_cast<unsigned>(hr));
  IDiagnosticManager::Describe();
  if ((hr = OpenModule(manager.get(), kDiagnosticManagerProgId, IDiagnosticManager::kIid,
                       diagnostics_.put_void())) != S_OK)
    logWMessage(LOG_PRI_WARNING, "kx4: can not open Diagnostic interface. Error %X", static_cast<unsigned>(hr));
  return S_OK;
}

HRESULT CKX4Command::CloseClients() {
  diagnostics_ = nullptr;
  // The claim is returned through the sales manager, so this has to come before the pointer is
  // released.
  if (sales_) sales_->UnsetProtocol(0);
  sales_ = nullptr;
  tanks_ = nullptr;
  sensors_ = nullptr;
  pnet_ = nullptr;
  db_.Reset();
  return S_OK;
}

void CKX4Command::NotifyPumps(std::int32_t status) {
  if (!db_.IsOpen() || !sales_) return;
  // Only S_OK means there is a row; any other result, an error included, ends the loop. The
  // continue below still advances to the next row, so one unreadable pump number does not hide the
  // pumps after it.
  for (HRESULT hr = db_.Query(kPumpsOfHoseMap); hr == S_OK; hr = db_.Next()) {
    std::int32_t pump = 0;
    if (FAILED(db_.Row()->get_ValueInteger(Bstr("hsm_pumpid"), &pump))) continue;
    sales_->PumpStatus(pump, status, 0, 0);
    debugMessage(kKx4PumpDebugMask, "Pump %u status [%u]", static_cast<unsigned>(pump), static_cast<unsigned>(status));
  }
}

void CKX4Command::Dispatch(const char* request, std::size_t length, HRESULT readResult) {
  reply_.Clear();
  if (!request || length == 0) return;
  const std::string_view text(request, length);
  const Kx4CommandRow* row = FindCommand(text[0]);
  if (!row) return;
  const bool good = readResult == S_OK;
  // Group 1 returns here and never reaches the renewal below, so a code set by an 'A' request
  // survives tank queries until a group-2 command arrives.
  if (row->group == 1) {
    if (good && row->handler) (this->*(row->handler))(text);
    return;
  }
  if (!acr_) return;
  // The acknowledgement goes out before the handler runs, so it reports only whether the frame
  // arrived intact, not whether the command succeeded.
  if (row->letter == 'P' || row->letter == 'V') SendAckNak(readResult);
  if (good && row->handler) (this->*(row->handler))(text);
  // Renewal follows the handler so that a check through AccessGranted inside it still sees the
  // code from the last challenge.
  access_.Renew();
}

void CKX4Command::SendReply(const char* text, std::size_t length) {
  std::size_t sent = 0;
  if (framer_) framer_->SendFrame(text, length, &sent);
}

void CKX4Command::SendAckNak(HRESULT readResult) {
  if (framer_) framer_->SendAck(readResult);
}

char CKX4Command::VolumeUnitLetter() const {
  if (units_.volume == kUnitUsGallon) return 'G';
  if (units_.volume == kUnitImperialGallon) return 'I';
  return 'L';
}

bool CKX4Command::AccessGranted(std::string_view request) const {
  // The parsed number is passed on without narrowing: Matches takes 32 bits, so a value above
  // 0xFFFF cannot pass by losing its upper half.
  return access_.Matches(kx4::ParseHex(kx4::RequestField(request, 1, 4)));
}

double CKX4Command::ToVolume(double litres) const { return ConvertUnit(litres, kUnitLitre, units_.volume); }
double CKX4Command::ToLength(double centimetres) const {
  return ConvertUnit(centimetres, kUnitCentimetre, units_.length);
}
double CKX4Command::ToTemperature(double celsius) const {
  return ConvertUnit(celsius, kUnitCelsius, units_.temperature);
}
double CKX4Command::ToMass(double kilograms) const { return ConvertUnit(kilograms, kUnitKilogram, units_.mass); }

std::string CKX4Command::PeerName() const {
  // Without a framer, a channel or a peer name the link name stands in. The result is also the key
  // by which challenges are rate-limited.
  std::string peer = framer_ && framer_->Channel() ? framer_->Channel()->PeerName() : std::string();
  return peer.empty() ? linkName_ : peer;
}

void CKX4Command::AccessChallenge(std::string_view request) {
  const auto client = static_cast<std::uint16_t>(kx4::ParseHex(kx4::RequestField(request, 1, 4)));
  const std::optional<std::uint16_t> challenge = access_.Challenge(client, PeerName());
  // A refused challenge gets no reply at all; the access code object has done the logging.
  if (!challenge) return;
  // The number goes out as 4 hex digits, the same width as the client's value in the request.
  reply_.Hex(*challenge, 4);
  SendReplyText();
}

}  // namespace zem::protocols
