// CKX4Command: the command processor of the kx4 engine. Every complete frame goes to
// Dispatch; its first character selects a command of one of two groups:
//
//   group 1  always served, for a frame with a good block check only
//   group 2  only in acr mode (the pump link); 'P' and 'V' are acknowledged first (ACK,
//            or NAK for a bad block check); after any group-2 frame the access code is
//            renewed
//
// A letter of neither group, a group-2 letter outside acr mode and a group-1 frame with a
// bad block check get no answer. Letters whose commands are not built yet are in the
// table without a handler: they stay unanswered (and group 2 still renews the code).
//
// It holds the module connections (OpenClients, in the engine's Start, before the worker
// runs; CloseClients after it stopped), the engine's units, the restart flag and the
// access code; everything else runs on the engine's worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/DataAccessSession.h"
#include "common/interfaces/DiagnosticUnit.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SalesUnit.h"
#include "common/interfaces/SensorUnit.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/ComPtr.h"
#include "protocols/UnitSet.h"
#include "protocols/kx4/Kx4AccessCode.h"
#include "protocols/kx4/Kx4Framer.h"
#include "protocols/kx4/Kx4ReplyText.h"

struct IInterfaceManager;

namespace zem::protocols {

// Pump status values of ISalesManager::PumpStatus for the link.
inline constexpr std::int32_t kPumpLinkLost = 1;
inline constexpr std::int32_t kPumpLinkRestored = 2;
// Debug mask of the pump status records.
inline constexpr int kKx4PumpDebugMask = 0x40;

class CKX4Command;
using Kx4Handler = void (CKX4Command::*)(std::string_view request);

struct Kx4CommandRow {
  char letter;
  int group;  // 1 or 2
  Kx4Handler handler;  // null: not served yet
};

class CKX4Command {
 public:
  explicit CKX4Command(CKX4Framer* framer) : framer_(framer) {}
  ~CKX4Command() { CloseClients(); }
  CKX4Command(const CKX4Command&) = delete;
  CKX4Command& operator=(const CKX4Command&) = delete;

  // The row of the letter (case matters), or null.
  static const Kx4CommandRow* FindCommand(char letter);

  void SetAcrMode(bool acr) { acr_ = acr; }
  bool AcrMode() const { return acr_; }
  UnitSet& Units() { return units_; }
  const UnitSet& Units() const { return units_; }
  void SetRestartFlag(std::int32_t value) { restart_ = value; }
  std::int32_t RestartFlag() const { return restart_; }
  // The name of the link for a peer without a network address (a serial line).
  void SetLinkName(std::string name) { linkName_ = std::move(name); }
  Kx4AccessCode& Access() { return access_; }

  // The database, the InterfaceManager and the tank manager must be had (and in acr mode
  // the sales manager with the pump data claim); the sensor manager, probe network host
  // and diagnostic manager are optional. The first failure, logged.
  HRESULT OpenClients();
  // Releases every connection (the pump data claim given back first); S_OK.
  HRESULT CloseClients();
  bool HasSalesManager() const { return sales_ != nullptr; }
  bool HasTankManager() const { return tanks_ != nullptr; }

  // PumpStatus (pump, status, 0, 0) for every distinct pump of tb_hosemap, when the
  // database and the sales manager are connected.
  void NotifyPumps(std::int32_t status);

  // readResult: S_OK for a good frame, kKx4BadBlockCheck for a bad one.
  void Dispatch(const char* request, std::size_t length, HRESULT readResult);

  void SendReply(const char* text, std::size_t length);
  void SendAckNak(HRESULT readResult);
  // 'G' US gallons, 'I' imperial gallons, else 'L'.
  char VolumeUnitLetter() const;
  // Whether the 4 hex digits after the letter of a protected command are the access code.
  bool AccessGranted(std::string_view request) const;

  // Module values (litres, centimetres, °C, kg) in the engine's units.
  double ToVolume(double litres) const;
  double ToLength(double centimetres) const;
  double ToTemperature(double celsius) const;
  double ToMass(double kilograms) const;

  const kx4::Kx4ReplyText& Reply() const { return reply_; }

  // Handlers (the command table's rows).
  void AccessChallenge(std::string_view request);
  void TankStatus(std::string_view request);
  void TankInventory(std::string_view request);
  void TankWeight(std::string_view request);
  void TankDensity(std::string_view request);
  void TankGroups(std::string_view request);

 private:
  HRESULT OpenModule(IInterfaceManager* manager, const char* progId, const IID& iid, void** out);
  HRESULT OpenSalesManager(IInterfaceManager* manager);
  void SendReplyText() { SendReply(reply_.Text().data(), reply_.Length()); }
  std::string PeerName() const;
  // The tank record of one number in an inventory reply; false when the tank manager
  // refused (E_ACCESSDENIED): the command ends without a reply.
  bool AddInventoryRecord(char letter, int tank, bool referenceIs20);
  bool AddWeightRecord(char letter, int tank);

  CKX4Framer* const framer_;
  bool acr_ = false;
  UnitSet units_;
  std::int32_t restart_ = 1;
  std::string linkName_;
  Kx4AccessCode access_;
  kx4::Kx4ReplyText reply_;

  DataAccessSession db_;
  zem::com::ComPtr<ITankManager> tanks_;
  zem::com::ComPtr<ISalesManager> sales_;
  zem::com::ComPtr<ISensorManager> sensors_;
  zem::com::ComPtr<IPNetHost> pnet_;
  zem::com::ComPtr<IDiagnosticManager> diagnostics_;
};

}  // namespace zem::protocols
