// The reference count of Object: one destruction also when the destructor takes and
// drops references to its own object, an abort on a Release past zero, and per-process
// objects that never go.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/Object.h"

namespace {

using zem::com::ComPtr;

struct IPlain : IUnknown {
  static constexpr IID kIid = zem::com::MakeGuid("{7A1C3E50-2B4D-4F6A-8C9E-0A1B2C3D4E01}");
  virtual HRESULT Touch() = 0;
};

std::atomic<int> g_destroyed{0};

// Its destructor hands the object to code that holds it for a moment, as a destructor
// that unadvises itself or logs through an interface of its own may do.
class CSelfReferencing final : public zem::com::Object<CSelfReferencing, IPlain> {
 public:
  HRESULT Touch() override { return S_OK; }

 protected:
  ~CSelfReferencing() override {
    ++g_destroyed;
    ComPtr<IPlain> self(this);
    self->Touch();
    ComPtr<IUnknown> identity;
    EXPECT_EQ(QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
  }
};

class CCountedPlain final : public zem::com::Object<CCountedPlain, IPlain> {
 public:
  HRESULT Touch() override { return S_OK; }

 protected:
  ~CCountedPlain() override { ++g_destroyed; }
};

class CPerProcess final : public zem::com::Object<CPerProcess, IPlain> {
 public:
  static constexpr bool kPerProcess = true;
  HRESULT Touch() override { return S_OK; }
};

TEST(ObjectLifetime, ADestructorThatTakesItsOwnReferenceRunsOnce) {
  g_destroyed = 0;
  {
    ComPtr<CSelfReferencing> p = zem::com::MakeObject<CSelfReferencing>();
    ComPtr<IPlain> second = p;
  }
  EXPECT_EQ(g_destroyed.load(), 1);

  // Through the class factory path as well.
  g_destroyed = 0;
  IPlain* raw = nullptr;
  ASSERT_EQ(zem::com::CreateObject<CSelfReferencing>(nullptr, IPlain::kIid, reinterpret_cast<void**>(&raw)), S_OK);
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(g_destroyed.load(), 1);
}

TEST(ObjectLifetime, ReleaseReportsWhatRemainsAndDeletesAtZero) {
  g_destroyed = 0;
  CCountedPlain* p = zem::com::MakeObject<CCountedPlain>().Detach();
  EXPECT_EQ(p->AddRef(), 2u);
  EXPECT_EQ(p->Release(), 1u);
  EXPECT_EQ(g_destroyed.load(), 0);
  EXPECT_EQ(p->Release(), 0u);
  EXPECT_EQ(g_destroyed.load(), 1);
}

TEST(ObjectLifetimeDeathTest, AReleasePastZeroAborts) {
  // A count that is already 0 (never AddRef'd): the first Release goes past zero.
  EXPECT_DEATH(
      {
        CCountedPlain* p = new CCountedPlain();
        p->Release();
      },
      "Release past zero on an object of class \\(anonymous namespace\\)::CCountedPlain ");
}

TEST(ObjectLifetimeDeathTest, AReleaseOfAPerProcessObjectPastZeroAborts) {
  EXPECT_DEATH(
      {
        IPlain* p = nullptr;
        zem::com::CreateObject<CPerProcess>(nullptr, IPlain::kIid, reinterpret_cast<void**>(&p));
        p->Release();
        p->Release();
      },
      "Release past zero");
}

TEST(ObjectLifetime, APerProcessObjectOutlivesItsLastRelease) {
  IPlain* a = nullptr;
  IPlain* b = nullptr;
  ASSERT_EQ(zem::com::CreateObject<CPerProcess>(nullptr, IPlain::kIid, reinterpret_cast<void**>(&a)), S_OK);
  EXPECT_EQ(a->Release(), 0u);
  ASSERT_EQ(zem::com::CreateObject<CPerProcess>(nullptr, IPlain::kIid, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->Touch(), S_OK);
  b->Release();
}

}  // namespace
