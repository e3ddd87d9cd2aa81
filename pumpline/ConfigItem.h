// ConfigItem: what a reload does to a line or a segment. Items start stale; MarkStale
// begins a reload, a configuration row that names the item again confirms it, and
// DropIfStale at the end of the reload removes what no row named.
#pragma once

#include <atomic>

namespace zem::vorn {

class ConfigItem {
 public:
  virtual ~ConfigItem() = default;
  virtual void MarkStale() { stale_ = true; }
  virtual void Confirm() { stale_ = false; }
  virtual void DropIfStale() {}
  virtual void Drop() {}
  bool IsStale() const { return stale_; }

 protected:
  std::atomic<bool> stale_{true};
};

}  // namespace zem::vorn
