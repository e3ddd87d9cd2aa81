#include "probenet/PNetNode.h"

namespace zem::pnet {

std::uint32_t CPNetNode::Release() {
  const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    OnLastRelease();
    delete this;
  }
  return left;
}

}  // namespace zem::pnet
