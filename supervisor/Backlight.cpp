/*
 * Loads the board library at run time, looks up its entry points and switches the backlight
 * through a handle to the "VGA" board. open_ is set only once loading, lookup, initialisation and
 * board opening have all succeeded, and switching and closing depend on it. A step that fails
 * undoes the earlier ones, so a later Open starts from the beginning.
 */
#include "supervisor/Backlight.h"

#include <dlfcn.h>

#include <optional>

#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

namespace {
template <class Fn>
Fn Entry(void* library, const char* name) {
  // A missing name gives null, which Open checks for after all the lookups.
  return reinterpret_cast<Fn>(::dlsym(library, name));
}
}  // namespace

BacklightControl::BacklightControl() { Open(); }

BacklightControl::~BacklightControl() { Close(); }

void BacklightControl::Open() {
  // Going on would overwrite the library and board handles still in use.
  if (open_) {
    Log(LOG_PRI_INFO, "Backlight control is initialized already.");
    return;
  }
  const std::optional<std::filesystem::path> path = zem::os::MapLibraryPathInsideRoot(zem::board::kJidaLibrary);
  // RTLD_NOW makes unresolved symbols fail here, not at a later call.
  library_ = path ? ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (library_) {
    initialize_ = Entry<zem::board::JidaDllInitializeFn>(library_, "JidaDllInitialize");
    uninitialize_ = Entry<zem::board::JidaDllUninitializeFn>(library_, "JidaDllUninitialize");
    boardClose_ = Entry<zem::board::JidaBoardCloseFn>(library_, "JidaBoardClose");
    boardOpen_ = Entry<zem::board::JidaBoardOpenWFn>(library_, "JidaBoardOpenW");
    setBacklight_ = Entry<zem::board::JidaVgaSetBacklightEnableFn>(library_, "JidaVgaSetBacklightEnable");
  }
  if (!library_ || !initialize_ || !uninitialize_ || !boardClose_ || !boardOpen_ || !setBacklight_) {
    Log(LOG_PRI_ERR, "Can't initialize backlight control module");
    Unload();
    return;
  }
  if (initialize_() == 0) {
    Log(LOG_PRI_ERR, "Can't initialize DLL in backlight control module");
    Unload();
    return;
  }
  if (boardOpen_(u"VGA", 0, 0, &board_) == 0) {
    Log(LOG_PRI_ERR, "Can't open DLL in backlight control module");
    // Must come before Unload, which unmaps the code this pointer leads to.
    uninitialize_();
    Unload();
    return;
  }
  open_ = true;
  Log(LOG_PRI_INFO, "Backlight control module initialized.");
}

void BacklightControl::BackLightOnOff(bool off) {
  if (!open_) {
    Log(LOG_PRI_WARNING, "Called BackLightOnOff(), but DLL doesn't open");
    Open();
    if (!open_) return;
  }
  // The argument is inverted: off true passes 0, the library's enable value for dark.
  if (setBacklight_(board_, off ? 0 : 1) == 0) {
    Log(LOG_PRI_ERR, "Can't set backlight in BackLightOnOff()");
    return;
  }
  Log(LOG_PRI_INFO, off ? "Backlight OFF" : "Backlight ON");
}

void BacklightControl::Close() {
  // Makes a second Close harmless, such as the destructor's after an explicit one.
  if (!open_) return;
  boardClose_(board_);
  uninitialize_();
  Unload();
}

// Also serves a half-finished Open, where the library or some pointers may be null. Clearing the
// pointers keeps them from dangling after dlclose.
void BacklightControl::Unload() {
  if (library_) ::dlclose(library_);
  library_ = nullptr;
  board_ = 0;
  open_ = false;
  initialize_ = nullptr;
  uninitialize_ = nullptr;
  boardClose_ = nullptr;
  boardOpen_ = nullptr;
  setBacklight_ = nullptr;
}

}  // namespace zem::supervisor
