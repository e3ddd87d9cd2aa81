// CConnector: the device list of a unit's connection, its link state and the walks that
// hand status words to the attached devices.
#include <algorithm>

#include "common/PNetDataStatus.h"
#include "probenet/PNetDevice.h"

namespace zem::pnet {

// A reference on the connector while devices are attached to it, for a walk and what its
// caller does after it: a device detached by a reading then does not delete the connector
// under them. Released with the lock let go (the last reference deletes the connector).
class CConnector::Hold {
 public:
  explicit Hold(CConnector& c) {
    std::lock_guard<std::recursive_mutex> guard(c.lock_);
    // Each listed device holds a reference, so the count is not 0 here.
    if (c.devices_.empty()) return;
    c.AddRef();
    connector_ = &c;
  }
  ~Hold() {
    if (connector_) connector_->Release();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  CConnector* connector_ = nullptr;
};

CConnector::~CConnector() {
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
    if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) {
      devices_.push_back(device);
      AddRef();
    }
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
  std::size_t removed = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    removed = std::erase(devices_, device);
    {
      std::lock_guard<std::mutex> deviceGuard(device->lock_);
      if (device->connector_ == this) device->connector_ = nullptr;
    }
    device->MarkStale();
  }
  // The references of the entries removed; the last one deletes the connector.
  while (removed-- > 0) Release();
}

void CConnector::OnLastRelease() {
  IConnectorOwner* owner = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    owner = owner_;
    if (owner) owner->ConnectorEmptying(this);
  }
  if (owner) owner->ConnectorEmptied(this);
}

void CConnector::ReplaceDevice(CPNetDevice* old, CPNetDevice* copy) {
  if (!old || !copy) return;
  std::size_t removed = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = std::find(devices_.begin(), devices_.end(), old);
    if (it != devices_.end()) {
      *it = copy;  // the copy keeps the old device's place and its reference
      const auto rest = std::remove(it + 1, devices_.end(), old);
      removed = static_cast<std::size_t>(devices_.end() - rest);
      devices_.erase(rest, devices_.end());
    } else if (std::find(devices_.begin(), devices_.end(), copy) == devices_.end()) {
      devices_.push_back(copy);
      AddRef();
    }
    {
      std::lock_guard<std::mutex> oldGuard(old->lock_);
      if (old->connector_ == this) old->connector_ = nullptr;
    }
    {
      std::lock_guard<std::mutex> copyGuard(copy->lock_);
      copy->connector_ = this;
    }
  }
  old->MarkStale();
  while (removed-- > 0) Release();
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
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A copy of the list: a device replaced by its snapshot during the walk hands the word
  // to the copy itself, so each device gets it once.
  const std::vector<CPNetDevice*> devices = devices_;
  for (CPNetDevice* d : devices) {
    // A device detached by an earlier one's reading is skipped.
    if (std::find(devices_.begin(), devices_.end(), d) == devices_.end()) continue;
    d->ProcessReading(status);
  }
}

void CConnector::Notify(std::uint32_t status) {
  if (status == 0) return;
  const Hold hold(*this);
  Walk(status);
}

void CConnector::SetLinkState(std::int32_t state) {
  const Hold hold(*this);  // until the state is stored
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
