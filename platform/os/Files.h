// Files private to the system's user.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace zem::os {

// Creates `path` as a new, empty file with mode 0600 (read and write for its owner only),
// without following a symbolic link in its place. An existing file is left as it is.
// Returns 0 when the file was created, EEXIST when it was already there, else the errno
// of the failed creation. SQLite gives the journals, WAL and shared-memory files of a
// database the mode of the database file, so a database made in such a file stays private.
int CreatePrivateFile(const std::filesystem::path& path) noexcept;

// Replaces the file's contents as one step: writes them to "<path>.new" (mode 0600),
// flushes that to the disk and renames it over `path`, so that a reader, a crash or a
// kill sees the previous contents or the new ones whole, never a part. Returns 0, or the
// errno of the step that failed (the temporary file is removed then, `path` untouched).
int ReplaceFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size) noexcept;

// One block of the new contents, written with its own write call.
struct FileBlock {
  const void* data;
  std::size_t size;
};

// Where a replacement stopped: creating the temporary file, writing a block (its index
// and the bytes of it that reached the file) or committing (flush, close, rename).
struct FileReplaceFailure {
  enum Step { kNone, kCreate, kWrite, kCommit };
  Step step = kNone;
  std::size_t block = 0;
  std::size_t written = 0;
};

// As above, the contents given as blocks in order. On failure *failure (when given)
// tells the step.
int ReplaceFileAtomically(const std::filesystem::path& path, std::span<const FileBlock> blocks,
                          FileReplaceFailure* failure = nullptr) noexcept;

}  // namespace zem::os
