/*
 * Keeps begin, position and end pointers into a borrowed block, which must outlive its use here.
 * Read and Seek both hold the position between begin and end, and Attach starts again at the
 * front.
 */
#include "probenet/ByteCursor.h"

#include <algorithm>
#include <cstring>

namespace zem::pnet {

const std::uint8_t* CByteCursor::Attach(const void* block, std::size_t size) {
  const std::uint8_t* previous = begin_;
  begin_ = position_ = static_cast<const std::uint8_t*>(block);
  size_ = begin_ ? size : 0;
  end_ = begin_ ? begin_ + size_ : nullptr;
  return previous;
}

bool CByteCursor::Read(void* destination, std::size_t count, std::size_t* read) {
  if (read) *read = 0;
  if (!begin_) return false;
  // At the end of the block n is 0 and the result is still true, so callers detect the end through
  // *read.
  const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(end_ - position_));
  if (n) std::memcpy(destination, position_, n);
  position_ += n;
  if (read) *read = n;
  return true;
}

std::size_t CByteCursor::Seek(std::ptrdiff_t offset, int origin) {
  // Offsets are worked out as indexes so that no pointer leaves the block.
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(size_);
  std::ptrdiff_t index = position_ - begin_;
  switch (origin) {
    case 0: index = offset; break;
    case 1: index += offset; break;
    case 2: index = size + offset; break;
    default: break;
  }
  // With size 10 and position 4, moving by -6 from the current position gives -2, held to 0. A
  // detached cursor has size 0 and returns 0.
  index = std::clamp<std::ptrdiff_t>(index, 0, size);
  if (begin_) position_ = begin_ + index;
  return static_cast<std::size_t>(index);
}

}  // namespace zem::pnet
