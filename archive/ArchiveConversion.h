// The start-up check of the archive file (ConvertDBW). A file smaller than 1000 bytes
// holds no archive and is deleted, so that the next pass makes it anew. An archive in
// the older compact format would be converted here into "<archive>-sqlite"; that format's
// back end does not exist on this platform, so the file is only tried with it through
// DataAccess (DatabaseEngine 1), which fails, and nothing is converted: every archive is
// taken as SQLite.
#pragma once

#include <string>

#include "platform/com/HResult.h"

namespace zem::archive {

class ConvertDBW {
 public:
  // An empty path disables the check.
  explicit ConvertDBW(std::string archivePath);

  // E_INVALIDARG when disabled; S_FALSE when a too small file was deleted or there is no
  // file; otherwise the failure of the compact open (nothing was converted).
  HRESULT Run();

  const std::string& TargetPath() const { return targetPath_; }

 private:
  bool enabled_;
  std::string archivePath_;
  std::string targetPath_;
};

}  // namespace zem::archive
