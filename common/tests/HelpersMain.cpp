// Test main of the shared helpers: also serves as the child process of tests that need
// a fresh tick count.
#include <gtest/gtest.h>

#include <cstring>

int TickDeadlineChild();

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--child") == 0 && std::strcmp(argv[2], "tick-deadline") == 0)
    return TickDeadlineChild();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
