// ProcessInstanceFactory and KeepProcessInstance: the one object of the process made with
// its class object, handed out to every creation and kept past its clients, while other
// objects of the same class come and go.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/ProcessInstance.h"

namespace {

using zem::com::ComPtr;
using zem::com::ProcessInstanceFactory;

struct IFirst : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{7A1C3E50-2B4D-4F6A-8C9E-0A1B2C3D4E11}");
  virtual HRESULT First() = 0;
};
struct ISecond : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{7A1C3E50-2B4D-4F6A-8C9E-0A1B2C3D4E12}");
  virtual HRESULT Second() = 0;
};
constexpr IID kUnknownIid = zem::com::MakeGuid("{7A1C3E50-2B4D-4F6A-8C9E-0A1B2C3D4E13}");

// One class per test: each has its own process instance and counts.
template <int N>
class CManager final : public zem::com::Object<CManager<N>, IFirst, ISecond> {
 public:
  static inline std::atomic<int> made{0};
  static inline std::atomic<int> destroyed{0};
  CManager() { ++made; }
  static CManager* ProcessInstance() { return zem::com::KeepProcessInstance<CManager>(); }
  HRESULT First() override { return S_OK; }
  HRESULT Second() override { return S_FALSE; }

 protected:
  ~CManager() override { ++destroyed; }
};

template <class I>
HRESULT Create(IClassFactory* factory, ComPtr<I>* out, IUnknown* outer = nullptr) {
  return factory->CreateInstance(outer, I::kIid, out->put_void());
}

TEST(ProcessInstanceFactory, MakesTheInstanceWithTheClassObjectAndNoOtherAfterIt) {
  using C = CManager<1>;
  ASSERT_EQ(C::made.load(), 0);
  IClassFactory* factory = ProcessInstanceFactory<C>::Instance();
  EXPECT_EQ(C::made.load(), 1) << "made with its class object, before any creation";
  EXPECT_EQ(ProcessInstanceFactory<C>::Instance(), factory);
  ComPtr<IFirst> a, b;
  ASSERT_EQ(Create(factory, &a), S_OK);
  ASSERT_EQ(Create(factory, &b), S_OK);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(C::ProcessInstance(), C::ProcessInstance());
  EXPECT_EQ(C::made.load(), 1);
}

TEST(ProcessInstanceFactory, EveryCreationHandsOutTheOneObjectForEachOfItsInterfaces) {
  using C = CManager<2>;
  IClassFactory* factory = ProcessInstanceFactory<C>::Instance();
  C* instance = C::ProcessInstance();
  ComPtr<IFirst> first;
  ComPtr<ISecond> second;
  ComPtr<IUnknown> identity;
  ASSERT_EQ(Create(factory, &first), S_OK);
  ASSERT_EQ(Create(factory, &second), S_OK);
  ASSERT_EQ(Create(factory, &identity), S_OK);
  EXPECT_EQ(first.get(), static_cast<IFirst*>(instance));
  EXPECT_EQ(second.get(), static_cast<ISecond*>(instance));
  EXPECT_EQ(identity.get(), instance->Identity());
  EXPECT_EQ(second->Second(), S_FALSE);

  // The refusals leave no object behind.
  void* out = &out;
  EXPECT_EQ(factory->CreateInstance(nullptr, kUnknownIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  out = &out;
  EXPECT_EQ(factory->CreateInstance(identity.get(), IFirst::kIid, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IFirst::kIid, nullptr), E_POINTER);

  // The class object answers as one.
  ComPtr<IClassFactory> again;
  EXPECT_EQ(factory->QueryInterface(IClassFactory::kIid, again.put_void()), S_OK);
  EXPECT_EQ(again.get(), factory);
  out = &out;
  EXPECT_EQ(factory->QueryInterface(IFirst::kIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(ProcessInstanceFactory, TheProcessKeepsItsInstanceWhileOtherObjectsOfTheClassGo) {
  using C = CManager<3>;
  IClassFactory* factory = ProcessInstanceFactory<C>::Instance();
  IFirst* client = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IFirst::kIid, reinterpret_cast<void**>(&client)), S_OK);
  // The last client's Release leaves the process's own hold, and only that.
  EXPECT_EQ(client->Release(), 1u);
  EXPECT_EQ(C::destroyed.load(), 0);
  EXPECT_EQ(C::ProcessInstance()->First(), S_OK);

  // An object of the test's own is an ordinary one.
  ComPtr<C> own = zem::com::MakeObject<C>();
  EXPECT_NE(own.get(), C::ProcessInstance());
  own = nullptr;
  EXPECT_EQ(C::destroyed.load(), 1);
  EXPECT_EQ(C::made.load(), 2);
}

}  // namespace
