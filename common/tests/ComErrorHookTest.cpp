// The COM error hook: both log forms, and the abandoning form unwinding one operation only.
#include "common/ComErrorHook.h"

#include <gtest/gtest.h>

#include <mutex>

#include "common/interfaces/EventManager.h"
#include "platform/log/Log.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace {

TEST(ComErrorHook, LogsBothFormsAndAbandonsOnlyTheOperation) {
  zem::test::TempRoot root;
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());

  zem::ComErrorHook("TNKU", E_POINTER);
  ASSERT_TRUE(log.WaitFor("TNKU: chance of exception hr=-2147467261"));
  EXPECT_EQ(log.PriorityOf("TNKU: chance of exception hr=-2147467261"), LOG_PRI_WARNING);

  std::mutex held;
  int after = 0;
  const HRESULT hr = zem::RunAbandonable([&] {
    std::lock_guard lock(held);
    zem::ComErrorHook("TNKU", E_FAIL, nullptr, IEventManager::kIid);
    ++after;  // never reached
  });
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(held.try_lock()) << "the abandoned operation released its lock";
  held.unlock();
  const std::string line = "TNKU: chance of exception hr=x80004005, {0C511762-8009-424C-BD16-FC3CFE1461E8}";
  ASSERT_TRUE(log.WaitFor(line));
  EXPECT_EQ(log.PriorityOf(line), LOG_PRI_WARNING);

  // An operation that is not abandoned keeps its own result.
  EXPECT_EQ(zem::RunAbandonable([] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(zem::RunAbandonable([] {}), S_OK);
}

}  // namespace
