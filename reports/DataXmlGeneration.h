// GenerateDataXml: a numbered template, run with the request's parameters and the user's
// preferences, saved as a data XML "<template base>-<time stamp>-<language>.xml" in
// "\Disk\ZEM\Tmp\report\data".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "reports/PrinterArea.h"
#include "reports/UserPreferences.h"

namespace zem::reports {

// "%09ld.xml": template 12 is "000000012.xml".
std::string TemplateFileName(std::int32_t templateNumber);

// The console path of the data XML, or empty on any failure (nothing is written then).
// Only the area's macro text is used. Sets the module-wide report language from the
// record. A macro copy of the template is removed in every case.
std::string GenerateDataXml(const PrinterArea& area, std::int32_t templateNumber, const UserPreferences& preferences,
                            const std::vector<com::Variant>& arguments);

}  // namespace zem::reports
