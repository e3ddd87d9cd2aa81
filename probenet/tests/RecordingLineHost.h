// The line host as the line worker's tests and benchmarks meet it: it records its calls
// and registers units with the factory.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "probenet/PNetInterface.h"
#include "probenet/PNetLineHost.h"
#include "probenet/PNetUnit.h"
#include "probenet/PNetUnitFactory.h"

namespace zem::pnet::test {

// Records "register XY", "begin F" and "end M S". Registering makes the unit with the
// factory (or takes the line's own), confirms it (not stale) and lists it on the line;
// a line's discovery (flag 0) marks every unit stale, as the host does when no other
// discovery runs. It holds no device a unit registers unless holdsDevices is set.
class RecordingHost final : public IPNetLineHost {
 public:
  ~RecordingHost() override {
    for (CPNetUnitCore* u : units_) u->Release();
  }
  CPNetUnitCore* RegisterUnit(const char* address, CPNetInterface* line) override {
    const std::string a(address, 2);
    Note("register " + a);
    if (a == refuse) return nullptr;
    if (CPNetUnitCore* known = line->FindUnit(address)) {
      known->ClearStale();
      return known;
    }
    CPNetUnitCore* unit = CreatePNetUnit(address, this, line);
    if (!unit) return nullptr;
    unit->ClearStale();
    {
      std::lock_guard<std::mutex> guard(lock_);
      units_.push_back(unit);
    }
    line->AddUnit(unit);
    unit->AddRef();
    return unit;
  }
  void DiscoveryBegin(int flag) override {
    if (flag == 0) {
      std::lock_guard<std::mutex> guard(lock_);
      for (CPNetUnitCore* u : units_) u->MarkStale();
    }
    Note("begin " + std::to_string(flag));
  }
  void DiscoveryEnd(int mode, int sweep) override { Note("end " + std::to_string(mode) + " " + std::to_string(sweep)); }
  bool RegisterUnitDevice(CPNetUnitCore*, DeviceKind, std::uint32_t, int, const std::string&) override {
    return holdsDevices;
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  bool WaitFor(const std::string& call, std::chrono::milliseconds within = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, within, [&] {
      for (const std::string& c : calls_)
        if (c == call) return true;
      return false;
    });
  }
  CPNetUnit* Unit(const std::string& address) {
    std::lock_guard<std::mutex> guard(lock_);
    for (CPNetUnitCore* u : units_)
      if (std::string(u->Address(), 2) == address) return static_cast<CPNetUnit*>(u);
    return nullptr;
  }

  std::string refuse;  // an address the host has no unit for
  std::atomic<bool> holdsDevices{false};

 private:
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(call);
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<CPNetUnitCore*> units_;
};

}  // namespace zem::pnet::test
