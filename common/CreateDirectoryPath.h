// Creates a console folder path level by level ("\Disk\ZEM\Tmp\pnethub").
//
// Every prefix is mapped below the installation root (platform/os/Paths.h), never
// relative to the working directory. Returns non-zero when the last level was created
// by this call, 0 when it already existed or a level could not be made (an empty path,
// one that leaves the root, one longer than the platform's 260 characters, or a level
// that failed for a reason other than existing). The security attributes of the
// platform call are accepted and ignored: folders get the default mode of the process.
#pragma once

#include <string_view>

namespace zem {

int CreateDirectoryPath(std::string_view path, const void* security = nullptr);

}  // namespace zem
