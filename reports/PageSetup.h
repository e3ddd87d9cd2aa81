// The page setup marker files of the console's root folder: "\xml_papersize" (the page
// width and height in pixels, "%d %d" in its first 255 bytes, read only when it holds at
// least 7 bytes) and "\xml_nodelete_bmp" (present: the page bitmaps are kept after
// delivery).
#pragma once

#include <string_view>

namespace zem::reports {

inline constexpr std::u16string_view kPaperSizeFile = u"\\xml_papersize";
inline constexpr std::u16string_view kKeepBitmapsFile = u"\\xml_nodelete_bmp";

// A page is at most this many pixels wide and high: a one-bit page of 10000 x 10000 pixels
// is 12.5 MB, and the fax encoder's lines are far narrower.
inline constexpr int kMaxPageDimension = 10000;

// Each argument may be null; only what is asked for is read. *keepBitmaps: whether the
// marker exists. *width and *height change only to numbers scanned from the file; when a
// scanned number is not within 1..kMaxPageDimension, the file's size is ignored (one log
// record) and both keep their values.
void ReadPageSetup(bool* keepBitmaps, int* width, int* height);

}  // namespace zem::reports
