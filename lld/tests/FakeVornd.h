// A pump line control of the test's own for the line tests: one IVORNLine per id that
// records every command ("Inhibit 1", "Energize 0", "TestRequest 1", "ClearError") and
// answers the getters from fields the test sets.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/interfaces/VORNLib.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"

namespace zem::lld::test {

class FakeVornLine final : public com::Object<FakeVornLine, IVORNLine> {
 public:
  explicit FakeVornLine(std::int32_t id) : id_(id) {}

  // What the getters answer. The put methods write inhibit, energize and testRequest too, so a
  // command reads back. atMaster starts at 1, the rest at 0.
  std::int32_t nozzleOn = 0, energize = 0, atMaster = 1, lastError = 0, inhibit = 0, testRequest = 0;

  // Hands over the commands recorded since the last call and leaves the list empty, so a test can
  // look at one step at a time. The lock keeps a command that arrives meanwhile from being lost
  // between the two.
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(commands_, {});
  }

  HRESULT get_JobMode(std::int32_t* p) override { return Out(p, 0); }
  HRESULT get_NozzleOn(std::int32_t* p) override { return Out(p, nozzleOn); }
  HRESULT get_Inhibit(std::int32_t* p) override { return Out(p, inhibit); }
  HRESULT put_Inhibit(std::int32_t v) override { return Note("Inhibit", v, inhibit); }
  HRESULT get_Energize(std::int32_t* p) override { return Out(p, energize); }
  HRESULT put_Energize(std::int32_t v) override { return Note("Energize", v, energize); }
  HRESULT get_TestRequest(std::int32_t* p) override { return Out(p, testRequest); }
  HRESULT put_TestRequest(std::int32_t v) override { return Note("TestRequest", v, testRequest); }
  HRESULT get_TankList(com::Variant*) override { return E_NOTIMPL; }
  HRESULT get_IdleTank(std::int32_t* p) override { return Out(p, 0); }
  HRESULT get_AtMaster(std::int32_t* p) override { return Out(p, atMaster); }
  HRESULT get_LastError(std::int32_t* p) override { return Out(p, lastError); }
  HRESULT get_Id(std::int32_t* p) override { return Out(p, id_); }
  HRESULT get_Protected(std::int32_t* p) override { return Out(p, 0); }
  HRESULT get_NumberOfSegments(std::int32_t* p) override { return Out(p, 1); }
  // Just records the call: lastError keeps its value, so a test that wants the error gone sets it
  // to 0 itself.
  HRESULT ConditionalClearError() override {
    std::lock_guard lock(mu_);
    commands_.push_back("ClearError");
    return S_OK;
  }
  HRESULT get_MasterTank(std::int32_t* p) override { return Out(p, 0); }
  HRESULT get_IsActive(std::int32_t* p) override { return Out(p, energize); }

 protected:
  ~FakeVornLine() override = default;

 private:
  static HRESULT Out(std::int32_t* p, std::int32_t v) {
    if (!p) return E_POINTER;
    *p = v;
    return S_OK;
  }
  // Stores the value and records it as text under one lock: put_Inhibit(1) sets inhibit to 1 and
  // adds "Inhibit 1". A repeated value is recorded again, which lets a test count how often a
  // command was sent.
  HRESULT Note(const char* what, std::int32_t v, std::int32_t& field) {
    std::lock_guard lock(mu_);
    field = v;
    commands_.push_back(std::string(what) + " " + std::to_string(v));
    return S_OK;
  }
  std::int32_t id_;
  std::mutex mu_;
  std::vector<std::string> commands_;
};

class FakeVornd final : public com::Object<FakeVornd, IVORND> {
 public:
  // Returns the line for the id and makes it at the first request; later calls give the same
  // object. A line has to be asked for here before get_VORNLine can find it.
  com::ComPtr<FakeVornLine> Line(std::int32_t id) {
    auto& line = lines_[id];
    if (!line) line = com::MakeObject<FakeVornLine>(id);
    return line;
  }
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t) override { return S_OK; }
  HRESULT Stop(std::int32_t) override { return S_OK; }
  HRESULT get_NumberOfLines(std::int32_t* p) override {
    *p = static_cast<std::int32_t>(lines_.size());
    return S_OK;
  }
  // The output is cleared first so that an unknown id leaves null beside E_NOINTERFACE. The lookup
  // with find adds no line; on success QueryInterface gives the caller a reference of its own to
  // release.
  HRESULT get_VORNLine(std::int32_t id, IVORNLine** p) override {
    *p = nullptr;
    auto it = lines_.find(id);
    if (it == lines_.end()) return E_NOINTERFACE;
    return it->second->QueryInterface(IVORNLine::kIid, reinterpret_cast<void**>(p));
  }
  HRESULT get_VORNLineAt(std::int32_t, IVORNLine**) override { return E_NOTIMPL; }
  HRESULT get_IsTankActive(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_IsTankIdle(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_IsTankMaster(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_IsLineActive(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_IsLineAtActive(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }

 protected:
  ~FakeVornd() override = default;

 private:
  // Holds a reference to each line, so its commands can still be read after the code under test
  // has let go.
  std::map<std::int32_t, com::ComPtr<FakeVornLine>> lines_;
};

}  // namespace zem::lld::test
