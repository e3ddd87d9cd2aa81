// Application window classes over the window layer (platform/os/WindowMessages.h).
//
// RegisterAppWindowClass records a class for this process: its name, the program's window
// procedure and the class's fixed look (CS_HREDRAW | CS_VREDRAW, icon resource 201, white
// background, no cursor, no menu), which only a display would use. AppWindow::Create then
// opens the window of that class (the message socket other processes find and post to)
// and sends WM_CREATE to the procedure. Messages reach the procedure on the thread that
// calls Dispatch, as on the platform's message loop.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/WindowMessages.h"

using ATOM = std::uint16_t;
using LRESULT = std::intptr_t;
using HINSTANCE = const void*;

// The platform's window message numbers that travel between our processes.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_APP = 0x8000;  // the first number a program may give its own meaning

inline constexpr std::uint32_t CS_VREDRAW = 0x0001;
inline constexpr std::uint32_t CS_HREDRAW = 0x0002;

namespace zem {

class AppWindow;

// The window procedure: the window, the message (with the sender's pid, 0 for the
// process itself). What it returns is the message's result.
using AppWindowProc = std::function<LRESULT(AppWindow&, const zem::os::WindowMessage&)>;

struct AppWindowClass {
  std::string name;
  AppWindowProc procedure;
  std::uint32_t style = CS_HREDRAW | CS_VREDRAW;
  HINSTANCE instance = nullptr;
  int iconResource = 201;
  ATOM atom = 0;
};

// The class atom, 0 when the name is empty, the procedure missing or the name already
// registered in this process.
ATOM RegisterAppWindowClass(HINSTANCE instance, const char* className, AppWindowProc procedure);
// Forgets a class of this process (false when it was not registered).
bool UnregisterAppWindowClass(const char* className);

class AppWindow {
 public:
  // The window of a registered class, after its WM_CREATE; nullptr when the class is
  // not registered, the window cannot be made or WM_CREATE returned -1.
  static std::unique_ptr<AppWindow> Create(const char* className, std::string caption);
  // Sends WM_DESTROY if Destroy was not called.
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  const std::string& ClassName() const { return class_.name; }
  const std::string& Caption() const { return caption_; }
  HWND Handle() const { return window_->Handle(); }

  // Readable while posted messages wait; Dispatch hands each waiting one to the
  // procedure without blocking and returns how many.
  int Fd() const { return window_->Fd(); }
  int Dispatch();
  // Calls the procedure at once on this thread (sender pid 0).
  LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  // WM_DESTROY to the procedure, once; the window stays findable until the object goes.
  void Destroy();
  bool Destroyed() const { return destroyed_; }

 private:
  AppWindow(AppWindowClass windowClass, std::string caption, std::unique_ptr<zem::os::MessageWindow> window)
      : class_(std::move(windowClass)), caption_(std::move(caption)), window_(std::move(window)) {}

  AppWindowClass class_;
  std::string caption_;
  std::unique_ptr<zem::os::MessageWindow> window_;
  bool destroyed_ = false;
};

}  // namespace zem
