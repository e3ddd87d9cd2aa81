// The screen snapshot of an execute group: the status window's content (the console has
// no frame buffer) as a 1024 x 768, 24-bit bitmap file in "\Disk\ZEM\Tmp", named by the
// local time "YYYYMMDD_hhmmss.bmp". A file of that name is never overwritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zem::supervisor {

inline constexpr const char* kSnapshotFolder = "\\Disk\\ZEM\\Tmp";
inline constexpr int kSnapshotWidth = 1024;
inline constexpr int kSnapshotHeight = 768;

// The 54 header bytes: BITMAPFILEHEADER ("BM", size 0, offset 54) and BITMAPINFOHEADER
// (40, 1024, 768, 1 plane, 24 bits, no compression, the rest 0).
std::vector<std::uint8_t> SnapshotHeaders();

// Writes the file; the path written, or empty when it exists already or cannot be made.
std::filesystem::path SaveScreenSnapshot();

}  // namespace zem::supervisor
