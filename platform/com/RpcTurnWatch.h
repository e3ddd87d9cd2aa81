// The watch over read turns held outside the event loop (RpcChannel.h): a thread that
// runs a request on the thread that read it while it keeps its connection's turn, and a
// client connection left unwatched between two calls of its callers. Every tick it
// visits the channels listed with it, which decide whether to act (hand the turn over,
// give the socket back to the loop) and whether to stay listed. The watch thread
// sleeps without ticking while nothing has been listed for a while.
#pragma once

#include <cstdint>
#include <memory>

namespace zem::com::rpc {

class Channel;

inline constexpr int kTurnTickMs = 1;

// Ticks so far; a channel notes it when it starts holding a turn.
std::uint64_t TurnTick();
// Lists ch for the next ticks (Channel::OnTurnTick). May be called under the channel's lock.
void WatchTurn(std::weak_ptr<Channel> ch);

}  // namespace zem::com::rpc
