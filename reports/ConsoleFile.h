// Console paths of the report module: UTF-16 texts such as "\Disk\ZEM\Lib\report\en\x.xml"
// mapped below the installation root (zem::os::MapPath: both separators, ".." refused).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zem::reports {

// The file of a console path; nullopt for an empty path or one that climbs with "..".
std::optional<std::filesystem::path> MapReportPath(std::u16string_view consolePath);

// The whole content of a regular file, or nullopt when it cannot be opened or read or is
// larger than maxBytes (then nothing of it is returned).
std::optional<std::string> ReadConsoleFile(std::u16string_view consolePath, std::size_t maxBytes);

// Replaces the file's content as one step (zem::os::ReplaceFileAtomically), so a failed
// write leaves the previous content whole. False when the path is refused or a step fails.
bool ReplaceConsoleFile(std::u16string_view consolePath, std::string_view content);

// Deletes the file (not a folder): true when it was deleted.
bool DeleteReportFile(std::u16string_view consolePath);

}  // namespace zem::reports
