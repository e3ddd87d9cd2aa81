// Named mutexes shared by the threads and processes of one installation root.
//
// Ownership is per thread and recursive: the owning thread may wait again and must
// release as often. The object exists while any process keeps a NamedMutex of that name
// open; the first opener is told it created it (AlreadyExisted() false), every later one
// that it already existed. When the owning thread or process dies without releasing,
// the next wait acquires the mutex and answers Abandoned (the guarded state may be
// half-written). Backed by a robust process-shared mutex in a file below RunDir().
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/os/OsTypes.h"

namespace zem::os {

enum class MutexWait {
  Acquired,   // the caller owns the mutex
  Abandoned,  // the caller owns the mutex; the previous owner died holding it
  Timeout,    // not acquired within the time-out
  Failed,     // not acquired: the object is unusable
};

class NamedMutex {
 public:
  // Opens the mutex `name` (any text, case-sensitive) of the current root, creating it
  // when no process has it open. With initialOwner the creator owns it at once; an
  // opener of an existing mutex does not (as with the platform's named mutexes).
  // Throws std::system_error when its file below RunDir() cannot be used.
  explicit NamedMutex(std::string_view name, bool initialOwner = false);
  // Same, without exceptions: nullptr on failure.
  static std::unique_ptr<NamedMutex> Create(std::string_view name, bool initialOwner = false,
                                            bool* alreadyExists = nullptr) noexcept;
  // Releases every ownership the calling thread still holds, then closes.
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool AlreadyExisted() const noexcept { return alreadyExisted_; }
  const std::string& Name() const noexcept { return name_; }

  MutexWait Wait(DWORD timeoutMs = INFINITE);
  // Gives up one level of ownership; false when the calling thread does not own it.
  bool Release();

  // The same wait as a platform wait code: WAIT_OBJECT_0, WAIT_ABANDONED_0, WAIT_TIMEOUT, WAIT_FAILED.
  DWORD WaitCode(DWORD timeoutMs = INFINITE);

 private:
  struct Shared;
  std::string name_;
  int fd_ = -1;  // holds a shared flock for as long as the object is open
  Shared* shared_ = nullptr;
  bool alreadyExisted_ = false;
};

}  // namespace zem::os
