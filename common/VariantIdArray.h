// The id lists of the modules' List properties: a VARIANT holding an array of VARIANT,
// one VT_I4 value per id, in the order given.
#pragma once

#include <cstdint>
#include <span>

#include "platform/com/Variant.h"

namespace zem {

// S_OK with the array in *out; E_POINTER for a null out; E_FAIL when the array cannot be
// made (*out is then left as it was).
HRESULT MakeVariantIdArray(std::span<const std::int32_t> ids, com::Variant* out);

}  // namespace zem
