/*
 * Exercises window messages: names registered as numbers, lookup by class, delivery by callback or
 * polling, and posts between processes and users. Each test works under its own TempRoot, and
 * child processes play the other programs, answering in lines of text. A child's "ready" line has
 * to be read before posting, because a window must exist before it can be found or reached by a
 * broadcast.
 */
#include "platform/os/WindowMessages.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace zem::os;
using zem::test::ChildProcess;
using zem::test::SelfChild;

TEST(WindowMessages, RegisteredNumbersAreStableAndSharedBetweenProcesses) {
  zem::test::TempRoot root;
  UINT down = RegisterWindowMessage("ZEMDownMessage");
  UINT power = RegisterWindowMessage("WM_POWER_NOTIFY");
  EXPECT_GE(down, 0xC000u);
  EXPECT_LE(down, 0xFFFFu);
  EXPECT_GE(power, 0xC000u);
  EXPECT_NE(down, power);
  // Message names ignore case, unlike the class names in the next test.
  EXPECT_EQ(RegisterWindowMessage("zemdownmessage"), down);
  // 0 lies outside the registered range 0xC000 to 0xFFFF, so it can stand for failure.
  EXPECT_EQ(RegisterWindowMessage(""), 0u);

  ChildProcess other = SelfChild({"msg-id", "ZEMDOWNMESSAGE"});
  EXPECT_EQ(other.ReadLine(), std::to_string(down));
  // A name first registered by another process is then known here with its number.
  ChildProcess first = SelfChild({"msg-id", "WM_SYSTEM_INFO"});
  std::string theirs = first.ReadLine();
  EXPECT_EQ(std::to_string(RegisterWindowMessage("WM_SYSTEM_INFO")), theirs);
}

TEST(WindowMessages, PostToAWindowFoundByClassWithThreadAndPolledDelivery) {
  zem::test::TempRoot root;
  EXPECT_FALSE(FindWindow("zeminit"));

  // Declared before the window so that they are destroyed after it, as its callback uses both. The
  // polling loop below takes the same lock.
  std::mutex lock;
  std::vector<WindowMessage> got;
  MessageWindow threaded("zeminit", [&](const WindowMessage& m) {
    std::lock_guard g(lock);
    got.push_back(m);
  });
  HWND hwnd = FindWindow("zeminit");
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(hwnd, threaded.Handle());
  EXPECT_FALSE(FindWindow("ZEMINIT"));  // class names are exact

  UINT down = RegisterWindowMessage("ZEMInitDownMessage");
  ASSERT_TRUE(PostMessage(hwnd, down, 0, 0x444F574E));
  // All bits set and a negative value show that full width and sign survive the trip.
  ASSERT_TRUE(PostMessage(hwnd, down, static_cast<WPARAM>(-1), -5));
  // Waits up to 1 s (200 times 5 ms) and leaves early once both messages are in.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard g(lock);
      if (got.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::lock_guard g(lock);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].msg, down);
    EXPECT_EQ(got[0].lParam, 0x444F574E);
    EXPECT_EQ(got[0].senderPid, ::getpid());
    EXPECT_EQ(got[1].wParam, static_cast<WPARAM>(-1));
    EXPECT_EQ(got[1].lParam, -5);
  }

  MessageWindow polled("zem");
  // A number can be posted without registering a name for it.
  ASSERT_TRUE(PostMessage(FindWindow("zem"), 0xC123, 1, 2));
  WindowMessage m;
  ASSERT_TRUE(polled.Receive(m, 1000));
  EXPECT_EQ(m.msg, 0xC123u);
  EXPECT_FALSE(polled.Receive(m, 20));  // time-out with nothing queued
  ASSERT_TRUE(PostMessage(polled.Handle(), 7, 0, 0));
  ASSERT_TRUE(PostMessage(polled.Handle(), 8, 0, 0));
  std::vector<UINT> seen;
  // Dispatch hands over what is queued, in posting order, and returns how many messages that was.
  EXPECT_EQ(polled.Dispatch([&](const WindowMessage& w) { seen.push_back(w.msg); }), 2);
  EXPECT_EQ(seen, (std::vector<UINT>{7, 8}));

  // A closed window is no longer found, and posting to its old handle fails.
  HWND old;
  {
    MessageWindow gone("tmpwnd");
    // The handle is copied out so that it can be tried after its window is gone.
    old = FindWindow("tmpwnd");
    ASSERT_TRUE(old);
  }
  EXPECT_FALSE(FindWindow("tmpwnd"));
  EXPECT_FALSE(PostMessage(old, 1, 0, 0));
  EXPECT_FALSE(PostMessage(HWND(), 1, 0, 0));
}

TEST(WindowMessages, BroadcastReachesTwoOtherProcesses) {
  zem::test::TempRoot root;
  ChildProcess host = SelfChild({"wnd-recv", "zem", "1"});
  ChildProcess spooler = SelfChild({"wnd-recv", "ReportSvc", "1"});
  std::string hostReady = host.ReadLine();
  std::string spoolerReady = spooler.ReadLine();
  UINT down = RegisterWindowMessage("ZEMDownMessage");
  // The line carries the number the child registered itself, so a match shows that both sides
  // agree on it.
  ASSERT_EQ(hostReady, "ready " + std::to_string(down));
  ASSERT_EQ(spoolerReady, "ready " + std::to_string(down));

  EXPECT_TRUE(PostMessage(HWND_BROADCAST, down, 0, 0));
  const std::string expected = "got " + std::to_string(down) + " 0 0";
  EXPECT_EQ(host.ReadLine(), expected);
  EXPECT_EQ(spooler.ReadLine(), expected);
  EXPECT_EQ(host.ReadLine(), "done");
  EXPECT_EQ(spooler.ReadLine(), "done");
  // Both exits are awaited first, since a window still open could be counted by the last
  // broadcast.
  EXPECT_EQ(host.Wait(), 0);
  EXPECT_EQ(spooler.Wait(), 0);
  // Their windows are gone with them: nothing left to reach.
  EXPECT_EQ(BroadcastMessage(down, 0, 0), 0);
}

TEST(WindowMessages, MessagesFromAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to post as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  zem::test::TempRoot root;
  ChildProcess host = SelfChild({"wnd-recv", "zem", "1"});
  UINT down = RegisterWindowMessage("ZEMDownMessage");
  ASSERT_EQ(host.ReadLine(), "ready " + std::to_string(down));
  HWND hwnd = FindWindow("zem");
  ASSERT_TRUE(hwnd);

  // Open the way to the socket so that only the credential check can refuse.
  for (const auto& dir : {root.path(), RunDir(), RunDir() / "wnd"}) ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // Connecting to a socket file needs write permission on it, and reaching it needs search
  // permission on the directories above, which 0755 grants.
  ASSERT_EQ(::chmod(hwnd.SocketPath().c_str(), 0666), 0);

  uid_t uid = nobody->pw_uid;
  gid_t gid = nobody->pw_gid;
  const int rc = zem::test::RunInChild([&] {
    // The order matters: after setuid the process may no longer change its groups. Codes 3, 4 and
    // 5 tell which step failed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return 3;
    // Both the addressed and the broadcast form get through to the socket.
    bool posted = PostMessage(hwnd, down, 0, 0x66);
    // The result counts the windows reached, here just the host's.
    bool broadcast = BroadcastMessage(down, 0, 0x67) == 1;
    return !posted ? 4 : !broadcast ? 5 : 0;
  });
  // Success for the sender means only that the post reached the socket; the refusal happens on the
  // window's side and is not reported back.
  ASSERT_EQ(rc, 0) << "the other user's post did not reach the socket";

  // The first message the window accepts is ours, not the other user's.
  ASSERT_TRUE(PostMessage(hwnd, down, 0, 0x77));
  // The refused posts came earlier, with 0x66 and 0x67. Had one been accepted, this line would end
  // in 102 or 103 instead of 119.
  EXPECT_EQ(host.ReadLine(), "got " + std::to_string(down) + " 0 " + std::to_string(0x77));
  EXPECT_EQ(host.ReadLine(), "done");
}

}  // namespace
