// CProtocolFrame: the base of every protocol engine. It turns the engine's interface and
// listen texts into one open channel (a TCP listener for an interface text containing
// "NET" or "ETH", else a serial port) and holds the engine's worker (CEventThread).
//
// An engine derives from it, sets its default TCP port and wait time-out, and runs:
//   Open(index, iface, listen)  texts stored
//   Start()                     channel created and opened (settings read again)
//   SetDataEvent(Channel()->StartMonitor()); StartWorker();
//   ...
//   Stop()                      worker stopped, then the channel shut (monitor ended,
//                               data event closed, dial-up line given back)
//   Close(stale)                channel deleted
// An engine that overrides AfterWait calls the frame's: it lets a client that hung up
// go once its requests are answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/EventThread.h"
#include "protocols/Channel.h"

namespace zem::protocols {

inline constexpr std::size_t kMaxConfigText = 259;
inline constexpr std::size_t kRequestBufferSize = 512;

class CProtocolFrame : public CEventThread {
 public:
  explicit CProtocolFrame(std::string name);
  ~CProtocolFrame() override;

  // Stores the texts that are given (each cut to 259 characters). The index is not used.
  virtual HRESULT Open(int index, const char* iface, const char* listen);
  // Deletes the channel (stopping the worker first). The argument is not used.
  virtual HRESULT Close(bool stale);
  // Creates and opens the channel: S_OK, or the channel's failure (the channel is gone).
  virtual HRESULT Start();
  // Stops the worker and shuts the channel; the channel object stays until Close or Start.
  // E_FAIL on the worker itself.
  virtual HRESULT Stop();

  // The port after the first ':' of the text (digits up to the first non-digit); 0 when
  // there is no colon (logged), no digit, or a number of 65536 or more.
  std::uint16_t ParsePort(std::string_view listen) const;
  void DropClient();

  CChannel* Channel() const { return channel_.get(); }
  const std::string& Name() const { return name_; }
  const std::string& Iface() const { return iface_; }
  const std::string& Listen() const { return listen_; }
  void SetDefaultPort(std::uint16_t port) { defaultPort_ = port; }
  std::uint16_t DefaultPort() const { return defaultPort_; }
  char* RequestBuffer() { return request_; }

 protected:
  void AfterWait() override;

 private:
  void DeleteChannel();

  const std::string name_;
  std::unique_ptr<CChannel> channel_;
  std::string iface_;
  std::string listen_;
  std::uint16_t defaultPort_ = 0;
  char request_[kRequestBufferSize] = {};
};

}  // namespace zem::protocols
