// The lines file "\Disk\ZEM\Tmp\vornd\lines": each line's Inhibit, kept across a restart
// of the module so that a line the line leak detection blocked stays blocked.
//
// 8-byte records (line id, Inhibit; unsigned little-endian), one per line in ascending
// id, closed by a record of line id 0, which no line has, holding the CRC-16 of the
// records before it (common/Crc16). A reader of the bare form ignores the closing record
// as a record of an unknown line; a file without it is read in the bare form. The file is
// replaced whole (platform/os/Files.h), so a crash while writing leaves the previous one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zem::vorn {

inline constexpr const char* kLinesFolder = "\\Disk\\ZEM\\Tmp\\vornd";

struct LineInhibit {
  std::uint32_t lineId = 0;
  std::uint32_t inhibit = 0;
};

enum class LinesFileResult {
  kMissing,   // no file, or it cannot be read
  kBare,      // records without the closing CRC record
  kChecked,   // records with a closing record whose CRC matches
  kBadCrc,    // the closing record's CRC does not match: no record is given
};

// The console path of the file.
std::string LinesFilePath();
// The file's bytes for the records, in the given order, with the closing record.
std::vector<std::uint8_t> EncodeLinesFile(const std::vector<LineInhibit>& lines);
// Creates the folder and replaces the file; true when it was written.
bool WriteLinesFile(const std::vector<LineInhibit>& lines);
// The records to apply, in file order; a short tail and anything after the closing
// record are ignored. A file whose CRC fails is logged at priority 3 and gives none.
LinesFileResult ReadLinesFile(std::vector<LineInhibit>* records);

}  // namespace zem::vorn
