// A root of the engine for the tests, with a sink that records every NewSegment and
// NewTest it fires (and may look at the tank inside the event).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "common/EventSink.h"
#include "leakstat/Algorithm.h"
#include "platform/com/ConnectionPoint.h"

namespace zem::leakstat::test {

struct FiredEvent {
  DISPID kind;
  int tank;
  int id;
  friend bool operator==(const FiredEvent&, const FiredEvent&) = default;
};

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override { Connect(root_->Identity()); }
  void TearDown() override {
    if (cookie_) com::UnadviseSink(source_, LEAKSTATLib::_IAlgorithmEvents::kIid, cookie_);
    sink_->Detach();
  }

  void Connect(IUnknown* source) {
    source_ = source;
    sink_ = com::MakeObject<EventSink<LEAKSTATLib::_IAlgorithmEvents>>();
    sink_->On<&LEAKSTATLib::_IAlgorithmEvents::NewSegment>([this](std::int32_t tank, std::int32_t id) {
      events_.push_back({DISPID_ALGORITHMEVENTS_NEWSEGMENT, tank, id});
      if (onEvent_) onEvent_(events_.back());
    });
    sink_->On<&LEAKSTATLib::_IAlgorithmEvents::NewTest>([this](std::int32_t tank, std::int32_t id) {
      events_.push_back({DISPID_ALGORITHMEVENTS_NEWTEST, tank, id});
      if (onEvent_) onEvent_(events_.back());
    });
    ASSERT_EQ(com::AdviseSink(source, sink_->Identity(), LEAKSTATLib::_IAlgorithmEvents::kIid, &cookie_), S_OK);
  }

  CStatTank& MakeTank(int id, int group = 0) {
    EXPECT_EQ(root_->CreateTank(id), S_OK);
    CStatTank* t = root_->TankById(id);
    if (group) t->put_GroupId(group);
    return *t;
  }

  // Runs the segment end of the tank as the engine does once its test has taken it.
  static void EndSegment(CStatTank& tank) { tank.Engine().EndHandler()->OnSegmentEnd(tank.Engine()); }

  std::vector<FiredEvent> Events(DISPID kind) const {
    std::vector<FiredEvent> out;
    for (const auto& e : events_)
      if (e.kind == kind) out.push_back(e);
    return out;
  }

  com::ComPtr<CAlgorithm> root_ = com::MakeObject<CAlgorithm>();
  com::ComPtr<EventSink<LEAKSTATLib::_IAlgorithmEvents>> sink_;
  IUnknown* source_ = nullptr;
  DWORD cookie_ = 0;
  std::vector<FiredEvent> events_;
  std::function<void(const FiredEvent&)> onEvent_;
};

}  // namespace zem::leakstat::test
