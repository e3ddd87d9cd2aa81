/*
 * Wraps the conversions on plain double dates, turning their success into 1 or 0.
 */
#include "common/VariantDate.h"

int FileTimeToVariantDate(std::uint64_t fileTime, zem::com::Variant* variant) {
  double date = 0;
  if (!variant || !FileTimeToVariantDate(fileTime, &date)) return 0;
  *variant = zem::com::Variant::Date(date);
  return 1;
}

int VariantDateToFileTime(const zem::com::Variant& variant, std::uint64_t* fileTime) {
  // The type is checked first, so numbers of other types are not taken for dates.
  if (variant.vt() != VT_DATE) return 0;
  return VariantDateToFileTime(variant.date(), fileTime) ? 1 : 0;
}
