/*
 * Registers window classes by name with a message procedure, creates windows from them and checks
 * what the procedure receives. Creating and destroying a window calls the procedure directly,
 * while a posted message waits until the window's Dispatch runs. A name can be registered once at
 * a time, so both tests unregister theirs at the end.
 */
#include "common/AppWindowClass.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <vector>

#include "tests/support/TempRoot.h"

namespace {

TEST(AppWindowClass, RegistersOnceAndCreatesWindowsThatReceivePostedMessages) {
  zem::test::TempRoot root;
  std::vector<UINT> seen;
  const auto procedure = [&](zem::AppWindow&, const zem::os::WindowMessage& m) -> LRESULT {
    seen.push_back(m.msg);
    return 0;
  };
  EXPECT_EQ(zem::RegisterAppWindowClass(nullptr, "", procedure), 0);
  EXPECT_EQ(zem::RegisterAppWindowClass(nullptr, "testclass", nullptr), 0);
  const ATOM atom = zem::RegisterAppWindowClass(nullptr, "testclass", procedure);
  EXPECT_NE(atom, 0);
  EXPECT_EQ(zem::RegisterAppWindowClass(nullptr, "testclass", procedure), 0);
  EXPECT_EQ(zem::AppWindow::Create("unknown", "x"), nullptr);

  {
    auto window = zem::AppWindow::Create("testclass", "caption");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Caption(), "caption");
    ASSERT_EQ(seen, std::vector<UINT>{WM_CREATE});
    HWND found = FindWindow("testclass");
    ASSERT_TRUE(found);
    EXPECT_TRUE(PostMessage(found, WM_CHAR, 'a', 0));
    // Waits on the window's descriptor for up to 100 rounds of 50 ms, about five seconds, and
    // stops once Dispatch has handled something.
    for (int i = 0; i < 100 && window->Dispatch() == 0; ++i) {
      pollfd fd{window->Fd(), POLLIN, 0};
      poll(&fd, 1, 50);
    }
    EXPECT_EQ(seen.back(), WM_CHAR);
  }
  // seen is declared outside the block, so it still exists when the closing window sends its last
  // message.
  EXPECT_EQ(seen.back(), WM_DESTROY);  // sent once when the window goes
  EXPECT_TRUE(zem::UnregisterAppWindowClass("testclass"));
  EXPECT_FALSE(zem::UnregisterAppWindowClass("testclass"));
}

TEST(AppWindowClass, ACreationRefusedByTheProcedureGivesNoWindow) {
  zem::test::TempRoot root;
  int destroys = 0;
  ASSERT_NE(zem::RegisterAppWindowClass(nullptr, "refusing",
                                   [&](zem::AppWindow&, const zem::os::WindowMessage& m) -> LRESULT {
                                     if (m.msg == WM_DESTROY) ++destroys;
                                     // Answering WM_CREATE with -1 refuses the window, so Create
                                     // returns null and no WM_DESTROY follows.
                                     return m.msg == WM_CREATE ? -1 : 0;
                                   }),
            0);
  EXPECT_EQ(zem::AppWindow::Create("refusing", ""), nullptr);
  EXPECT_EQ(destroys, 0);
  zem::UnregisterAppWindowClass("refusing");
}

}  // namespace
