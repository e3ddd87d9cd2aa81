// CConnector: the device list of a unit's connection, its link state and the walks that
// hand status words to the attached devices.
#include <algorithm>

#include "common/PNetDataStatus.h"
#include "probenet/PNetDevice.h"

namespace zem::pnet {

CConnector::~CConnector() {
  destroying_ = true;
  std::vector<CPNetDevice*> devices;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    devices.swap(devices_);
  }
  for (CPNetDevice* d : devices) {
    std::lock_guard<std::mutex> guard(d->lock_);
    if (d->connector_ == this) d->connector_ = nullptr;
  }
}

CPNetDevice* CConnector::Attach(CPNetDevice* device) {
  if (!device) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) devices_.push_back(device);
  }
  {
    std::lock_guard<std::mutex> guard(device->lock_);
    device->connector_ = this;
  }
  device->SetClass(IsForeign() ? 0 : 1);
  return device;
}

void CConnector::Detach(CPNetDevice* device) {
  if (!device) return;
  std::unique_lock<std::recursive_mutex> held(lock_);
  std::erase(devices_, device);
  {
    std::lock_guard<std::mutex> guard(device->lock_);
    if (device->connector_ == this) device->connector_ = nullptr;
  }
  device->MarkStale();
  DeleteIfEmpty(held);
}

void CConnector::DeleteIfEmpty(std::unique_lock<std::recursive_mutex>& held) {
  if (!devices_.empty() || destroying_) return;
  if (walking_ > 0) {
    emptied_ = true;  // the walk on this thread still uses the connector
    return;
  }
  destroying_ = true;
  held.unlock();
  if (owner_) owner_->ConnectorEmptied(this);
  delete this;
}

void CConnector::ReplaceDevice(CPNetDevice* old, CPNetDevice* copy) {
  if (!old || !copy) return;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = std::find(devices_.begin(), devices_.end(), old);
    if (it != devices_.end()) {
      *it = copy;  // the copy keeps the old device's place
      devices_.erase(std::remove(it + 1, devices_.end(), old), devices_.end());
    } else if (std::find(devices_.begin(), devices_.end(), copy) == devices_.end()) {
      devices_.push_back(copy);
    }
    {
      std::lock_guard<std::mutex> oldGuard(old->lock_);
      if (old->connector_ == this) old->connector_ = nullptr;
    }
    std::lock_guard<std::mutex> copyGuard(copy->lock_);
    copy->connector_ = this;
  }
  old->MarkStale();
}

int CConnector::DeviceCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<int>(devices_.size());
}

std::vector<CPNetDevice*> CConnector::Devices() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return devices_;
}

void CConnector::Walk(std::uint32_t status) {
  std::unique_lock<std::recursive_mutex> held(lock_);
  // A copy of the list: a device replaced by its snapshot during the walk hands the word
  // to the copy itself, so each device gets it once.
  const std::vector<CPNetDevice*> devices = devices_;
  ++walking_;
  for (CPNetDevice* d : devices) {
    // A device detached by an earlier one's reading is skipped.
    if (std::find(devices_.begin(), devices_.end(), d) == devices_.end()) continue;
    d->ProcessReading(status);
  }
  --walking_;
  if (walking_ == 0 && emptied_) {
    emptied_ = false;
    DeleteIfEmpty(held);
  }
}

void CConnector::Notify(std::uint32_t status) {
  if (status == 0) return;
  Walk(status);
}

void CConnector::SetLinkState(std::int32_t state) {
  const std::int32_t previous = linkState_.load();
  if ((previous == kConnected || previous == kNeverAnswered) && state != kConnected)
    Walk(state == kNeverAnswered ? PNET_DATA_LINK_RESET : PNET_DATA_LOST);
  linkState_ = state;
  if (state != kNoAnswer) {
    retryInterval_ = 2;
  } else if (retryInterval_ < 32) {
    retryInterval_ = retryInterval_ * 2;
  }
}

void CConnector::MarkStale() {
  for (CPNetDevice* d : Devices()) d->MarkStale();
  CPNetNode::MarkStale();
}

std::string CConnector::Serial() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return serial_;
}

void CConnector::SetSerial(const std::string& serial) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  serial_ = serial.substr(0, 16);
}

std::string CConnector::Model() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return model_;
}

void CConnector::SetModel(const std::string& model) { StoreModelText(model); }

void CConnector::StoreModelText(const std::string& model) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  model_ = model.substr(0, 32);
}

}  // namespace zem::pnet
