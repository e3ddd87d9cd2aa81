// ReadFrame on arbitrary bytes from an in-memory transport. The first byte picks the
// capacity (0 to 255, or above the frame buffer when it is 0xFF); the rest is the line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "probenet/PNetFrameLink.h"
#include "probenet/tests/LinkTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace zem::pnet;
  static test::FakeLinkClock clock;  // installed once: the platform clock stays manual
  test::MemoryTransport port(clock);
  port.Queue(std::vector<std::uint8_t>(data + 1, data + size));
  CPNetFrameLink link(&port, &clock);
  const std::size_t capacity = data[0] == 0xFF ? 4096 : data[0];
  std::vector<char> buffer(capacity + 1, '\x7f');
  std::size_t length = 12345;
  char address[2] = {1, 1};
  for (int frame = 0; frame < 4; ++frame) {
    const HRESULT hr = link.ReadFrame(buffer.data(), capacity, &length, address);
    if (buffer.back() != '\x7f') {
      std::fprintf(stderr, "past capacity %zu hr %x\n", capacity, static_cast<unsigned>(hr));
      std::abort();
    }
    if (hr == S_OK && length + 2 > std::min<std::size_t>(capacity, kMaxReadCapacity + 1) && length > 0) {
      std::fprintf(stderr, "length %zu cap %zu\n", length, capacity);
      std::abort();
    }
    if (hr != S_OK && length != 0) {
      std::fprintf(stderr, "hr %x length %zu cap %zu\n", static_cast<unsigned>(hr), length, capacity);
      std::abort();
    }
    if (hr == PNET_E_NOANSWER) break;
  }
  return 0;
}
