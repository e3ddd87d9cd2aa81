// UTF-16 text files: the byte-order mark FF FE, then the text as UTF-16 little-endian
// code units, with no terminating zero.
#pragma once

#include <string_view>

namespace zem::reports {

// Creates or replaces the file (as one step) as a UTF-16 text file: 0, or -1 when the
// file cannot be written.
int WriteUnicodeFile(std::u16string_view text, std::u16string_view consolePath);

// When the file is a UTF-16 text file that holds "?>", replaces it by a UTF-16 text file
// of only what follows the first "?>" (a line break after it stays): 0. 1 otherwise: no
// byte-order mark, an odd number of bytes after it, no "?>", or the file cannot be read
// or written (then it is left as it was).
int StripXmlDeclaration(std::u16string_view consolePath);

}  // namespace zem::reports
