// CPNetNode: the reference-counted root of the probe network host's interfaces, units,
// connectors and devices. The count starts at 0 and follows the rule of
// platform/com/ReferenceCount.h (pinned while the last-release step and the destructor run;
// a Release past zero aborts); the stale flag starts set and is cleared when the
// configuration or the network confirms the object.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/ReferenceCount.h"

namespace zem::pnet {

class CPNetNode {
 public:
  CPNetNode() = default;
  virtual ~CPNetNode() = default;
  CPNetNode(const CPNetNode&) = delete;
  CPNetNode& operator=(const CPNetNode&) = delete;

  virtual void SetPNetID(std::uint32_t id) { pnetId_ = id; }
  virtual void MarkStale() { stale_ = 1; }
  virtual void ClearStale() { stale_ = 0; }

  std::uint32_t AddRef() { return refs_.AddRef(); }
  // Drops one reference; at 0 OnLastRelease runs (virtual calls still reach the
  // derived class), then the object is destroyed and 0 returned.
  std::uint32_t Release();

  std::uint32_t PNetID() const { return pnetId_; }
  bool IsStale() const { return stale_ != 0; }
  std::uint32_t RefCount() const { return refs_.Load(); }

 protected:
  struct CopyOf {};
  // A copy of the source's PNetID and stale flag, with a reference count of 0.
  CPNetNode(const CPNetNode& source, CopyOf) : pnetId_(source.pnetId_), stale_(source.stale_.load()) {}
  virtual void OnLastRelease() {}

 private:
  com::ReferenceCount refs_;
  std::uint32_t pnetId_ = 0;
  std::atomic<int> stale_{1};
};

// A counted reference that releases itself (units, lines, devices).
template <class T>
class NodeRef {
 public:
  NodeRef() = default;
  // Takes over a reference the caller already holds.
  explicit NodeRef(T* node) : node_(node) {}
  NodeRef(NodeRef&& o) noexcept : node_(o.node_) { o.node_ = nullptr; }
  NodeRef& operator=(NodeRef&& o) noexcept {
    if (this != &o) {
      Reset();
      node_ = o.node_;
      o.node_ = nullptr;
    }
    return *this;
  }
  NodeRef(const NodeRef&) = delete;
  NodeRef& operator=(const NodeRef&) = delete;
  ~NodeRef() { Reset(); }
  void Reset() {
    if (node_) node_->Release();
    node_ = nullptr;
  }
  T* get() const { return node_; }
  T* operator->() const { return node_; }
  T& operator*() const { return *node_; }
  explicit operator bool() const { return node_ != nullptr; }
  T* Detach() {
    T* n = node_;
    node_ = nullptr;
    return n;
  }

 private:
  T* node_ = nullptr;
};

}  // namespace zem::pnet
