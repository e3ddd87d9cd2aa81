// The watch over read turns held outside the event loop (RpcChannel.h): a thread that
// runs a request on the thread that read it while it keeps its connection's turn, and a
// client connection left unwatched between two calls of its callers. A turn held for
// kTurnHoldUs is handed over. The watch thread does not tick: it sleeps until the
// earliest time a listed channel needs a look (the holder names it when it lists the
// channel, and wakes the thread if that is sooner than what it sleeps toward), visits
// the channels, which act or name their next time or leave the list, and sleeps
// without a time-out while nothing is listed.
#pragma once

#include <cstdint>
#include <memory>

namespace zem::com::rpc {

class Channel;

inline constexpr long long kTurnHoldUs = 2000;

// The steady clock in microseconds: when a channel starts holding a turn.
long long TurnNowUs();
// Lists ch for the next visits (Channel::OnTurnWatch), the first one at dueUs
// (TurnNowUs time). May be called under the channel's lock.
void WatchTurn(std::weak_ptr<Channel> ch, long long dueUs);
// How often the watch thread has woken since it started (spurious wake-ups included).
std::uint64_t TurnWatchWakeUps();

}  // namespace zem::com::rpc
