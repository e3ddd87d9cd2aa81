// CPNetIoBaseUnit: what the input/output units (I) and the line interface units (P) share:
// their status answer ("0" firmware "," configured digit, then the unit's own text) and
// their failure handling, which logs every bad frame before the base counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "probenet/PNetUnit.h"

namespace zem::pnet {

class CPNetIoBaseUnit : public CPNetUnit {
 public:
  using CPNetUnit::CPNetUnit;

  // Firmware and configured flag; a request for a firmware image disables the unit (this
  // build stores none). The text after the configured digit stays in StatusTail().
  int ProcessStatusAnswer(const char* payload, std::size_t length) override;
  // "unit %c%c: lost frame" for a failed or bad frame, then the base counting.
  void OnError(HRESULT hr) override;

  // Four or more failed polls (or disabled): commands wait for the next configuration.
  bool CountsAsLost() const { return static_cast<std::uint32_t>(Failures()) >= static_cast<std::uint32_t>(kUnitLost); }

 protected:
  ~CPNetIoBaseUnit() override = default;
  // The status answer's text after the configured digit (empty when it ended there);
  // only the worker reads it, right after ProcessStatusAnswer.
  const std::string& StatusTail() const { return statusTail_; }
  bool StatusHadTail() const { return statusHadTail_; }

 private:
  std::string statusTail_;
  bool statusHadTail_ = false;
};

}  // namespace zem::pnet
