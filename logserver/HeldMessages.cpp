#include "logserver/HeldMessages.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zem::logserver {

// Positions count every message ever pushed (head) and popped (tail); a message's slot is
// its position modulo the capacity. A slot holds the length and the bytes of one message.
// Slot bytes are written before the head moves past them and the head and tail are
// stored atomically, so a process killed at any instruction leaves a readable ring.
struct HeldMessages::Header {
  char magic[8];
  std::uint32_t capacity;
  std::uint32_t slotBytes;
  std::uint64_t head;
  std::uint64_t tail;
};

namespace {

constexpr char kMagic[8] = {'Z', 'L', 'O', 'G', 'H', 'L', 'D', '1'};
constexpr std::size_t kSlotBytes = sizeof(std::uint32_t) + zem::log::QueueBatch::kMaxMessageBytes;
constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kMarksOffset = kHeaderBytes + HeldMessages::kCapacity * kSlotBytes;
const std::size_t kFileBytes = kMarksOffset + WriteMarkTable::Bytes();

std::uint64_t Load(const std::uint64_t& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
void Store(std::uint64_t& v, std::uint64_t value) { __atomic_store_n(&v, value, __ATOMIC_RELEASE); }

}  // namespace

HeldMessages::~HeldMessages() { Close(); }

bool HeldMessages::Open(const std::string& file) {
  if (IsOpen()) return true;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st{};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  // A file of another size was laid out by another build: its ring is kept when its header
  // matches, but nothing after the ring is a mark. It is cut after the ring, then grown by
  // zeros, so a kill in between leaves a file of another size again.
  if (static_cast<std::size_t>(st.st_size) != kFileBytes &&
      (::ftruncate(fd, static_cast<off_t>(kMarksOffset)) != 0 || ::ftruncate(fd, static_cast<off_t>(kFileBytes)) != 0)) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  void* map = ::mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  fd_ = fd;
  map_ = map;
  header_ = static_cast<Header*>(map);
  slots_ = static_cast<char*>(map) + kHeaderBytes;
  marks_.Attach(static_cast<char*>(map) + kMarksOffset);
  const std::uint64_t head = Load(header_->head), tail = Load(header_->tail);
  const bool valid = std::memcmp(header_->magic, kMagic, sizeof kMagic) == 0 && header_->capacity == kCapacity &&
                     header_->slotBytes == kSlotBytes && tail <= head && head - tail <= kCapacity;
  if (!valid) {
    std::memset(header_, 0, kHeaderBytes);
    header_->capacity = kCapacity;
    header_->slotBytes = kSlotBytes;
    std::memcpy(header_->magic, kMagic, sizeof kMagic);
    marks_.Clear();  // their sequences belong to the ring that is gone
  }
  return true;
}

void HeldMessages::Close() {
  if (map_ != nullptr) ::munmap(map_, kFileBytes);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  map_ = nullptr;
  header_ = nullptr;
  slots_ = nullptr;
  marks_.Attach(nullptr);
}

std::size_t HeldMessages::size() const {
  if (!IsOpen()) return 0;
  return static_cast<std::size_t>(Load(header_->head) - Load(header_->tail));
}

char* HeldMessages::Slot(std::uint64_t position) const { return slots_ + (position % kCapacity) * kSlotBytes; }

void HeldMessages::Push(const zem::log::QueueBatch& batch) {
  if (!IsOpen()) return;
  std::uint64_t head = Load(header_->head);
  const std::size_t n = std::min(batch.size(), room());
  for (std::size_t i = 0; i < n; ++i, ++head) {
    const std::string_view message = batch.Message(i);
    const auto length = static_cast<std::uint32_t>(message.size());
    char* slot = Slot(head);
    std::memcpy(slot, &length, sizeof length);
    std::memcpy(slot + sizeof length, message.data(), message.size());
  }
  Store(header_->head, head);
}

std::size_t HeldMessages::CopyTo(zem::log::QueueBatch& batch, std::size_t max) const {
  const std::size_t n = std::min(max, size());
  if (n == 0) return 0;
  const std::uint64_t first = Load(header_->tail);
  for (std::uint64_t p = first; p < first + n; ++p) {
    const char* slot = Slot(p);
    std::uint32_t length = 0;
    std::memcpy(&length, slot, sizeof length);
    // A file left by another build or damaged on disk gives no longer message than a slot.
    if (length > zem::log::QueueBatch::kMaxMessageBytes) length = zem::log::QueueBatch::kMaxMessageBytes;
    batch.Add({slot + sizeof length, length});
  }
  return n;
}

std::uint64_t HeldMessages::OldestPosition() const { return IsOpen() ? Load(header_->tail) : 0; }

void HeldMessages::Pop(std::size_t n) {
  if (!IsOpen()) return;
  n = std::min(n, size());
  Store(header_->tail, Load(header_->tail) + n);
}

}  // namespace zem::logserver
