/*
 * Packs ids into an array of variants and reports failures as result codes.
 */
#include "common/VariantIdArray.h"

#include <exception>

#include "platform/com/SafeArray.h"

namespace zem {

HRESULT MakeVariantIdArray(std::span<const std::int32_t> ids, com::Variant* out) {
  if (!out) return E_POINTER;
  try {
    // The array is filled in a local and moved to the caller only when complete, so a failure
    // midway leaves *out alone.
    auto array = com::SafeArray::Vector(VT_VARIANT, static_cast<ULONG>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (FAILED(array.PutElement({static_cast<LONG>(i)}, com::Variant::I4(ids[i])))) return E_FAIL;
    *out = com::Variant(std::move(array));
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace zem
