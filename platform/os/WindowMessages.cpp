/*
 * Carries small fixed-size messages between processes over datagram sockets that lie as files in
 * one folder. The folder is the only directory of windows: a sender lists it, reads class and
 * owner pid from the file names, and sends straight to the path, with no server in between. On the
 * receiving side every datagram passes through ReadOne, which checks sender and format before
 * Dispatch or Receive sees it. A window with a handler runs both steps on its own thread until the
 * destructor writes to the stop pipe.
 */
#include "platform/os/WindowMessages.h"

#include "platform/os/AsciiCase.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/os/ObjectName.h"
#include "platform/os/Paths.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/UnixSocket.h"

namespace zem::os {
namespace {

constexpr std::uint32_t kMagic = 0x5A4D5747;  // "ZMWG"

// The datagram as sent, in host byte order. Fixed-width fields give sender and receiver the same
// 24-byte layout, and ReadOne refuses every other size, so a changed layout cuts off processes
// still using the old one.
struct Wire {
  std::uint32_t magic;
  std::uint32_t msg;
  std::uint64_t wParam;
  std::int64_t lParam;
};

std::filesystem::path WindowDir() {
  std::filesystem::path dir = RunDir() / "wnd";
  std::error_code ec;
  // The mode is set only when the folder was missing, since the umask decides what
  // create_directories gives it.
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
  }
  return dir;
}

// Socket names are "<class>@<pid>.<n>"; the pid tells whether the owner still lives.
pid_t OwnerOf(const std::string& fileName) {
  auto at = fileName.rfind('@');
  if (at == std::string::npos) return 0;
  return static_cast<pid_t>(std::strtol(fileName.c_str() + at + 1, nullptr, 10));
}

// Signal 0 delivers nothing and only tests that the process exists. EPERM means it exists but may
// not be signalled, so it counts as alive.
bool Alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

enum class SendResult { Sent, Full, Gone, Failed };

// Sends one datagram from a fresh, unbound socket. MSG_DONTWAIT turns a full receiver queue into
// Full instead of a wait.
SendResult SendTo(const std::string& path, UINT msg, WPARAM wParam, LPARAM lParam) {
  sockaddr_un addr;
  if (!FillUnixAddress(path, addr)) return SendResult::Failed;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SendResult::Failed;
  Wire w{kMagic, msg, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
  ssize_t n;
  do {
    n = ::sendto(fd, &w, sizeof w, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (n < 0 && errno == EINTR);
  // Saved before close, which may change errno; it is only looked at when the send did not
  // succeed.
  int err = errno;
  ::close(fd);
  if (n == static_cast<ssize_t>(sizeof w)) return SendResult::Sent;
  if (err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) return SendResult::Full;
  if (err == ECONNREFUSED || err == ENOENT) {
    // Nobody is bound to it any more: remove it when its owner is gone for good.
    if (!Alive(OwnerOf(std::filesystem::path(path).filename().string()))) ::unlink(path.c_str());
    return SendResult::Gone;
  }
  return SendResult::Failed;
}

std::vector<std::string> WindowSockets() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(WindowDir(), ec)) {
    if (entry.is_socket(ec)) out.push_back(entry.path().string());
  }
  // Directory order is arbitrary; sorting by path makes FindWindow pick the same window as long as
  // the set of sockets is unchanged.
  std::sort(out.begin(), out.end());
  return out;
}

// Numbers the windows of this process, so that two of the same class get different paths, such as
// ".0" and ".1" after the pid.
std::atomic<unsigned> g_windowSeq{0};

}  // namespace

MessageWindow::MessageWindow(std::string_view className) : className_(className) {
  if (className.empty()) throw std::system_error(EINVAL, std::generic_category(), "window without a class name");
  socketPath_ = (WindowDir() / (detail::ObjectFileName(className) + "@" + std::to_string(::getpid()) + "." +
                                std::to_string(g_windowSeq.fetch_add(1))))
                    .string();
  // SO_PASSCRED is set before binding, so that every datagram that can arrive carries its
  // sender's credentials. A socket left at the path came from an earlier process with this pid.
  fd_ = BindUnix(socketPath_, SOCK_DGRAM | SOCK_NONBLOCK, [](int fd) {
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  });
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "window socket " + socketPath_);
}

MessageWindow::MessageWindow(std::string_view className, Handler handler) : MessageWindow(className) {
  handler_ = std::move(handler);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(fd_);
    ::unlink(socketPath_.c_str());
    throw std::system_error(err, std::generic_category(), "window stop pipe");
  }
  // The thread starts last because Run uses fd_, stopPipe_ and handler_ at once.
  thread_ = std::thread([this] { Run(); });
}

MessageWindow::~MessageWindow() {
  // A window made without a handler has no thread to stop. Otherwise the join must come before the
  // descriptors are closed, since Run still polls them.
  if (thread_.joinable()) {
    char c = 0;
    while (::write(stopPipe_[1], &c, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
  ::unlink(socketPath_.c_str());
  ::close(fd_);
}

WindowHandle MessageWindow::Handle() const { return WindowHandle::FromSocket(socketPath_); }

int MessageWindow::ReadOne(WindowMessage& out) {
  Wire w{};
  iovec iov{&w, sizeof w};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(fd_, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  const ucred* cred = nullptr;
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred)))
      cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
    else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
      // Never keep descriptors someone pushed at us.
      int count = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
      for (int i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        ::close(fd);
      }
    }
  }
  // The kernel attaches the credentials, so the uid does not rest on anything in the message. The
  // datagram is already off the queue: 0 means dropped, and the caller may go on reading.
  if (cred == nullptr || cred->uid != ::geteuid()) return 0;
  // A longer datagram also reads as sizeof w bytes, so only MSG_TRUNC tells it apart.
  if (n != static_cast<ssize_t>(sizeof w) || (mh.msg_flags & MSG_TRUNC) || w.magic != kMagic) return 0;
  out.msg = w.msg;
  out.wParam = static_cast<WPARAM>(w.wParam);
  out.lParam = static_cast<LPARAM>(w.lParam);
  out.senderPid = cred->pid;
  return 1;
}

// Runs until the queue is empty. Refused datagrams are used up but not counted; with an empty
// handler, accepted ones are counted and discarded.
int MessageWindow::Dispatch(const Handler& handler) {
  int handled = 0;
  WindowMessage m;
  for (;;) {
    int r = ReadOne(m);
    if (r < 0) break;
    if (r == 0) continue;
    ++handled;
    if (handler) handler(m);
  }
  return handled;
}

// The queue is read before the time is checked, so a time-out of 0 still returns a message that is
// already waiting. The deadline is fixed at entry: refused datagrams and interrupted polls do not
// extend the wait.
bool MessageWindow::Receive(WindowMessage& out, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (int r; (r = ReadOne(out)) >= 0;)
      if (r == 1) return true;
    int wait = -1;
    if (timeoutMs != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Less than one whole millisecond left rounds to 0 and counts as timed out.
      if (left.count() <= 0) return false;
      wait = static_cast<int>(left.count());
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, wait) < 0 && errno != EINTR) return false;
  }
}

void MessageWindow::Run() {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is checked before input, so messages still queued when the destructor runs are not
    // handled.
    if (p[1].revents) return;
    if (p[0].revents) Dispatch(handler_);
  }
}

WindowHandle FindWindow(std::string_view className) {
  if (className.empty()) return WindowHandle();
  const std::string prefix = detail::ObjectFileName(className) + "@";
  for (const auto& path : WindowSockets()) {
    std::string name = std::filesystem::path(path).filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && name.find('@', prefix.size()) == std::string::npos &&
        Alive(OwnerOf(name)))
      return WindowHandle::FromSocket(path);
  }
  return WindowHandle();
}

std::vector<WindowHandle> WindowsOfProcess(pid_t pid, std::string_view className) {
  std::vector<WindowHandle> out;
  // OwnerOf answers 0 for a name without '@', so pid 0 must not reach the comparison below.
  if (pid <= 0) return out;
  const std::string prefix = className.empty() ? std::string() : detail::ObjectFileName(className) + "@";
  for (const auto& path : WindowSockets()) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (OwnerOf(name) != pid) continue;
    if (!prefix.empty() && (name.compare(0, prefix.size(), prefix) != 0 || name.find('@', prefix.size()) != std::string::npos))
      continue;
    out.push_back(WindowHandle::FromSocket(path));
  }
  return out;
}

}  // namespace zem::os

UINT RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  static std::mutex lock;
  static std::map<std::string, UINT> cache;  // store path + folded name -> number
  // The store path is part of the key, so a number cached for one store is not given out after the
  // path changes.
  std::string key = zem::os::RegistryStorePath() + '\n';
  key += zem::os::AsciiLowered(name);
  {
    std::lock_guard g(lock);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  UINT id = zem::os::detail::RegisterMessageName(name);
  // A failure is not cached, so the next call tries the store again. The lock is not held during
  // the store call; if two threads register the same name together, emplace keeps the first entry.
  if (id != 0) {
    std::lock_guard g(lock);
    cache.emplace(key, id);
  }
  return id;
}

bool PostMessage(const HWND& window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (window.IsBroadcast()) {
    // The count is dropped: the answer is true even when no window took the message.
    BroadcastMessage(msg, wParam, lParam);
    return true;
  }
  if (!window) return false;
  return zem::os::SendTo(window.SocketPath(), msg, wParam, lParam) == zem::os::SendResult::Sent;
}

// Windows of the calling process are in the folder too, so they also get the message. One full or
// vanished window does not stop the others.
int BroadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  int sent = 0;
  for (const auto& path : zem::os::WindowSockets())
    if (zem::os::SendTo(path, msg, wParam, lParam) == zem::os::SendResult::Sent) ++sent;
  return sent;
}
