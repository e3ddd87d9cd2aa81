// The two conversions between the time library's FILETIME form and a VARIANT of type
// VT_DATE, in whole seconds (see platform/time/OleDate.h for the DATE forms).
#pragma once

#include <cstdint>

#include "platform/com/Variant.h"
#include "platform/time/OleDate.h"

// Stores the DATE of the file time (milliseconds dropped) in the variant as VT_DATE and
// returns 1; a time without a calendar form returns 0 and leaves the variant untouched.
int FileTimeToVariantDate(std::uint64_t fileTime, zem::com::Variant* variant);

// Converts a VT_DATE variant to a file time and returns 1. Any other variant type, or a
// date that has no file time, returns 0 and leaves the file time untouched.
int VariantDateToFileTime(const zem::com::Variant& variant, std::uint64_t* fileTime);
