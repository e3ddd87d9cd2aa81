// IsDllName and RegisterComServers.
#include <strings.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/com/ModuleLibrary.h"
#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "platform/os/Process.h"
#include "supervisor/SetupSteps.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

namespace {

constexpr DWORD kModuleNotLoaded = 126;  // the platform's last-error for a library that cannot be loaded

// A server program run with the switch until it ends: 1, or kErrComProgram.
int RegisterProgram(const DatabaseCare& care, const std::string& file, bool registering) {
  const std::optional<std::filesystem::path> program = zem::os::MapPathInsideRoot(file);
  int error = ENOENT;
  std::unique_ptr<zem::os::Process> process;
  if (program) process = zem::os::Process::Start(*program, {registering ? "/RegServer" : "/UnregServer"}, &error);
  if (!process) {
    Log(LOG_PRI_ERR, "Register COM server from %s error %x", file.c_str(), static_cast<unsigned>(error));
    care.Show(kErrComProgram, file.c_str());
    return kErrComProgram;
  }
  // The exit code of a child of ours can always be read, so the only failure is time.
  std::uint32_t code = zem::os::kStillActive;
  for (int poll = 0; poll < kComProgramPolls; ++poll) {
    code = process->ExitCode();
    if (code != zem::os::kStillActive) break;
    care.Sleep(kComProgramPollMs);
  }
  if (code == zem::os::kStillActive) {
    Log(LOG_PRI_ERR, "Register executable COM server %s timeout. Error %x", file.c_str(),
        static_cast<unsigned>(kErrComProgram));
    care.Show(kErrComProgram, file.c_str());
    return kErrComProgram;  // left running
  }
  // A server that failed to register is told, though the step goes on.
  if (code != 0)
    Log(LOG_PRI_ERR, "Register executable COM server %s failed. Exit code %u", file.c_str(), static_cast<unsigned>(code));
  return 1;
}

// A library's registration export called: 1, or kErrComLibraryLoad, kErrComNoEntry.
int RegisterLibrary(const DatabaseCare& care, const std::string& file, bool registering) {
  const char* entry = registering ? "DllRegisterServer" : "DllUnregisterServer";
  const std::optional<std::filesystem::path> library = zem::os::MapLibraryPathInsideRoot(file);
  void* fn = nullptr;
  const HRESULT found =
      library ? zem::com::ModuleExport(library->string(), entry, &fn) : zem::com::HResultFromWin32(ERROR_FILE_NOT_FOUND);
  if (found == CO_E_ERRORINDLL) {
    Log(LOG_PRI_ERR, "No COM server at file %s", file.c_str());
    care.Show(kErrComNoEntry, file.c_str());
    return kErrComNoEntry;
  }
  if (FAILED(found)) {
    Log(LOG_PRI_ERR, "DLL %s loading error. Error 0x%x", file.c_str(),
        static_cast<unsigned>(library ? kModuleNotLoaded : ERROR_FILE_NOT_FOUND));
    care.Show(kErrComLibraryLoad, file.c_str());
    return kErrComLibraryLoad;
  }
  // Module libraries stay loaded for the life of the process (platform/com/ModuleLibrary.h).
  const HRESULT result = reinterpret_cast<HRESULT (*)()>(fn)();
  if (result != S_OK)
    Log(LOG_PRI_ERR, "COM Server %s error in procedure %s(). Error 0x%x ", file.c_str(), entry,
        static_cast<unsigned>(result));
  return 1;
}

}  // namespace

bool IsDllName(std::string_view name) {
  return name.size() >= 4 && strncasecmp(name.data() + name.size() - 4, ".DLL", 4) == 0;
}

int RegisterComServers(const DatabaseCare& care, const std::vector<std::string>& files, bool registering) {
  int count = 0;
  for (const std::string& file : files) {
    care.Ping();
    ++count;
    Log(LOG_PRI_INFO, "%s Server from %s", registering ? "Register" : "Unregister", file.c_str());
    care.Show(registering ? kShowRegisterCom : kShowUnregisterCom, file.c_str());
    const int result =
        IsDllName(file) ? RegisterLibrary(care, file, registering) : RegisterProgram(care, file, registering);
    if (result < 0) return result;
  }
  return count;
}

}  // namespace zem::supervisor
