// What the pump line tests share: an owner of the tests' own (the manager's side, with
// its events recorded), and a fixture with the probe network host and tank inventory
// stand-ins started in a fresh root and the tick on a ManualClock.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "pumpline/VornLine.h"
#include "pumpline/VornMessage.h"
#include "pumpline/VornOwner.h"
#include "pumpline/VornSegment.h"
#include "pumpline/VornTank.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/fakes/FakePNetHost.h"
#include "tests/support/fakes/FakeTankManager.h"

namespace zem::vorn::test {

using zem::com::ComPtr;

inline constexpr std::int32_t kLimA = 0x501000;  // P1
inline constexpr std::int32_t kLimB = 0x502000;  // P2

// The segments of a line as "T<tank> <lim>:<output>[ master]".
inline std::vector<std::string> Describe(const CVORNLine& line) {
  std::vector<std::string> out;
  for (CVORNSegment* s : line.Segments()) {
    char text[64];
    std::snprintf(text, sizeof text, "T%d %x:%u%s", s->Tank()->Id(), static_cast<unsigned>(s->LimAddress()),
                  s->LimLine(), s == line.Master() ? " master" : "");
    out.push_back(text);
  }
  return out;
}

class TestOwner final : public IVornOwner {
 public:
  ~TestOwner() { Clear(); }

  IPNetHost* PNetHost() override { return host; }
  ITankManager* TankManager() override { return tanks; }
  bool IsOffSignal(std::uint32_t signal) override { return offSignals.count(signal) != 0; }
  void FireOnChange(std::int32_t id, std::int32_t status) override { Note("OnChange", id, status, true); }
  void FireOnTank(std::int32_t id, std::int32_t state) override { Note("OnTank", id, state, false); }
  void FireOnSelect(std::int32_t id, std::int32_t state) override { Note("OnSelect", id, state, false); }
  void SetDataEvent() override {
    std::lock_guard lock(mu_);
    ++dataEvents;
  }
  void InhibitChanged(CVORNLine* line) override {
    std::lock_guard lock(mu_);
    inhibitChanges.push_back(line->Id());
  }
  void TankReleased(CVORNTank* tank) override {
    std::lock_guard lock(mu_);
    tankTable.erase(tank->Id());
    releasedTanks.push_back(tank->Id());
  }
  void RemoveLine(CVORNLine* line) override {
    removedLines.push_back(line->Id());
    lines.erase(line->Id());
  }

  // The tank of the table, created on first use.
  CVORNTank* Tank(std::int32_t id) {
    std::lock_guard lock(mu_);
    auto& t = tankTable[id];
    if (!t) t = new CVORNTank(*this, id);
    return t;
  }
  CVORNLine& Line(std::int32_t id) {
    auto& l = lines[id];
    if (!l) l = CVORNLine::Create(*this, id);
    return *l;
  }
  // Events in firing order since the last call ("OnChange 1 3" with the status in hex,
  // "OnSelect 1 0", "OnTank 5 2").
  std::vector<std::string> TakeEvents() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }
  int DataEvents() {
    std::lock_guard lock(mu_);
    return dataEvents;
  }
  void Clear() {
    lines.clear();
    std::lock_guard lock(mu_);
    for (auto& [id, t] : tankTable)
      if (t->RefCount() == 0) delete t;
    tankTable.clear();
  }

  IPNetHost* host = nullptr;
  ITankManager* tanks = nullptr;
  std::set<std::uint32_t> offSignals;
  std::map<std::int32_t, ComPtr<CVORNLine>> lines;
  std::map<std::int32_t, CVORNTank*> tankTable;
  std::vector<std::int32_t> releasedTanks;
  std::vector<std::int32_t> removedLines;
  int dataEvents = 0;
  std::vector<std::int32_t> inhibitChanges;

 private:
  void Note(const char* what, std::int32_t id, std::int32_t value, bool hex) {
    char text[64];
    std::snprintf(text, sizeof text, hex ? "%s %d %x" : "%s %d %d", what, id, value);
    std::lock_guard lock(mu_);
    events_.push_back(text);
  }
  std::mutex mu_;
  std::vector<std::string> events_;
};

class PumpLineTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kStartTick = 5'000'000;

  void SetUp() override {
    clock_.SetTickCount(kStartTick);
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"test_fake_pnethost", "test_fake_tank_manager"}));
    ASSERT_EQ(zem::com::CreateInstance(kPNetHostProgId, &host_), S_OK);
    ASSERT_EQ(host_->QueryInterface(pnet_.put()), S_OK);
    pnet_->Reset();
    ASSERT_EQ(host_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(host_->Start(CMD_START), S_OK);
    ASSERT_EQ(zem::com::CreateInstance(kTankManagerProgId, &tanks_), S_OK);
    ASSERT_EQ(tanks_->QueryInterface(zem::test::IFakeTankManagerControl::kIid, tankFake_.put_void()), S_OK);
    tankFake_->Reset();
    ASSERT_EQ(tanks_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(tanks_->Start(CMD_START), S_OK);
    owner_.host = host_.get();
    owner_.tanks = tanks_.get();
  }
  void TearDown() override {
    owner_.Clear();
    if (pnet_) pnet_->Reset();
    if (tankFake_) tankFake_->Reset();
    zem::os::CloseRegistryStore();
  }

  // The LIM unit's registers, as the probe network host reports them.
  void SetLim(std::int32_t pnetId, std::uint32_t state, std::uint32_t error = 0) {
    zem::test::FakeUnit u;
    u.pnetId = pnetId;
    u.stateRegister = static_cast<std::int32_t>(state);
    u.errorRegister = static_cast<std::int32_t>(error);
    ASSERT_EQ(pnet_->SetUnit(u), S_OK);
  }
  // The message of onDataLIM(pnetId, status), read from the fake unit as the manager does.
  VornMessage LimMessage(std::int32_t pnetId, std::uint32_t status) {
    return ReadLimMessage(host_.get(), pnetId, static_cast<std::int32_t>(status));
  }
  // The tank as the tank inventory holds it; the message of NewData(id, status).
  void SetTank(const zem::test::FakeTank& t) { tankFake_->SetTank(t); }
  VornMessage TankMessage(std::int32_t id, std::uint32_t status = 0x3) {
    return ReadTankMessage(tanks_.get(), id, static_cast<std::int32_t>(status));
  }
  static zem::test::FakeTank TankRecord(std::int32_t id, double product = 150.0, double water = 2.0,
                                        std::uint32_t dataStatus = 0) {
    zem::test::FakeTank t;
    t.id = id;
    t.productLevel = product;
    t.waterLevel = water;
    t.grossTankVolume = product * 50;
    t.waterVolume = water * 50;
    t.dataStatus = dataStatus;
    return t;
  }
  // Puts on the LIM units since the last call ("LIM 501000 EnableBit 0 1").
  std::vector<std::string> TakePuts() {
    std::vector<std::string> p = pnet_->Puts();
    pnet_->ClearPuts();
    return p;
  }

  zem::test::TempRoot root_;
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource scopedClock_{clock_};
  ComPtr<IPNetHost> host_;
  ComPtr<zem::test::IFakePNetHostControl> pnet_;
  ComPtr<ITankManager> tanks_;
  ComPtr<zem::test::IFakeTankManagerControl> tankFake_;
  TestOwner owner_;
};

}  // namespace zem::vorn::test
