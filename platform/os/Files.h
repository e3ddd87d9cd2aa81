// Files private to the system's user.
#pragma once

#include <filesystem>

namespace zem::os {

// Creates `path` as a new, empty file with mode 0600 (read and write for its owner only),
// without following a symbolic link in its place. An existing file is left as it is.
// Returns 0 when the file was created, EEXIST when it was already there, else the errno
// of the failed creation. SQLite gives the journals, WAL and shared-memory files of a
// database the mode of the database file, so a database made in such a file stays private.
int CreatePrivateFile(const std::filesystem::path& path) noexcept;

}  // namespace zem::os
