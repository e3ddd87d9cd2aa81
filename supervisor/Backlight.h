// The LCD backlight switch through the board vendor's JIDA library, loaded by name
// ("\windows\jida.dll"): one instance, created and owned by the supervisor thread.
// A missing library or entry point leaves it closed; every switch then logs and tries
// the open again.
#pragma once

#include "platform/board/Jida.h"

namespace zem::supervisor {

class BacklightControl {
 public:
  // Opens at once.
  BacklightControl();
  ~BacklightControl();
  BacklightControl(const BacklightControl&) = delete;
  BacklightControl& operator=(const BacklightControl&) = delete;

  void Open();
  void Close();
  // off false: "Backlight ON".
  void BackLightOnOff(bool off);
  bool IsOpen() const { return open_; }

 private:
  void Unload();

  void* library_ = nullptr;
  zem::board::JidaHandle board_ = 0;
  bool open_ = false;
  zem::board::JidaDllInitializeFn initialize_ = nullptr;
  zem::board::JidaDllUninitializeFn uninitialize_ = nullptr;
  zem::board::JidaBoardCloseFn boardClose_ = nullptr;
  zem::board::JidaBoardOpenWFn boardOpen_ = nullptr;
  zem::board::JidaVgaSetBacklightEnableFn setBacklight_ = nullptr;
};

}  // namespace zem::supervisor
