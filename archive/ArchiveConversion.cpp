#include "archive/ArchiveConversion.h"

#include <filesystem>

#include "common/DataAccessSession.h"
#include "platform/com/Bstr.h"
#include "platform/os/Paths.h"

namespace zem::archive {
namespace {

constexpr std::uintmax_t kSmallestArchiveBytes = 1000;
constexpr std::int32_t kCompactEngine = 1;

}  // namespace

ConvertDBW::ConvertDBW(std::string archivePath)
    : enabled_(!archivePath.empty()), archivePath_(std::move(archivePath)), targetPath_(archivePath_ + "-sqlite") {}

HRESULT ConvertDBW::Run() {
  if (!enabled_) return E_INVALIDARG;
  const std::optional<std::filesystem::path> file = zem::os::MapPath(archivePath_);
  if (!file) return E_INVALIDARG;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(*file, ec);
  if (ec) return S_FALSE;  // no archive yet
  if (size < kSmallestArchiveBytes) {
    std::filesystem::remove(*file, ec);
    return S_FALSE;
  }
  DataAccessSession old;
  HRESULT hr = old.CreateObject();
  if (FAILED(hr)) return hr;
  old.Object()->put_DatabaseEngine(kCompactEngine);
  std::int32_t logLevel = 0;
  old.Object()->get_LogLevel(&logLevel);
  old.Object()->put_LogLevel(0);
  hr = old.Open(archivePath_);
  old.Object()->put_LogLevel(logLevel);
  if (FAILED(hr)) return hr;  // not in the compact format (here: no compact back end)
  return S_FALSE;             // opened, but there is nothing to convert it with
}

}  // namespace zem::archive
