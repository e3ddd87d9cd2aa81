// File steps of the report module on console paths in their UTF-8 form (the texts of its
// interfaces): "\Disk\ZEM\Spool\mail\x.xml" mapped below the installation root
// (zem::os::MapPath: both separators, ".." refused). Each step fails on a refused path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zem::reports {

inline constexpr const char* kReportTmpFolder = "\\Disk\\ZEM\\Tmp\\report";
inline constexpr const char* kReportDataFolder = "\\Disk\\ZEM\\Tmp\\report\\data";
inline constexpr const char* kSpoolFolder = "\\Disk\\ZEM\\Spool";

std::optional<std::filesystem::path> MapSpoolPath(std::string_view consolePath);

// The part after the last '\', or after the last '/' when there is none; nullopt when the
// path holds neither separator.
std::optional<std::string> FileNameOf(std::string_view path);

bool SpoolFileExists(std::string_view consolePath);
// Copies, replacing a file of that name.
bool CopySpoolFile(std::string_view from, std::string_view to);
// Renames; a file standing at the destination is replaced.
bool MoveSpoolFile(std::string_view from, std::string_view to);
// Renames, but never over an existing file: false then, and both files stay.
bool MoveSpoolFileNoReplace(std::string_view from, std::string_view to);
bool DeleteSpoolFile(std::string_view consolePath);
// Appends the bytes (the file created with mode 0600 when missing, never truncated).
bool AppendSpoolFile(std::string_view consolePath, std::string_view bytes);
// Creates the folder and its parents.
bool MakeSpoolFolder(std::string_view consolePath);

}  // namespace zem::reports
