// Cross-process objects: local servers reached over Unix domain sockets.
//
// A class registered with CoRegisterClassObject for CLSCTX_LOCAL_SERVER is published on
// the socket "<run folder>/com/{CLSID}" (folder 0700, socket 0600; peers whose
// credentials are not this process's user are refused). CoCreateInstance or
// CoGetClassObject with CLSCTX_LOCAL_SERVER in another process connects to it; when no
// server answers and the class has a "LocalServer32" program, that program is started
// with "-Embedding" and the client waits (bounded) for its class object to appear. A
// program that ends before it publishes the class fails the call at once with
// CO_E_SERVER_EXEC_FAILURE; a class neither running nor startable gives
// REGDB_E_CLASSNOTREG. A process that serves a class itself gets its own object back
// directly (Activation.cpp looks there first).
//
// The client gets a proxy: one object per remote object and connection that answers
// IUnknown, IDispatch (GetIDsOfNames and Invoke forwarded, GetTypeInfo from the
// interface description when this process knows it), IClassFactory,
// IConnectionPointContainer and IConnectionPoint (FindConnectionPoint, Advise and
// Unadvise forwarded), and every interface whose description this process knows
// (FindInterfaceInfo, or through the registered type library) in its typed C++ form:
// a view whose vtable is made from the description, each member an Invoke with the
// member's DISPID and parameters (ForwardCall, Dispatch.h), so no interface needs a
// proxy of its own. QueryInterface asks the remote object, so only interfaces it really
// has are given out; an interface without a description gives E_NOINTERFACE.
//
// Objects in arguments and results travel as handles (wire format: RpcWire.h); the
// receiving side gets a proxy, and a proxy that goes back to its own process turns
// into the original object again. Each side counts, per connection, the references it
// handed out; a proxy returns them when its last local reference goes. When a
// connection closes (the peer ended or died) every object held for that peer is
// released and every proxy over it fails at once with RPC_E_DISCONNECTED.
//
// Threads: every connection of the process is watched by one event loop (RpcLoop.h);
// a caller reads its own reply (RpcChannel.h) and a request is served on the pool
// thread that read it, which keeps the connection while its requests are short and
// hands it over when one calls out or runs longer than kTurnHoldUs (RpcTurnWatch.h), so
// concurrent calls run concurrently and a call may call back into its caller
// (re-entrancy) without deadlock, while idle connections hold no thread.
// A call from a server into an object of its client (an event sink, typically) waits
// at most the callback time-out and then gives RPC_E_TIMEOUT (a reply that comes later
// is dropped, the references in it given back); a connection point disconnects such a
// sink. Calls from a client to its server wait until the reply comes or the connection
// closes. A member can ask who it runs for with CurrentCaller (CallerIdentity.h).
// Limits (the stalled-frame time-out, the connection limit): RpcSettings.h.
//
// Files: RpcChannel (a connection), RpcProxy (the client's objects), RpcProxyVtable
// (typed views: the one part that relies on the Itanium C++ ABI's layout of vtables and
// member pointers, GCC and Clang on Linux), RpcServer (published classes), RpcActivation
// (connecting to and starting local servers), RpcLoop (event loop and pool), RpcTurnWatch
// (turns held outside the loop).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <sys/types.h>

#include "platform/com/RpcWire.h"
#include "platform/com/Unknown.h"

namespace zem::com {

// Calls on connections this process accepted (server to client objects). Default 5 s.
void SetRpcCallbackTimeout(std::chrono::milliseconds timeout);
// How long CoCreateInstance waits for a started local server. Default 10 s.
void SetRpcServerStartTimeout(std::chrono::milliseconds timeout);

// Objects of this process currently held by peers (for tests and diagnostics).
std::size_t RpcExportedObjectCount();

// The socket a class is published on.
std::string RpcClassSocketPath(REFCLSID clsid);

namespace detail {
// Used by Activation.cpp.
HRESULT RpcPublishClass(REFCLSID clsid);
void RpcUnpublishClass(REFCLSID clsid);
HRESULT RpcGetClassObject(REFCLSID clsid, const std::string& localServerPath, REFIID iid, void** ppv);
// True when p is a proxy whose connection has closed: it can never be called again.
bool RpcIsDisconnectedProxy(IUnknown* p);
// The process at the other end of proxy p, or -1 when p is not a proxy.
pid_t RpcProxyPeerPid(IUnknown* p);
// Defined in Activation.cpp: the class object this process registered for
// CLSCTX_LOCAL_SERVER (never the registry, never another process).
HRESULT ProcessLocalClassObject(REFCLSID clsid, REFIID iid, void** ppv);
}  // namespace detail

}  // namespace zem::com
