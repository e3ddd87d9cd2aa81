// regsvr: registers (or, with -u, unregisters) COM servers.
//
//   regsvr [-u] [-s] file...
//
// A module library is loaded and its DllRegisterServer (DllUnregisterServer) called; a
// program (a local server) is run with the switch "-RegServer" ("-UnregServer") and must
// exit with 0. -s prints nothing but errors. Exit code: 0 all done; 1 bad usage; 3 a file
// could not be loaded or run; 4 a library lacks the entry point; 5 a registration call
// failed.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/HResult.h"

extern char** environ;

namespace {

int RegisterLibrary(const std::string& path, void* handle, bool unregister, bool silent) {
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  using Fn = HRESULT (*)();
  auto fn = reinterpret_cast<Fn>(dlsym(handle, entry));
  if (!fn) {
    std::fprintf(stderr, "regsvr: %s has no entry point %s\n", path.c_str(), entry);
    return 4;
  }
  const HRESULT hr = fn();
  if (FAILED(hr)) {
    std::fprintf(stderr, "regsvr: %s in %s failed, error 0x%08X\n", entry, path.c_str(), static_cast<unsigned>(hr));
    return 5;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", entry, path.c_str());
  return 0;
}

int RegisterProgram(const std::string& path, bool unregister, bool silent) {
  const std::string arg = unregister ? "-UnregServer" : "-RegServer";
  std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(arg.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "regsvr: cannot run %s: %s\n", path.c_str(), std::strerror(errno));
    return 3;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "regsvr: %s %s failed (status %d)\n", path.c_str(), arg.c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 5;
  }
  if (!silent) std::printf("%s %s succeeded.\n", path.c_str(), arg.c_str());
  return 0;
}

int Process(const std::string& file, bool unregister, bool silent) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::canonical(file, ec);
  if (ec) {
    std::fprintf(stderr, "regsvr: %s: %s\n", file.c_str(), ec.message().c_str());
    return 3;
  }
  const std::string path = abs.string();
  // Registration records this path, so the library is loaded by it (not searched for).
  if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return RegisterLibrary(path, handle, unregister, silent);
  const char* why = dlerror();
  if (access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(abs)) return RegisterProgram(path, unregister, silent);
  std::fprintf(stderr, "regsvr: cannot load %s: %s\n", path.c_str(), why ? why : "not a library or program");
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-u" || a == "/u") unregister = true;
    else if (a == "-s" || a == "/s") silent = true;
    else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "regsvr: unknown option %s\n", a.c_str());
      return 1;
    } else files.push_back(a);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: regsvr [-u] [-s] file...\n");
    return 1;
  }
  int result = 0;
  for (const auto& f : files) {
    const int r = Process(f, unregister, silent);
    if (r != 0 && result == 0) result = r;
  }
  return result;
}
