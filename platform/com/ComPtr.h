// ComPtr<T>: the one smart pointer for interface pointers. It holds one reference;
// copying adds one, destruction releases it.
//
//   ComPtr<IEventManager> mgr;
//   HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IEventManager, mgr.put_void());
//   ComPtr<IConnectionPointContainer> cpc;
//   hr = mgr.As(&cpc);              // QueryInterface by T's kIid
//   ComPtr<IDispatch> d = mgr;       // up-cast, adds a reference
#pragma once

#include <type_traits>
#include <utility>

#include "platform/com/Unknown.h"

namespace zem::com {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference on p.
  ComPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) noexcept : ComPtr(static_cast<T*>(o.get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U>&& o) noexcept : p_(o.Detach()) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& o) noexcept {
    ComPtr(o).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(T* p) noexcept {
    ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Releases what is held and gives the slot for an [out] argument.
  T** put() noexcept {
    Reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // Releases and returns the count that remains (0 when nothing was held).
  ULONG Reset() noexcept {
    ULONG n = 0;
    if (T* p = std::exchange(p_, nullptr)) n = p->Release();
    return n;
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }
  // Takes over a reference the caller already owns.
  void Attach(T* p) noexcept {
    Reset();
    p_ = p;
  }
  void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  // Copies to an [out] argument with one added reference.
  HRESULT CopyTo(T** out) const noexcept {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  template <class U>
  HRESULT As(ComPtr<U>* out) const noexcept {
    if (!out) return E_POINTER;
    if (!p_) {
      *out = nullptr;
      return E_POINTER;
    }
    return p_->QueryInterface(IidOf<U>(), out->put_void());
  }
  HRESULT As(REFIID iid, void** out) const noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return p_ ? p_->QueryInterface(iid, out) : E_POINTER;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Takes over a reference the caller already owns (a freshly created object, an [out] value).
template <class T>
ComPtr<T> Adopt(T* p) noexcept {
  ComPtr<T> c;
  c.Attach(p);
  return c;
}

}  // namespace zem::com
