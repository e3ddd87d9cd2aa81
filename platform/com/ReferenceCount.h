// ReferenceCount: the count of an object that frees itself on its last Release, with the
// one rule of every counted class (Object<> and the classes that count by hand):
//
//   std::uint32_t CThing::Release() {
//     const std::uint32_t left = refs_.Release(typeid(*this));
//     if (left == 0) delete this;   // after the class's own last-release step, if any
//     return left;
//   }
//
// - AddRef adds one and returns the new count; Release takes one and returns what remains.
// - The Release that takes the count to 0 pins it at kDestroyingCount in the same atomic
//   step (the 0 is never seen by another thread), so a last-release step or destructor that takes and drops a reference to its own
//   object never brings the count to 0 again: the object is destroyed once.
// - A Release that finds the count at 0 (one Release more than AddRefs: a double release,
//   or a Release of an object nobody took a reference on) aborts the process with a
//   message naming the class, in every build: the count would wrap, and the object be
//   used after its free or never freed.
// ReleaseKept is Release for an object that lives on at 0 (one object per process): it
// checks the same way but does not pin.
#pragma once

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "platform/com/HResult.h"

namespace zem::com {

namespace detail {
// The count of an object whose destruction has begun: far from 0 and from wrapping.
inline constexpr ULONG kDestroyingCount = 0x40000000u;

[[noreturn]] inline void ReleasePastZero(const std::type_info& type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  const char* name = status == 0 && readable ? readable : type.name();
  std::fprintf(stderr, "fatal: Release past zero on an object of class %s (a Release without its AddRef)\n", name);
  std::fflush(stderr);
  std::abort();
}
}  // namespace detail

class ReferenceCount {
 public:
  constexpr ReferenceCount() noexcept = default;
  ReferenceCount(const ReferenceCount&) = delete;
  ReferenceCount& operator=(const ReferenceCount&) = delete;

  ULONG AddRef() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // type: the class of the counted object, named when the count is already 0.
  ULONG Release(const std::type_info& type) noexcept {
    // The last reference goes straight to the pin, in one step: another thread that looks
    // at the count (an owner that deletes an object nobody holds) never sees the 0 of an
    // object whose Release is destroying it. The destruction's own pairs of AddRef and
    // Release stay far above 0.
    ULONG before = count_.load(std::memory_order_relaxed);
    ULONG after = 0;
    do {
      if (before == 0) [[unlikely]] detail::ReleasePastZero(type);
      after = before == 1 ? detail::kDestroyingCount : before - 1;
    } while (!count_.compare_exchange_weak(before, after, std::memory_order_acq_rel, std::memory_order_relaxed));
    return before - 1;
  }

  ULONG ReleaseKept(const std::type_info& type) noexcept {
    const ULONG before = count_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 0) [[unlikely]] detail::ReleasePastZero(type);
    return before - 1;
  }

  ULONG Load() const noexcept { return count_.load(std::memory_order_acquire); }

 private:
  std::atomic<ULONG> count_{0};
};

}  // namespace zem::com
