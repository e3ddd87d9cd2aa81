/*
 * Carries the modules through their whole life, from registry text to released COM objects. The
 * run array is read first and its objects created; MatchCloseList then copies those pointers into
 * the stop array, so it has to follow creation. Modules are initialised and started in run order,
 * but stopped, finished and released in stop order. Each step records its success as a flag in the
 * entry, which later steps, the lookups of InterfaceManager and the two summaries rely on.
 */
#include "host/ServiceList.h"

#include <cinttypes>
#include <cstring>

#include "common/LookupInterfaceIid.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "platform/os/Tick.h"
#include "platform/os/Utf8.h"

namespace zem::host {

namespace {

// Runs the change under the lock, or bare when no lock is given. The mutex is not recursive, so a
// change must neither take it again nor call into a module.
template <class F>
void Locked(std::mutex* lock, F&& change) {
  if (lock) {
    std::lock_guard<std::mutex> guard(*lock);
    change();
  } else {
    change();
  }
}

// Start or Stop through IDispatch::Invoke with one VT_I4 argument.
HRESULT CallModule(IDispatch* object, DISPID dispid, std::int32_t command) {
  return zem::com::InvokeMethod(object, dispid, {zem::com::Variant::I4(command)});
}

void Ping(const PingFn& ping) {
  if (ping) ping();
}

}  // namespace

std::int32_t ReadServiceList(ServiceArray& list, const char* keyPath, std::mutex* lock) {
  Locked(lock, [&] { list.clear(); });
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return kErrorListKey;
  std::int32_t appended = 0;
  // Values are numbered from 1 and the first failed query ends the list: with "1", "2" and "4"
  // present, only two are read. An empty value is skipped without ending it.
  for (unsigned n = 1;; ++n) {
    BYTE buffer[kValueBufferBytes];
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    const std::string name = std::to_string(n);
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, buffer, &size) != ERROR_SUCCESS) break;
    // The type plays no part: the data is text up to its first NUL.
    std::string text(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), size));
    if (text.empty()) continue;

    ServiceEntry entry;
    // Splitting at the last colon lets a ProgID contain colons itself: "A:B:IFoo" gives ProgID
    // "A:B" and interface "IFoo". The interface is copied out before the text is cut, since the
    // cut discards it.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
      logMessage(LOG_PRI_WARNING, "WARNING: incomplete data in %s COM server", text.c_str());
      entry.interfaceName = "IDispatch";
    } else {
      entry.interfaceName = std::string(zem::os::Utf8Prefix(std::string_view(text).substr(colon + 1), kMaxNameChars));
      text.resize(colon);
      if (entry.interfaceName.empty())
        logMessage(LOG_PRI_WARNING, "WARNING: Interface name too short in %s COM server", text.c_str());
    }
    entry.progId = std::string(zem::os::Utf8Prefix(text, kMaxNameChars));
    if (entry.progId.empty())
      logMessage(LOG_PRI_WARNING, "WARNING: Object name too short in %s COM server", entry.progId.c_str());
    Locked(lock, [&] { list.push_back(std::move(entry)); });
    ++appended;
  }
  RegCloseKey(key);
  return appended;
}

std::int32_t CreateServices(ServiceArray& run, const PingFn& ping, std::mutex* lock) {
  std::int32_t created = 0;
  for (ServiceEntry& entry : run) {
    Ping(ping);
    logMessage(LOG_PRI_INFO, "create %s COM service...", entry.progId.c_str());
    CLSID clsid{};
    IID iid{};
    const int found = LookupInterfaceIid(entry.progId.c_str(), entry.interfaceName.c_str(), &clsid, &iid);
    // The ids are stored even when the lookup failed. GetInterface compares iid under the same
    // lock, so it never sees one half written.
    Locked(lock, [&] {
      entry.clsid = clsid;
      entry.iid = iid;
    });
    if (found != 0) {
      logMessage(LOG_PRI_CRIT, "... %s:%s not found, error %x", entry.progId.c_str(), entry.interfaceName.c_str(),
                 static_cast<unsigned>(found));
      return kErrorInterfaceNotFound;
    }
    void* object = nullptr;
    // The reference gained here belongs to the run entry. When a later entry fails, those created
    // before it keep their objects; nothing is rolled back here.
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, iid, &object);
    if (FAILED(hr) || !object) {
      logMessage(LOG_PRI_CRIT, "... error %x", static_cast<unsigned>(FAILED(hr) ? hr : E_NOINTERFACE));
      return kErrorCreateFailed;
    }
    // Every interface a module may list is IDispatch or derived from it.
    Locked(lock, [&] {
      // Object and flag change under one lock, so a reader sees both or neither.
      entry.object = static_cast<IDispatch*>(object);
      entry.flags |= kServiceCreated;
    });
    logMessage(LOG_PRI_INFO, "...OK 0x%" PRIXPTR, reinterpret_cast<std::uintptr_t>(object));
    ++created;
  }
  return created;
}

std::int32_t MatchCloseList(const ServiceArray& run, ServiceArray& stop) {
  std::int32_t matched = 0;
  for (ServiceEntry& entry : stop) {
    const ServiceEntry* source = nullptr;
    for (const ServiceEntry& r : run) {
      if (r.progId == entry.progId) {
        source = &r;
        break;
      }
    }
    // An unmatched stop entry keeps its null object, which makes StopServices and ReleaseServices
    // pass over it.
    if (!source) {
      logMessage(LOG_PRI_ERR, "%s service in list to close but not in list to run.", entry.progId.c_str());
      continue;
    }
    entry.clsid = source->clsid;
    entry.iid = source->iid;
    entry.object = source->object;
    ++matched;
  }
  return matched;
}

std::int32_t StartServices(ServiceArray& run, std::int32_t command, const PingFn& ping, std::mutex* lock) {
  std::int32_t passed = 0;
  const char* name = command == CMD_INIT ? "CMD_INIT" : "CMD_START";
  for (ServiceEntry& entry : run) {
    logMessage(LOG_PRI_INFO, "Start(%s) module %s ...", name, entry.progId.c_str());
    // A module whose CMD_INIT failed is left out without ending the loop, so one bad module does
    // not keep the others from starting.
    if (command == CMD_START && !(entry.flags & kServiceInitPassed)) {
      logMessage(LOG_PRI_INFO, "... skipped - was no initialized");
      continue;
    }
    // Entries are all created once the state machine gets here; a null object (possible
    // only when called out of order) counts as a failed call rather than a crash.
    Ping(ping);
    const std::uint32_t begin = GetTickCount();
    const HRESULT hr = entry.object ? CallModule(entry.object, DISPID_MODULE_START, command) : E_POINTER;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x00000010
    // gives 32.
    const std::uint32_t elapsed = GetTickCount() - begin;
    // Only S_OK passes. Another success code such as S_FALSE leaves the flag unset, and after
    // CMD_INIT that also rules out CMD_START.
    if (hr == S_OK) {
      std::unique_lock<std::mutex> guard;
      if (lock) guard = std::unique_lock<std::mutex>(*lock);
      entry.flags |= command == CMD_INIT ? kServiceInitPassed : kServiceStartPassed;
      ++passed;
    }
    logMessage(LOG_PRI_INFO, "... result %x [%u]", static_cast<unsigned>(hr), elapsed);
  }
  return passed;
}

// Takes no lock because it changes flags of the stop array only, while the lookups read the run
// array. CMD_FINI does not depend on CMD_STOP having passed.
std::int32_t StopServices(ServiceArray& stop, std::int32_t command, const PingFn& ping) {
  std::int32_t passed = 0;
  const char* name = command == CMD_STOP ? "CMD_STOP" : "CMD_FINI";
  for (ServiceEntry& entry : stop) {
    logMessage(LOG_PRI_INFO, "Stop(%s) module %s ...", name, entry.progId.c_str());
    if (!entry.object) {
      logMessage(LOG_PRI_INFO, "... skipped - was no initialized");
      continue;
    }
    Ping(ping);
    const HRESULT hr = CallModule(entry.object, DISPID_MODULE_STOP, command);
    if (hr == S_OK) {
      entry.flags |= command == CMD_STOP ? kServiceStopPassed : kServiceFiniPassed;
      ++passed;
    }
    logMessage(LOG_PRI_INFO, "... result %x", static_cast<unsigned>(hr));
  }
  return passed;
}

std::int32_t ReleaseServices(ServiceArray& stop, ServiceArray* run, const PingFn& ping, std::mutex* lock) {
  std::int32_t released = 0;
  for (ServiceEntry& entry : stop) {
    if (!entry.object) continue;
    Ping(ping);
    logMessage(LOG_PRI_INFO, "release %s COM service", entry.progId.c_str());
    // The pointer is saved because the clearing loop below also resets this entry's own field.
    // After Release it serves only for comparison and must not be called through.
    IDispatch* object = entry.object;
    // Off the run array first: InterfaceManager must never hand out a released object.
    if (run) {
      Locked(lock, [&] {
        for (ServiceEntry& r : *run)
          if (r.object == object) r.object = nullptr;
      });
    }
    const ULONG remaining = object->Release();
    if (remaining != 0)
      logMessage(LOG_PRI_INFO, "%s COM service has %d references yet!", entry.progId.c_str(),
                 static_cast<int>(remaining));
    entry.flags |= kServiceReleased;
    // A stop list that names a module twice holds its object twice, without a reference
    // of its own: the later entry must not release it again.
    for (ServiceEntry& other : stop)
      if (other.object == object) other.object = nullptr;
    ++released;
  }
  return released;
}

void WriteStartSummary(const ServiceArray& run) {
  logMessage(LOG_PRI_INFO, " ========== START SUMMARY  ==========");
  for (const ServiceEntry& entry : run) {
    // Needs exactly 0x0001 + 0x0002 + 0x0004 = 0x0007. A module that was initialised but not
    // started has 0x0003 and is listed as FAILED.
    const bool ok = entry.flags == (kServiceCreated | kServiceInitPassed | kServiceStartPassed);
    logMessage(ok ? LOG_PRI_INFO : LOG_PRI_ERR, " Start %s service.     %s", entry.progId.c_str(),
               ok ? "PASSED" : "FAILED");
  }
  logMessage(LOG_PRI_INFO, " ====================================");
}

void WriteStopSummary(const ServiceArray& stop) {
  logMessage(LOG_PRI_INFO, " ========== STOP SUMMARY  ==========");
  constexpr std::uint16_t all = kServiceStopPassed | kServiceFiniPassed | kServiceReleased;
  for (const ServiceEntry& entry : stop) {
    // The mask is 0x0700, so this belongs after ReleaseServices; before it, the released bit is
    // missing and each entry reads FAILED.
    const bool ok = (entry.flags & all) == all;
    logMessage(LOG_PRI_INFO, " Stop %s service.   %s", entry.progId.c_str(), ok ? "PASSED" : "FAILED");
  }
  logMessage(LOG_PRI_INFO, " ===================================");
}

}  // namespace zem::host
