// A one-bit bitmap file as a fax line stream: each pixel row, top row first, as the line of
// 1728 pixels that FaxLineEncoder gives, with every byte 0x10 (the data-link escape) doubled.
#pragma once

#include <string_view>

namespace zem::reports {

// Writes the fax line file (replacing it in one step). 0 on success; 1 when the bitmap
// cannot be read or is not an uncompressed one-bit bitmap whose rows the file holds, or
// when the output cannot be written. A row wider than 1728 pixels is cut.
int BitmapToFaxLines(std::u16string_view bitmapPath, std::u16string_view outputPath);

}  // namespace zem::reports
