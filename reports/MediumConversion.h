// ConvertForMedium: a spooled data XML made ready for one delivery medium, one
// conversion at a time in the process (the module lock).
#pragma once

#include <string>
#include <string_view>

#include "reports/PrinterArea.h"

namespace zem::reports {

// The language of a data XML by its name ("000000012-20261214093005042-de.xml" gives
// "de"): the text after the name's second '-' up to the next '.' (or, without one, a
// third '-'), when shorter than 32 characters; "C" otherwise.
std::u16string LanguageOfDataXml(std::u16string_view path);

// Fax (1) and printer (2): the page setup file may override the area's size (written
// back), the style "pa6" below 600 pixels wide, else "fax", the transform, and the page
// renderer's result and page count. Mail (3) and SMS (4): the transform "mail" or "sms"
// moved, its declaration stripped, as "<data base>.txt" into "\Disk\ZEM\Spool\mail" or
// "<data base>.sms" into "\Disk\ZEM\Spool\sms" (never over a file standing there), one
// page. The destination is the result only when the transform and the move succeeded;
// otherwise there is no result, a log record, and the transformed file is removed. Any
// other medium: no result, *pages untouched.
std::string ConvertForMedium(PrinterArea& area, const std::string& spooledPath, int medium, int* pages);

}  // namespace zem::reports
