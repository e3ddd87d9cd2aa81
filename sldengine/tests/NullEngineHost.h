// An engine host for the tests: numbers segments and tests from 1, keeps the last
// product time it was given and answers one type for every group.
#pragma once

#include "sldengine/EngineTank.h"

namespace zem::sld {

class NullEngineHost : public EngineHost {
 public:
  int NextSegmentId() override { return NextEngineId(segment); }
  int NextTestId() override { return NextEngineId(test); }
  void RecordProductTime(double t) override { productTime = t; }
  int GroupType(int) const override { return groupType; }
  int segment = 0, test = 0, groupType = 0;
  double productTime = 0.0;
};

}  // namespace zem::sld
