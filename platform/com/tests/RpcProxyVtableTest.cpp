// The typed views of proxies: a vtable made from an interface description sends every
// member through the owner's Invoke and keeps the owner's identity and count.
#include <gtest/gtest.h>

#include "platform/com/RpcProxyVtable.h"
#include "platform/com/tests/RpcTestObjects.h"

using zem::com::Bstr;
using zem::com::ComPtr;

namespace {

TEST(RpcProxyVtable, TypedCallsGoThroughTheOwnersInvoke) {
  RpcThingSetUp();
  auto thing = zem::com::MakeObject<CRpcThing>();
  IDispatch* owner = thing->DefaultDispatch();
  void* const* table = zem::com::rpc::ViewTable(IRpcThing::Describe());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(zem::com::rpc::ViewTable(IRpcThing::Describe()), table);  // built once
  zem::com::rpc::TypedView view{table, owner};
  auto* typed = reinterpret_cast<IRpcThing*>(&view);

  std::int32_t sum = 0;
  ASSERT_EQ(typed->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  Bstr head;
  std::int32_t rest = 0;
  ASSERT_EQ(typed->Split("left right", &head, &rest), S_OK);
  EXPECT_EQ(head, "left");
  EXPECT_EQ(rest, 5);
  ASSERT_EQ(typed->put_Name("viewed"), S_OK);
  Bstr name;
  ASSERT_EQ(thing->get_Name(&name), S_OK);
  EXPECT_EQ(name, "viewed");

  // IUnknown goes to the owner: same identity, the owner's count.
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(typed->QueryInterface(IID_IUnknown, a.put_void()), S_OK);
  ASSERT_EQ(owner->QueryInterface(IID_IUnknown, b.put_void()), S_OK);
  EXPECT_EQ(a.get(), b.get());
  const ULONG before = owner->AddRef();
  EXPECT_EQ(typed->AddRef(), before + 1);
  EXPECT_EQ(typed->Release(), before);
  owner->Release();
  UINT count = 0;
  ASSERT_EQ(typed->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
}

TEST(RpcProxyVtable, OnlyVirtualMemberPointersGiveASlot) {
  std::size_t slot = 99;
  EXPECT_TRUE(zem::com::rpc::VirtualSlot(zem::com::detail::MemberKey<&IRpcThing::Add>(), &slot));
  EXPECT_GT(slot, 6u);  // after IUnknown and IDispatch
  std::size_t next = 0;
  ASSERT_TRUE(zem::com::rpc::VirtualSlot(zem::com::detail::MemberKey<&IRpcThing::Echo>(), &next));
  EXPECT_EQ(next, slot + 1);
  std::array<unsigned char, 16> notVirtual{};  // a null member pointer
  EXPECT_FALSE(zem::com::rpc::VirtualSlot(notVirtual, &slot));
}

}  // namespace
