// Window messages between the processes of one installation root.
//
// A process owns a "window" by class name: a datagram socket below RunDir()/wnd. Posting
// never waits for the receiver; a message that cannot be queued is dropped and reported.
// A receiver accepts only messages sent by processes of its own user (peer credentials
// checked on every datagram) and drops all others silently.
//
// Registered messages: RegisterWindowMessage gives every name (ignoring ASCII case) one
// number in 0xC000..0xFFFF, the same in every process of the root (kept in the registry
// store's file).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/OsTypes.h"

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

namespace zem::os {

// A message as it arrives: the registered (or any) number and the two parameters, and
// the sender's process id for logging.
struct WindowMessage {
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  pid_t senderPid = 0;
};

// A window found by class name, or HWND_BROADCAST, or none (false).
class WindowHandle {
 public:
  WindowHandle() = default;
  explicit operator bool() const noexcept { return broadcast_ || !socketPath_.empty(); }
  bool IsBroadcast() const noexcept { return broadcast_; }
  // The owning socket (empty for none and for the broadcast handle).
  const std::string& SocketPath() const noexcept { return socketPath_; }
  bool operator==(const WindowHandle&) const = default;

  static constexpr WindowHandle Broadcast() noexcept {
    WindowHandle h;
    h.broadcast_ = true;
    return h;
  }
  static WindowHandle FromSocket(std::string path) {
    WindowHandle h;
    h.socketPath_ = std::move(path);
    return h;
  }

 private:
  std::string socketPath_;
  bool broadcast_ = false;
};

// A window owned by this process. Messages are delivered either by a receiving thread
// that calls the handler (first constructor), or by the owner polling Fd() for input
// and calling Dispatch() (second constructor, then Dispatch needs a handler argument).
// Several windows (also several processes) may use one class name; FindWindow picks one.
class MessageWindow {
 public:
  using Handler = std::function<void(const WindowMessage&)>;

  // Creates the window and starts its receiving thread. Throws std::system_error.
  MessageWindow(std::string_view className, Handler handler);
  // Creates the window without a thread.
  explicit MessageWindow(std::string_view className);
  // Stops the thread (never from inside the handler) and removes the socket.
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  const std::string& ClassName() const noexcept { return className_; }
  WindowHandle Handle() const;

  // Readable when messages wait (poll/epoll); for windows without a thread.
  int Fd() const noexcept { return fd_; }
  // Receives every waiting message of an accepted sender and calls `handler` for each,
  // without blocking; returns how many were handled.
  int Dispatch(const Handler& handler);
  // Waits up to timeoutMs for one accepted message; false on time-out.
  bool Receive(WindowMessage& out, DWORD timeoutMs);

 private:
  void Run();
  int ReadOne(WindowMessage& out);  // one datagram: 1 accepted, 0 refused, -1 none waiting

  std::string className_;
  std::string socketPath_;
  int fd_ = -1;
  int stopPipe_[2] = {-1, -1};
  Handler handler_;
  std::thread thread_;
};

// The window of that class name (exact case) whose owner is alive, or none (HWND()).
WindowHandle FindWindow(std::string_view className);

// The windows that process pid owns, in no fixed order; with a class name only those of
// that class (exact case).
std::vector<WindowHandle> WindowsOfProcess(pid_t pid, std::string_view className = {});

}  // namespace zem::os

// ---- The platform's call shapes -------------------------------------------------------
using HWND = zem::os::WindowHandle;
inline const HWND HWND_BROADCAST = zem::os::WindowHandle::Broadcast();

// 0 when the name is empty or the store cannot be used.
UINT RegisterWindowMessage(std::string_view name);
using zem::os::FindWindow;
// Queues the message without waiting; false when the window is gone or its queue is full.
// To HWND_BROADCAST: posts to every window of the root and answers true.
bool PostMessage(const HWND& window, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts to every window of the root; returns how many took it.
int BroadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam);
