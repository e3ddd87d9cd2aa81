/*
 * Writes and removes the registry entries through which classes, their type library and its
 * interfaces are found, and works out the file paths of a loaded module and of the running
 * program. RegisterServer goes from coclasses to type library to interfaces, carrying one ok flag
 * that makes it skip every write after the first failed one; what was already written stays.
 * UnregisterServer walks the same description and ignores failed deletions. Both build their key
 * paths with GuidToString and VersionText, so the two sides must keep the same spelling or keys
 * are left behind.
 */
#include "platform/com/Registration.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/os/Registry.h"

namespace zem::com {

namespace {

using zem::os::Hive;
using zem::os::RegKey;

bool SetDefault(const RegKey& parent, const std::string& sub, const std::string& value) {
  RegKey k;
  if (parent.Create(sub, k) != ERROR_SUCCESS) return false;
  return k.SetString("", value) == ERROR_SUCCESS;
}

std::string VersionText(const TypeLibInfo& lib) {
  // Both parts are written in hexadecimal, as type library keys are in the registry: version 1.10
  // becomes "1.a".
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x.%x", lib.majorVersion, lib.minorVersion);
  return buf;
}

// Deletes HKCR\<progId> when it still names clsid.
void DeleteProgId(const std::string& progId, REFCLSID clsid) {
  // A backslash would turn the name into a path, and the DeleteKey below would remove a key inside
  // some other subtree. Such names, and empty ones, are refused before anything is opened.
  if (progId.empty() || progId.find('\\') != std::string::npos) return;
  RegKey root(Hive::ClassesRoot);
  RegKey k;
  std::string text;
  if (root.Open(progId + "\\CLSID", k) != ERROR_SUCCESS || k.GetString("", text) != ERROR_SUCCESS) return;
  CLSID named;
  if (FAILED(CLSIDFromString(text.c_str(), &named)) || named != clsid) return;
  root.DeleteKey(progId);
}

}  // namespace

HRESULT RegisterServer(const TypeLibInfo& lib, const std::string& file, ServerKind kind) {
  if (file.empty()) return E_INVALIDARG;
  RegKey root(Hive::ClassesRoot);
  const std::string libid = GuidToString(lib.libid);
  bool ok = true;
  for (const auto& c : lib.coclasses) {
    const std::string clsid = GuidToString(c.clsid);
    RegKey cls;
    ok = ok && root.Create("CLSID\\" + clsid, cls) == ERROR_SUCCESS && cls.SetString("", c.description) == ERROR_SUCCESS;
    if (!ok) break;
    if (!c.progId.empty()) {
      ok = ok && SetDefault(root, c.progId, c.description) && SetDefault(root, c.progId + "\\CLSID", clsid) &&
           SetDefault(cls, "ProgID", c.progId);
    }
    if (!c.versionIndependentProgId.empty()) {
      ok = ok && SetDefault(root, c.versionIndependentProgId, c.description) &&
           SetDefault(root, c.versionIndependentProgId + "\\CLSID", clsid) &&
           SetDefault(cls, "VersionIndependentProgID", c.versionIndependentProgId);
      // Without a curVer of its own the class's ProgID is the current version. If both are empty,
      // no CurVer key is written.
      const std::string& curVer = c.curVer.empty() ? c.progId : c.curVer;
      if (!curVer.empty()) ok = ok && SetDefault(root, c.versionIndependentProgId + "\\CurVer", curVer);
    }
    RegKey server;
    if (kind == ServerKind::InProc) {
      // A class registered earlier as a program must not keep that entry beside the new one, so
      // the other kind's key goes first. The branch below does the reverse.
      cls.DeleteKey("LocalServer32");
      ok = ok && cls.Create("InprocServer32", server) == ERROR_SUCCESS && server.SetString("", file) == ERROR_SUCCESS;
      if (ok && c.threadingModel.empty()) server.DeleteValue("ThreadingModel");
      else ok = ok && server.SetString("ThreadingModel", c.threadingModel) == ERROR_SUCCESS;
    } else {
      cls.DeleteKey("InprocServer32");
      ok = ok && SetDefault(cls, "LocalServer32", file);
    }
    RegKey programmable;
    ok = ok && cls.Create("Programmable", programmable) == ERROR_SUCCESS && SetDefault(cls, "TypeLib", libid);
  }
  if (ok) {
    RegKey ver;
    const std::string verPath = "TypeLib\\" + libid + "\\" + VersionText(lib);
    ok = root.Create(verPath, ver) == ERROR_SUCCESS && ver.SetString("", lib.helpString) == ERROR_SUCCESS &&
         SetDefault(ver, "0\\linux", file) && SetDefault(ver, "FLAGS", "0") &&
         SetDefault(ver, "HELPDIR", std::filesystem::path(file).parent_path().string());
  }
  for (const InterfaceInfo* itf : lib.interfaces) {
    if (!ok) break;
    RegKey k, tl;
    ok = root.Create("Interface\\" + GuidToString(itf->iid), k) == ERROR_SUCCESS &&
         k.SetString("", itf->name) == ERROR_SUCCESS && k.Create("TypeLib", tl) == ERROR_SUCCESS &&
         tl.SetString("", libid) == ERROR_SUCCESS && tl.SetString("Version", VersionText(lib)) == ERROR_SUCCESS;
  }
  return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterServer(const TypeLibInfo& lib) {
  RegKey root(Hive::ClassesRoot);
  const std::string libid = GuidToString(lib.libid);
  for (const auto& c : lib.coclasses) {
    DeleteProgId(c.progId, c.clsid);
    DeleteProgId(c.versionIndependentProgId, c.clsid);
    root.DeleteKey("CLSID\\" + GuidToString(c.clsid));
  }
  for (const InterfaceInfo* itf : lib.interfaces) {
    RegKey tl;
    std::string named;
    const std::string path = "Interface\\" + GuidToString(itf->iid);
    // The interface key may have been taken over by another library that describes the same
    // interface, so it is deleted only while its TypeLib still names this one.
    if (root.Open(path + "\\TypeLib", tl) == ERROR_SUCCESS && tl.GetString("", named) == ERROR_SUCCESS &&
        named == libid)
      root.DeleteKey(path);
  }
  RegKey libKey;
  if (RegKey::Open(Hive::ClassesRoot, "TypeLib\\" + libid, libKey) == ERROR_SUCCESS) {
    libKey.DeleteKey(VersionText(lib));
    // Other versions of the library sit beside this one under the same libid. The parent key goes
    // only when the last of them is gone.
    if (libKey.SubKeys().empty()) root.DeleteKey("TypeLib\\" + libid);
  }
  return S_OK;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  char buf[PATH_MAX];
  if (!realpath(info.dli_fname, buf)) return info.dli_fname;
  return buf;
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace zem::com
