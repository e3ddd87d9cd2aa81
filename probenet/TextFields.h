// Text fields of unit answers and gauge texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem::pnet {

// Copies the field up to ',' or NUL into destination, storing at most size characters
// (further ones are read and skipped); a NUL follows when fewer than size were stored.
// Trailing white space of the stored text is removed, never its first character.
// Returns the characters read, plus 1 for a ','.
int CopyField(const char* text, char* destination, std::size_t size);

// A new copy (free with delete[]) of the text up to the separator or NUL, or nullptr for
// an empty field; *next points behind the separator (at the NUL when there was none).
char* DupField(const char* text, const char** next, char separator);

// The decimal number at the start; when a '.' follows, value*100 plus the number after
// the point (read as a number of its own) and *point = 1, else *point = 0. Returns the
// characters read.
int ParseDecimal(const char* text, std::int32_t* value, int* point = nullptr);

}  // namespace zem::pnet
