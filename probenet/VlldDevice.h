// Line-leak (VLLD) sensors: a pressure sensor on a product line, a sensor device with an
// extra description, published through VLLDSensor objects and onDataVLLD. Unlike the
// sensor event, onDataVLLD keeps 0x40000000: it tells the line leak detection to read
// the sensor's parameters (the channels' zones, unscaled) again. Class 3.
#pragma once

#include <optional>
#include <string>

#include "probenet/SensorDevice.h"

namespace zem::pnet {

class CVlldDevice final : public CSensorDeviceItem {
 public:
  CVlldDevice() { SetClass(3); }

  DeviceKind MapKind() const override { return DeviceKind::kVlldSensor; }
  void ProcessReading(std::uint32_t status) override;
  HRESULT NewObject(const IID& iid, void** out) override;

  // The connector's extra description at the last identity; none when it had none.
  std::optional<std::string> ExtraDescription() const { return extraDescription_; }

 protected:
  CPNetDevice* Clone() const override;

 private:
  CVlldDevice(const CVlldDevice& source, CopyOf tag);
  ~CVlldDevice() override = default;

  std::optional<std::string> extraDescription_;
};

CPNetDeviceNode* MakeVlldDevice(const DeviceRequest& request);

}  // namespace zem::pnet
