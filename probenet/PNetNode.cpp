/*
 * Destroys a node on its last release, after the hook that needs it whole.
 */
#include "probenet/PNetNode.h"

#include <typeinfo>

namespace zem::pnet {

std::uint32_t CPNetNode::Release() {
  const std::uint32_t left = refs_.Release(typeid(*this));
  if (left == 0) {
    OnLastRelease();
    delete this;
  }
  return left;
}

}  // namespace zem::pnet
