// CByteCursor: a read cursor over a memory block it does not own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem::pnet {

class CByteCursor {
 public:
  // begin = position = block, end = block + size; returns the previous begin.
  // Attaching nullptr detaches.
  const std::uint8_t* Attach(const void* block, std::size_t size);
  // Copies min(count, end - position) bytes and advances; false (0 read) when detached.
  bool Read(void* destination, std::size_t count, std::size_t* read);
  // position = origin (0 begin, 1 current, 2 end) + offset, kept within [begin, end];
  // another origin only keeps the position within bounds. Returns position - begin.
  std::size_t Seek(std::ptrdiff_t offset, int origin);

  std::size_t Size() const { return size_; }

 private:
  const std::uint8_t* begin_ = nullptr;
  const std::uint8_t* position_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zem::pnet
