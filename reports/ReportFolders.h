// Where a report's templates, style sheets, locale files and images are found: the folder
// of the current report language below "\Disk\ZEM\Lib\report", then its "OEM" folder, then
// its "C" folder. Paths are console paths (ConsoleFile.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zem::reports {

inline constexpr std::u16string_view kReportBaseFolder = u"\\Disk\\ZEM\\Lib\\report";
// The language is one folder name of at most this many characters.
inline constexpr std::size_t kMaxLanguageLength = 31;

// The module-wide current report language ("en"), empty until the pipeline sets it. A
// longer text is refused (false) and the language stays as it was.
bool SetReportLanguage(std::u16string_view language);
std::u16string ReportLanguage();

// True when the path names an existing regular file that can be opened for reading.
bool FileExists(std::u16string_view consolePath);

// The first of "<base>\<language>\<name>", "<base>\OEM\<name>", "<base>\C\<name>" that
// exists (name may hold subfolders): 0 with *path set. -1 with *path emptied when none does
// or the name is empty; -1 when path is null.
int FindTemplateFile(std::u16string_view name, std::u16string* path);

// The reference resolved against the language folder and then the OEM folder, the first
// that exists; otherwise the one against the C folder, untested. Empty only when the
// reference is refused by ResolveRelativePath.
std::u16string FindImageFile(std::u16string_view reference);

// The reference relative to base (a folder; a file when the base holds a '.'): every
// "../" or "..\" in the reference takes one folder off the base and the reference goes on
// after it; the rest is joined to the base with '/'. Both separators count in the base.
// "\Disk\ZEM\Lib\report\en" and "../OEM/logo.bmp" give "\Disk\ZEM\Lib\report/OEM/logo.bmp".
// Empty when base is empty or a climb finds no folder left to take off.
std::u16string ResolveRelativePath(std::u16string_view base, std::u16string_view reference);

}  // namespace zem::reports
