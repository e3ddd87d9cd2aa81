// Names of the files a report generation makes: the time stamp of a data XML's name, the
// path of an output beside it, and the file named by a "file://" link of a template.
#pragma once

#include <string>
#include <string_view>

namespace zem::reports {

// The current local time (of the clock seam) as year, month, day, hour, minute, second and
// milliseconds, "%d%02d%02d%02d%02d%02d%03d": 14 December 2026 09:30:05.042 is
// 20261214093005042.
std::u16string MakeTimeStamp();

// folder + "\" + base + "." + extension, where base is the source's file name (after its
// last separator, either '\' or '/') without the part from its last '.'. For a page above
// 1 the extension loses its last two characters (when it has more than two) and gets the
// page number with two digits: "tif" and page 3 give "t03", "ab" and page 3 "ab03". Empty
// when the source has no file name.
std::u16string MakeOutputPath(std::u16string_view source, std::u16string_view folder, std::u16string_view extension,
                              int page);

// For a link that begins with "file://" (exactly so), the template file lookup of the
// rest (FindTemplateFile); otherwise, or when nothing is found, an empty text.
std::u16string ResolveFileUrl(std::u16string_view link);

}  // namespace zem::reports
