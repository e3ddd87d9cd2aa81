// Connection points: a source object's list of subscribers for one event interface.
//
// Advise takes a sink that implements the event interface (a typed sink: its IID is
// asked first) or plain IDispatch, and returns a cookie (1, 2, ... never 0). Firing
// invokes the DISPID on every sink in Advise order, synchronously on the firing thread,
// with the arguments in declaration order (reversed into DISPPARAMS as positional
// arguments), method call, IID_NULL, locale 0x400. The list lock is not held while a sink
// runs, so a sink may Advise, Unadvise or fire again; a sink that fails does not stop the
// others. A sink in another process whose connection has closed is unadvised when a
// firing finds it gone. A sink Unadvised while a firing is under way may still receive that one event.
//
// A ConnectionPoint lives inside its container object: its AddRef/Release are the
// container's.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace zem::com {

class ConnectionPoint final : public IConnectionPoint {
 public:
  // maxConnections 0: no limit; beyond it Advise gives CONNECT_E_ADVISELIMIT.
  ConnectionPoint(IConnectionPointContainer* container, REFIID iid, std::size_t maxConnections = 0);
  ~ConnectionPoint() override;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return container_->AddRef(); }
  ULONG Release() override { return container_->Release(); }

  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;
  HRESULT EnumConnections(IEnumConnections** ppEnum) override;

  const IID& Iid() const noexcept { return iid_; }
  std::size_t ConnectionCount() const;
  // Fires dispid to every sink; returns the number of sinks whose Invoke succeeded.
  std::size_t Fire(DISPID dispid, std::initializer_list<Variant> argsInOrder = {});
  std::size_t Fire(DISPID dispid, const std::vector<Variant>& argsInOrder);
  // The same, telling `delivering` each sink before its call and nullptr after it (a
  // source that reports which sink holds its events up).
  std::size_t Fire(DISPID dispid, const std::vector<Variant>& argsInOrder,
                   const std::function<void(IDispatch*)>& delivering);
  // The sinks at this moment, in Advise order, each with a reference.
  std::vector<ComPtr<IDispatch>> Sinks() const;
  // Drops every connection (a source going away).
  void UnadviseAll();

 private:
  struct Connection {
    DWORD cookie;
    ComPtr<IUnknown> unk;    // what the subscriber passed
    ComPtr<IDispatch> sink;  // what is invoked
  };
  IConnectionPointContainer* container_;
  IID iid_;
  std::size_t max_;
  mutable std::mutex mu_;
  std::vector<Connection> connections_;
  DWORD nextCookie_ = 1;
};

// IConnectionPointContainer for an Object: list it among the object's interfaces and add
// one connection point per event interface in the constructor.
class ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

 protected:
  ConnectionPointContainerImpl() = default;
  ~ConnectionPointContainerImpl() override;
  ConnectionPoint& AddConnectionPoint(REFIID iid, std::size_t maxConnections = 0);
  // nullptr when the object has no connection point for iid.
  ConnectionPoint* GetConnectionPoint(REFIID iid) const;

 private:
  std::vector<std::unique_ptr<ConnectionPoint>> points_;
};

// Client side: Advise/Unadvise through an object's IConnectionPointContainer.
HRESULT AdviseSink(IUnknown* source, IUnknown* sink, REFIID iid, DWORD* cookie);
HRESULT UnadviseSink(IUnknown* source, REFIID iid, DWORD cookie);

}  // namespace zem::com
