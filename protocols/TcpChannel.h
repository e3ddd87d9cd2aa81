// CTcpChannel: an IPv4 listener that serves one client at a time.
//
// The monitor accepts a client, refuses a second one while the first is connected ("reject
// client %s:%u. too many clients"; after a short grace in the backlog, since a client that
// closes and connects again at once can be seen connecting before its close arrives), and
// sets the data event when bytes arrive. A client
// that hangs up is let go once the worker has read what it sent (and so answered it):
// connections that arrive meanwhile wait in the backlog and are served next. DropClient
// (the engine's silence time-out, a write that times out) hands the client to the monitor,
// which closes it ("connection close by host").
//
// Limits on one slow or idle peer (FrameSettings.h), each drop logged once with the peer
// before the close: a reply that has not left within the write time-out (the worker's
// Write); a request that the engine's reader began (RequestBegun) and did not complete
// within RequestTimeoutMs (the monitor's timer; the reader discards the request, as the
// next client has another ClientSerial); and, while a newcomer waits, a client without a
// complete request (RequestEnded) for NewcomerYieldMs since its accept or its last one is
// let go for the newcomer, which is served next. A newcomer that finds the client busier
// is refused after its grace, as before.
//
// After a turn that answered, the worker waits a moment on the client's socket itself, so
// a client that asks again (or hangs up) at once is met without the monitor's hand-over:
// one receive under the socket's receive time-out (a few milliseconds, in the kernel's
// ticks), so an inquiry costs a receive and a send. The monitor hears of the client once
// per wait of the worker (EPOLLONESHOT, armed again in AfterTurn), and looks for a hang-up
// itself before it refuses a newcomer. Within a turn the worker receives again only while
// the socket filled its buffer; what comes later is seen by AfterTurn's receive. A peer's
// end with nothing before it is let go in the turn that sees it, and the monitor then
// takes a newcomer waiting in the backlog at once.
//
// The client's socket is held by shared pointers: the monitor and the worker each use it
// through their own reference, so it is closed once, when neither can use it any more.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocols/Channel.h"

namespace zem::protocols {

class CTcpChannel : public CChannel {
 public:
  CTcpChannel(std::string name, std::string listenAddress);
  ~CTcpChannel() override;

  bool Read(void* buffer, std::size_t size, std::size_t* count) override;
  bool Write(const void* bytes, std::size_t length, std::size_t* count) override;
  HRESULT Open(const std::string& iface, std::uint16_t port) override;
  void Shutdown() override;
  int Kind() const override { return kChannelTcp; }
  void DropClient() override;
  std::string PeerName() override;
  void AfterTurn() override;
  void RequestBegun() override;
  void RequestEnded(bool complete) override;
  std::uint64_t ClientSerial() override;

  // The port the listener is bound to (0 when not open).
  std::uint16_t BoundPort() const { return boundPort_; }

 protected:
  void MonitorLoop() override;

 private:
  struct Client;
  enum class CloseBy { Host, Peer };

  std::shared_ptr<Client> CurrentClient();
  // Hands the client to the monitor to close; false when it was no longer the one served.
  bool Release(const std::shared_ptr<Client>& client, CloseBy by);
  // graceOver: a newcomer seen while a client is connected is refused now, not after a grace.
  void Accept(bool graceOver = false);
  // Closes the clients handed over; true when the watched client was among them.
  bool CloseHandedOver();
  // When the watched client's open request runs out of time (steady ms); 0 when none can.
  long long RequestDeadline() const;
  // One receive into the client's buffer with flags: true when bytes or the end came
  // (eof set then).
  static bool Receive(Client& c, int flags);
  void ArmListener(bool armed);
  void CloseSockets();

  const std::string listenAddress_;
  int listenFd_ = -1;
  int epollFd_ = -1;
  std::uint16_t boundPort_ = 0;
  bool listenerArmed_ = false;                // monitor only
  std::shared_ptr<Client> watched_;          // monitor only: the client in the epoll set
  std::uint64_t clients_ = 0;                 // monitor only: clients accepted (their serials)
  bool refusing_ = false;                     // monitor only: a newcomer waits for refuseAt_
  std::chrono::steady_clock::time_point refuseAt_;

  std::mutex clientLock_;                     // guards client_ and handedOver_
  std::shared_ptr<Client> client_;            // the client the worker serves
  std::vector<std::pair<std::shared_ptr<Client>, CloseBy>> handedOver_;  // for the monitor to close
};

}  // namespace zem::protocols
