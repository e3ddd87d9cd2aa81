// The side file <document>.info of a spooled document: one line per target, a status
// character ("-" pending, "+" done), the target, then LF (the last line may lack it).
// Senders read the pending targets with the offset of their line and change the status
// character in place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zem::delivery {

inline constexpr std::size_t kSpoolInfoLineLength = 255;

struct SpoolTarget {
  std::string target;  // the line after "-", without its line end (CR LF or LF)
  long offset = 0;     // of the line's first character
};

// The pending targets in file order; false when the file cannot be opened. A line
// longer than 255 characters counts with its first 255.
bool ReadPendingTargets(const std::filesystem::path& file, std::vector<SpoolTarget>* out);

// Writes the status character at the line's offset; false when that failed.
bool MarkTarget(const std::filesystem::path& file, long offset, char status);

}  // namespace zem::delivery
