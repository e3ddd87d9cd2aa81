/*
 * Provides a recursive mutex shared between processes by name, kept as a robust pthread mutex in a
 * mapped file. Opening takes a short guard lock, then uses a flock on the same file to learn
 * whether anyone else has it open: the first opener initialises the mutex, later ones check and
 * map it. Each object then keeps a shared flock until it closes its descriptor, which marks the
 * file as in use. Waiting and releasing work on the mapped mutex and count the levels held by each
 * thread, which the destructor gives back.
 */
#include "platform/os/NamedMutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>
#include <unordered_map>

#include "platform/os/ObjectName.h"
#include "platform/os/Paths.h"

namespace zem::os {

// The file's content. Initialised only by an opener that found no other holder, under the
// guard lock, so a mutex left locked in the file by a crash before a reboot never stays.
struct NamedMutex::Shared {
  // Later openers compare magic and size before using the mutex, which catches foreign content or
  // a different layout.
  std::uint32_t magic;
  std::uint32_t size;
  pthread_mutex_t mutex;
};

namespace {

constexpr std::uint32_t kMagic = 0x5A4D5458;  // "ZMTX"

// Holds an open-file-description write lock on byte 0 for the scope: serialises the
// create-or-open step between threads and processes.
class GuardLock {
 public:
  explicit GuardLock(int fd) : fd_(fd) {
    // Zeroed because this kind of lock requires l_pid to be 0. The lock belongs to the open file
    // description, so threads that each opened the file exclude one another, as ordinary record
    // locks would not.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    // Repeats only when a signal interrupted the wait; on another error ok_ stays false and errno
    // is left for the caller.
    while ((ok_ = ::fcntl(fd_, F_OFD_SETLKW, &fl) == 0) == false && errno == EINTR) {
    }
  }
  ~GuardLock() {
    if (!ok_) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
  }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

// Ownership levels the current thread took through each open object, so that closing
// releases them: an owned mutex left in an unmapped file could never be recovered.
thread_local std::unordered_map<const void*, int> t_depth;

[[noreturn]] void Fail(int err, const std::string& what) { throw std::system_error(err, std::generic_category(), what); }

}  // namespace

NamedMutex::NamedMutex(std::string_view name, bool initialOwner) : name_(name) {
  if (name.empty()) Fail(EINVAL, "named mutex without a name");
  std::filesystem::path dir = RunDir() / "mutex";
  std::error_code ec;
  // Errors here are not reported: if the folder cannot be made, the open below fails and throws.
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
  }
  std::string path = (dir / detail::ObjectFileName(name)).string();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) Fail(errno, "named mutex " + path);

  int err = 0;
  {
    // Covers the whole choice between creating and joining. Without it a second opener could map
    // the file before the mutex is initialised, or slip in while the exclusive flock is being
    // changed to a shared one.
    GuardLock guard(fd_);
    if (!guard.ok()) {
      err = errno;
    } else if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      // No one else has it open: (re)initialise.
      if (::ftruncate(fd_, 0) != 0 || ::ftruncate(fd_, sizeof(Shared)) != 0) err = errno;
      void* p = err ? MAP_FAILED : ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (p == MAP_FAILED) {
        if (!err) err = errno;
      } else {
        // Cutting the file to zero and extending it has cleared any old content, so the mutex is
        // built on zeroed memory.
        shared_ = static_cast<Shared*>(p);
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        // Robust: if an owner dies, the next locker gets EOWNERDEAD instead of blocking for ever.
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        err = pthread_mutex_init(&shared_->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        shared_->size = sizeof(Shared);
        shared_->magic = kMagic;
        // Ownership is granted only here, to the creator; an opener that joins an existing mutex
        // must call Wait. The level is recorded so that the destructor can release it.
        if (!err && initialOwner && pthread_mutex_lock(&shared_->mutex) == 0) t_depth[this] = 1;
      }
      // From here on the shared lock makes the exclusive attempt of later openers fail, which
      // sends them to the joining branch.
      if (!err && ::flock(fd_, LOCK_SH) != 0) err = errno;
      alreadyExisted_ = false;
    } else if (errno != EWOULDBLOCK) {
      err = errno;
    } else {
      struct stat st {};
      if (::flock(fd_, LOCK_SH) != 0 || ::fstat(fd_, &st) != 0) {
        // A file shorter than the structure must not be mapped, as touching pages past its end
        // raises SIGBUS.
        err = errno;
      } else if (st.st_size < static_cast<off_t>(sizeof(Shared))) {
        err = EPROTO;
      } else {
        void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) {
          err = errno;
        } else {
          shared_ = static_cast<Shared*>(p);
          if (shared_->magic != kMagic || shared_->size != sizeof(Shared)) err = EPROTO;
        }
      }
      alreadyExisted_ = true;
    }
  }
  // The destructor does not run when a constructor throws, so the mapping and descriptor are
  // released here.
  if (err) {
    if (shared_) ::munmap(shared_, sizeof(Shared));
    ::close(fd_);
    Fail(err, "named mutex " + path);
  }
}

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name, bool initialOwner, bool* alreadyExists) noexcept {
  try {
    auto m = std::make_unique<NamedMutex>(name, initialOwner);
    // Set only on success; when null is returned the caller's flag is unchanged.
    if (alreadyExists) *alreadyExists = m->AlreadyExisted();
    return m;
  } catch (...) {
    return nullptr;
  }
}

NamedMutex::~NamedMutex() {
  // Gives back the levels that the calling thread took through this object, while the mutex is
  // still mapped. The counts are per thread, so an owner must release or destroy on its own
  // thread.
  if (auto it = t_depth.find(this); it != t_depth.end()) {
    for (int i = 0; i < it->second && pthread_mutex_unlock(&shared_->mutex) == 0; ++i) {
    }
    t_depth.erase(it);
  }
  ::munmap(shared_, sizeof(Shared));
  ::close(fd_);
}

MutexWait NamedMutex::Wait(DWORD timeoutMs) {
  int rc;
  if (timeoutMs == INFINITE) {
    rc = pthread_mutex_lock(&shared_->mutex);
  } else if (timeoutMs == 0) {
    rc = pthread_mutex_trylock(&shared_->mutex);
  } else {
    struct timespec deadline {};
    // The monotonic clock keeps the time-out true when the wall clock is set during the wait.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // The nanoseconds must stay below one second: 1,500 ms added to 700,000,000 ns make
    // 1,200,000,000, carried to 2 s and 200,000,000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    rc = pthread_mutex_clocklock(&shared_->mutex, CLOCK_MONOTONIC, &deadline);
  }
  switch (rc) {
    case 0:
      ++t_depth[this];
      return MutexWait::Acquired;
    case EOWNERDEAD:
      // The caller owns the mutex here, but its previous owner died holding it. Unless it is
      // marked consistent before the unlock, it becomes unusable for everyone.
      pthread_mutex_consistent(&shared_->mutex);
      ++t_depth[this];
      return MutexWait::Abandoned;
    case EBUSY:
    case ETIMEDOUT:
      return MutexWait::Timeout;
    default:
      return MutexWait::Failed;
  }
}

DWORD NamedMutex::WaitCode(DWORD timeoutMs) {
  switch (Wait(timeoutMs)) {
    case MutexWait::Acquired:
      return WAIT_OBJECT_0;
    case MutexWait::Abandoned:
      return WAIT_ABANDONED_0;
    case MutexWait::Timeout:
      return WAIT_TIMEOUT;
    default:
      return WAIT_FAILED;
  }
}

bool NamedMutex::Release() {
  // Fails when the calling thread is not the owner, and the count then stays as it was.
  if (pthread_mutex_unlock(&shared_->mutex) != 0) return false;
  // Dropping the entry at zero keeps the destructor from unlocking again, and a later object at
  // the same address from inheriting the count.
  if (auto it = t_depth.find(this); it != t_depth.end() && --it->second <= 0) t_depth.erase(it);
  return true;
}

}  // namespace zem::os
