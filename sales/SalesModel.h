// The sales attribution model: which tank a pump's hose dispensed from, per-tank
// totalisers and busy states, as plain C++.
//
// A hose (cHose, two meters cMeter) of a pump (cPump) draws through the lines (cLine) of
// its meters; a line is fed by submersible pumps (cStp), each standing in one tank
// (cTank) and switched by a relay channel of a LIM unit. Tanks may form a manifold
// group with one main tank, which carries the group's totaliser and busy state.
// Alternatively a protocol feeds sales and states per tank (feed mode 1).
//
// The site (cSite) owns everything. Every operation runs on the sales worker inside the
// manager's lock; nothing here locks. Timers run on the tick count (GetTickCount, so a
// ManualClock drives them).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/StrictTickDeadline.h"

namespace zem::sales {

class cSite;
class cTank;
class cLine;
class cHose;
class cStp;
class cPump;

// States shared by hoses, lines, STPs and tanks.
inline constexpr int kStateUnknown = 0;
inline constexpr int kStateActive = 2;
inline constexpr int kStateIdle = 3;

// Hose states beyond those.
inline constexpr int kHoseLinkRestored = 0;
inline constexpr int kHoseLinkLost = 1;
inline constexpr int kHoseIdleRequest = 4;

// Hose transaction states.
inline constexpr int kTrNone = 0;
inline constexpr int kTrDispensing = 1;
inline constexpr int kTrEnded = 2;
inline constexpr int kTrReceived = 3;

// Site modes.
inline constexpr int kSiteModeStart = 0;     // no state file found yet
inline constexpr int kSiteModeRestored = 1;  // restored from a file written while running
inline constexpr int kSiteModeNormal = 2;

// Volume units of the log texts.
inline constexpr int kUnitLitre = 1;
inline constexpr int kUnitUsGallon = 2;
inline constexpr int kUnitImperialGallon = 3;

inline constexpr std::uint32_t kTankTimerMs = 600000;
inline constexpr std::uint32_t kPumpTimerMs = 900000;
inline constexpr std::uint32_t kHoseTimerMs = 120000;
inline constexpr std::uint32_t kSiteTimerMs = 900000;

class cMeter {
 public:
  explicit cMeter(cHose* hose) : hose_(hose) {}
  // Books a dispensed volume, with the meter's totaliser when not NaN.
  void Book(double volume, double totalizer);
  void TakeMaximum(double maximum);

  double lastTotalizer;
  double factor = 1.0;
  double maxTotal = 10000000.0;
  cLine* line = nullptr;

 private:
  cHose* hose_;
};

class cHose {
 public:
  cHose(std::int32_t id, cPump* pump, cSite* site);
  std::int32_t Id() const { return id_; }
  cPump* Pump() const { return pump_; }
  bool HasLine() const { return meter1.line || meter2.line; }
  bool Idle() const { return state == kStateIdle; }
  int SiteMode() const;
  void StateChange(int newState);
  void Transaction(double vend1, double vend2, double total1, double total2);
  // Tells the lines of both meters that the hose's state changed.
  void TellLines();

  int state = kHoseLinkRestored;
  int trState = kTrNone;
  double ratio = 1.0;
  double blendShare;
  cMeter meter1{this};
  cMeter meter2{this};
  StrictTickDeadline timer;

 private:
  std::int32_t id_;
  cPump* pump_;
  cSite* site_;
};

class cPump {
 public:
  cPump(std::int32_t id, cSite* site) : id_(id), site_(site) {}
  std::int32_t Id() const { return id_; }
  cHose* FindHose(std::int32_t id) const;
  cHose* AddHose(std::int32_t id);
  const std::vector<std::unique_ptr<cHose>>& Hoses() const { return hoses_; }
  void Status(int pumpStatus, std::int32_t hoseId, int hoseStatus);

  StrictTickDeadline timer;

 private:
  std::int32_t id_;
  cSite* site_;
  std::vector<std::unique_ptr<cHose>> hoses_;
};

class cStp {
 public:
  cStp(std::int32_t pnetId, int channel) : pnetId(pnetId), channel(channel) {}
  bool Off() const { return state == kStateIdle; }

  std::int32_t pnetId;
  int channel;
  int state = kStateUnknown;
  cTank* tank = nullptr;
  cLine* line = nullptr;
};

class cLine {
 public:
  struct HoseEntry {
    cHose* hose;
    std::int32_t candidate = 0;  // 0 none, -1 ambiguous
    std::int32_t lastTank = 0;
  };

  cLine(std::int32_t id, cSite* site) : id_(id), site_(site) {}
  std::int32_t Id() const { return id_; }
  int State() const { return state_; }
  double Factor() const { return factor_; }
  const std::vector<cStp*>& Stps() const { return stps_; }
  const std::vector<HoseEntry>& Entries() const { return entries_; }
  bool HasHoses() const { return !entries_.empty(); }

  void AddStp(cStp* stp);
  // A meter of the hose takes this line: the average factor takes the meter's factor in.
  void AttachHose(cHose* hose, double meterFactor);
  // The factor of a meter on this line changed from oldFactor to newFactor.
  void ChangeFactor(double oldFactor, double newFactor);
  void HoseStateChange(cHose* hose);
  void StpStateChange(cStp* stp);
  void SetState(int state);
  void Attribute(cHose* hose, double volume, double compensated);
  // The tank with this id when an STP of the line serves it, else null.
  cTank* ServedTank(std::int32_t tankId) const;
  // Every tank served by an STP of the line takes feed mode 0.
  void FeedPumpData();

 private:
  HoseEntry* Entry(cHose* hose);
  void UpdateTanks();
  void CopyFactorToTanks();
  static void Candidate(HoseEntry& entry, std::int32_t tankId);

  std::int32_t id_;
  cSite* site_;
  int state_ = kStateUnknown;
  double factor_ = 1.0;
  std::vector<HoseEntry> entries_;
  std::vector<cStp*> stps_;
};

class cTank {
 public:
  cTank(std::int32_t id, std::int32_t groupId, cSite* site);
  std::int32_t Id() const { return id_; }
  std::int32_t GroupId() const { return groupId_; }
  cTank* Main() const { return main_; }
  bool IsMain() const { return main_ == this; }
  const std::vector<cTank*>& Members() const { return members_; }
  void JoinGroupOf(cTank* main);
  void AddStp(cStp* stp);
  cStp* Stp(int i) const { return stps_[i]; }

  void SetFeedMode(int mode);
  // A state from the tank's lines (ignored while the feed is per tank).
  void LineState(int state);
  void StateChange(int state);
  bool GroupIdle() const;
  void Book(double volume, double compensated);
  void Transaction(double vend, double totalizer, double maximum);
  // True when neither STP belongs to a line that a hose draws from.
  bool Unreachable() const;

  int feedMode;
  int state = kStateUnknown;
  int groupStatus = kStateUnknown;
  double totalizer = 0.0;
  double totalizerComp = 0.0;
  double lastSale = 0.0;
  double lastSaleComp = 0.0;
  double compFactor = 1.0;
  double maxTotal = 10000000.0;
  double lastTankTotalizer;
  StrictTickDeadline timer;
  bool dataMark = false;
  bool statusMark = false;
  bool connected = false;
  int lastSiteMode;

 private:
  std::int32_t id_;
  std::int32_t groupId_;
  cSite* site_;
  cTank* main_;
  std::vector<cTank*> members_;
  cStp* stps_[2] = {nullptr, nullptr};
};

class cSite {
 public:
  struct BufferedTransaction {
    std::int32_t tank;
    double vend, totalizer, maximum;
  };
  // A tank's values as the manager announces and reads them.
  struct TankData {
    std::int32_t id = 0;
    double totalizer = 0, totalizerComp = 0, sale = 0, saleComp = 0;
    std::int32_t dataType = 0;
    bool data = false, status = false;
    std::int32_t statusValue = 0;
  };

  cSite() = default;
  cSite(const cSite&) = delete;
  cSite& operator=(const cSite&) = delete;

  // ---- building (configuration load) ----
  // Destroys tanks, STPs, lines, pumps and hoses; modes, unit, made-up id counter and the
  // group buffer stay.
  void Clear();
  void SetVolumeUnit(int unit) { volumeUnit_ = unit; }
  int VolumeUnit() const { return volumeUnit_; }
  // Id 0 adds nothing; an existing id returns that tank. mainId: the tank whose group
  // this one joins (0 or its own id: none).
  cTank* AddTank(std::int32_t id, std::int32_t groupId);
  // A tank joins the group of the tank mainId (added before), once.
  void JoinGroup(std::int32_t id, std::int32_t mainId);
  // A tb_stp row; false when it gives no STP.
  bool AddStp(std::int32_t tankId, std::int32_t lineId, std::int32_t limAddr, std::int32_t limLine);
  // A tb_hosemap row; the hose, or null for a pump or hose id of 0 or less.
  cHose* AddHose(std::int32_t pumpId, std::int32_t hoseId, std::int32_t line1, std::int32_t line2, double factor1,
                 double factor2, double ratio);
  void MarkConnected(std::int32_t tankId);
  // The site mode after a restore (mode 1 arms the 900 s timer).
  void SetSiteMode(int mode);
  int SiteMode() const { return siteMode_; }

  // ---- operations of the manager's messages ----
  void PumpTransaction(std::int32_t pump, std::int32_t hose, double vend1, double vend2, double total1, double total2,
                       double maximum);
  void TankTransaction(std::int32_t tank, double vend, double totalizer, double maximum);
  void PumpStatus(std::int32_t pump, int pumpStatus, std::int32_t hose, int hoseStatus);
  void TankStatus(std::int32_t tank, int state);
  void GroupOpen();
  void GroupClose();
  void LimState(std::int32_t pnetId, int state, const int relay[4]);
  void Tick();
  void SetProtocolMode(int mode);
  int ProtocolMode() const { return protocolMode_; }
  // False for an unconfigured hose.
  bool ChangeHoseOffsets(std::int32_t pump, std::int32_t hose, double offset1, double offset2);

  // ---- reads ----
  cTank* FindTank(std::int32_t id) const;
  cPump* FindPump(std::int32_t id) const;
  cHose* FindHose(std::int32_t pump, std::int32_t hose) const;
  cLine* FindLine(std::int32_t id) const;
  const std::vector<std::unique_ptr<cTank>>& Tanks() const { return tanks_; }
  const std::vector<std::unique_ptr<cPump>>& Pumps() const { return pumps_; }
  const std::vector<std::unique_ptr<cStp>>& Stps() const { return stps_; }
  const std::vector<BufferedTransaction>& GroupBuffer() const { return buffer_; }
  bool GroupIsOpen() const { return groupOpen_; }
  // The first tank with a data or status mark, its values taken and both marks cleared;
  // false when no tank has a mark.
  bool TakeNextChange(TankData* out);
  // The status NewStatus and Status report for a tank.
  std::int32_t ReportedStatus(const cTank& tank) const;

  // ---- for the parts of the model ----
  // A volume in litres in the site's unit, and the unit's text.
  double InSiteUnit(double litres) const;
  const char* UnitText() const;

 private:
  cStp* FindStp(std::int32_t pnetId, int channel) const;

  int protocolMode_ = 0;
  int siteMode_ = kSiteModeStart;
  StrictTickDeadline siteTimer_;
  int volumeUnit_ = kUnitLitre;
  std::int32_t stpIdCounter_ = -100;
  std::vector<std::unique_ptr<cTank>> tanks_;
  std::vector<std::unique_ptr<cStp>> stps_;
  std::vector<std::unique_ptr<cLine>> lines_;
  std::vector<std::unique_ptr<cPump>> pumps_;
  std::vector<BufferedTransaction> buffer_;
  bool groupOpen_ = false;
};

// "present": a volume above this.
inline constexpr double kPresentVolume = 0.001;

}  // namespace zem::sales
