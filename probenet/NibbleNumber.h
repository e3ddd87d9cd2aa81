// Nibble numbers of unit messages: each hexadecimal nibble as the character 0x30 plus
// the nibble ('0'..'9', ':', ';', '<', '=', '>', '?'), most significant first, ended by
// ',' or '/' (or the end of the text).
#pragma once

#include <cstdint>

namespace zem::pnet {

// Writes the value without leading zero nibbles (at least one) and a terminating NUL;
// returns the number of characters (1 to 8). The destination holds at least 9 bytes.
int FormatNibbleNumber(char* destination, std::uint32_t value);

// Reads at most 8 characters, stopping at NUL, ',' or '/'; returns the characters read,
// plus 1 when reading stopped at a character other than NUL (the separator consumed).
int ParseNibbleNumber(const char* text, std::uint32_t* value);

}  // namespace zem::pnet
