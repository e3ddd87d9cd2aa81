// The count of a proxy on a channel over a socket pair (the peer's end read by the test):
// one proxy per handle, counted once per reference that came in; its last Release gives
// the peer all of them back in one Release request; a Release past zero aborts.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/RpcChannel.h"
#include "platform/com/RpcProxy.h"
#include "platform/com/RpcWire.h"

namespace zem::com::rpc {
namespace {

class ProxyLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    channel_ = std::make_shared<Channel>(fds[0], false);
    peer_ = fds[1];
  }
  void TearDown() override { ::close(peer_); }

  // A reference to the peer's object `handle` as it arrives in a frame (obj kind 1).
  Variant Arrive(std::uint64_t handle) {
    Writer w;
    w.U8(1);
    w.U64(handle);
    w.Guid(GUID_NULL);
    Reader r(w.bytes());
    Variant v;
    EXPECT_EQ(channel_->ReadObject(r, false, &v), S_OK);
    return v;
  }

  // The next frame the channel sent the peer: its header and body.
  bool NextFrame(Header* h, std::vector<std::uint8_t>* body) {
    std::uint8_t head[kHeaderSize];
    if (::recv(peer_, head, sizeof head, MSG_WAITALL) != static_cast<ssize_t>(sizeof head)) return false;
    if (!ParseHeader(head, h)) return false;
    body->resize(h->size);
    return h->size == 0 || ::recv(peer_, body->data(), body->size(), MSG_WAITALL) == static_cast<ssize_t>(h->size);
  }

  std::shared_ptr<Channel> channel_;
  int peer_ = -1;
};

TEST_F(ProxyLifetime, OneProxyPerHandleAndItsLastReleaseReturnsEveryRemoteReference) {
  Variant first = Arrive(7);
  Variant second = Arrive(7);
  ASSERT_EQ(first.punkVal(), second.punkVal());  // one proxy for the handle
  Variant other = Arrive(9);
  ASSERT_NE(other.punkVal(), first.punkVal());

  first = Variant();
  int ready = 0;
  ASSERT_EQ(::ioctl(peer_, FIONREAD, &ready), 0);
  EXPECT_EQ(ready, 0) << "nothing goes while the proxy is held";

  second = Variant();
  Header h;
  std::vector<std::uint8_t> body;
  ASSERT_TRUE(NextFrame(&h, &body));
  EXPECT_EQ(h.kind, Kind::Request);
  EXPECT_EQ(h.op, Op::Release);
  EXPECT_EQ(h.callId, 0u);
  Reader r(body);
  EXPECT_EQ(r.U64(), 7u);
  EXPECT_EQ(r.U32(), 2u);  // both references that came in
  EXPECT_TRUE(r.ok() && r.AtEnd());

  // The handle is imported afresh after its proxy went.
  Variant again = Arrive(7);
  EXPECT_NE(again.punkVal(), nullptr);
}

TEST_F(ProxyLifetime, AReleasePastZeroAbortsNamingTheProxy) {
  EXPECT_DEATH(
      {
        // As the channel makes it, before it takes the first reference for the caller.
        auto* proxy = new Proxy(channel_, 7, GUID_NULL);
        proxy->Release();
      },
      "fatal: Release past zero on an object of class zem::com::rpc::Proxy ");
}

}  // namespace
}  // namespace zem::com::rpc
