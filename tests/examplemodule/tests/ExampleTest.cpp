// ExampleUnit: the object as plain C++, and the module as its clients meet it.
#include <gtest/gtest.h>

#include "platform/com/Activation.h"
#include "platform/os/Registry.h"
#include "tests/examplemodule/ExampleCounter.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"

namespace zem::example {
namespace {

TEST(ExampleCounter, CountsOnlyWhileStarted) {
  zem::com::ComPtr<CExampleCounter> counter(new CExampleCounter());
  // Starting at -1 lets the zero below prove that a refused Bump still writes its output.
  std::int32_t n = -1;
  EXPECT_EQ(counter->Bump(&n), S_FALSE);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(counter->Start(CMD_INIT), S_OK);
  ASSERT_EQ(counter->Start(CMD_START), S_OK);
  EXPECT_EQ(counter->Bump(&n), S_OK);
  EXPECT_EQ(counter->Bump(&n), S_OK);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(counter->Stop(CMD_STOP), S_OK);
  EXPECT_EQ(counter->Bump(&n), S_FALSE);
  EXPECT_EQ(counter->get_Count(&n), S_OK);
  EXPECT_EQ(n, 2);
  // The counter is stopped here, where a valid pointer gets S_FALSE, so E_POINTER shows that the
  // null check takes precedence over the state.
  EXPECT_EQ(counter->Bump(nullptr), E_POINTER);
}

TEST(ExampleUnit, RegisteredModuleIsCreatedByProgIdAndDrivenThroughInvoke) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  ASSERT_TRUE(zem::test::RegisterModules(root, {"ExampleUnit"}));
  zem::com::ComPtr<IExampleCounter> counter;
  ASSERT_EQ(zem::com::CreateInstance<IExampleCounter>(kExampleCounterProgId, &counter), S_OK);
  ASSERT_TRUE(counter);
  // The host's calls: Start through Invoke with one VT_I4 argument.
  zem::com::Variant result;
  ASSERT_EQ(zem::com::InvokeMethod(counter.get(), DISPID_MODULE_START, {zem::com::Variant::I4(CMD_INIT)}), S_OK);
  ASSERT_EQ(zem::com::InvokeMethod(counter.get(), DISPID_MODULE_START, {zem::com::Variant::I4(CMD_START)}), S_OK);
  // Member 4 is called once after the start and gives 1; property 5 then still reads 1, so reading
  // it does not count.
  ASSERT_EQ(zem::com::InvokeMethod(counter.get(), 4, {}, &result), S_OK);
  EXPECT_EQ(result.vt(), VT_I4);
  EXPECT_EQ(result.i4(), 1);
  ASSERT_EQ(zem::com::InvokeGet(counter.get(), 5, &result), S_OK);
  EXPECT_EQ(result.i4(), 1);
  // Released by hand because the pointer would otherwise live to the end of the scope, past the
  // closing of the registry store.
  counter = nullptr;
  zem::os::CloseRegistryStore();
}

}  // namespace
}  // namespace zem::example
